#pragma once
// The command line of kelvario-monitor, read into the options of each part as that part
// takes them. Each option is one row of a table (Options.cpp): its name, whether it
// takes a value, and what it does with it.
#include <string>
#include <utility>
#include <vector>

#include "History.h"
#include "HttpServer.h"
#include "MqttLink.h"

namespace monitor {

struct AlarmOptions {
    std::string rules;   // --alarms: the rules file (empty: no alarms)
    std::string command; // --alarm-command: run at each change of an alarm
};

struct Options {
    HttpOptions http;                  // --listen (127.0.0.1:8350), --token-file, --tls-*, --max-*
    bool mqtt = false;                 // --mqtt given
    MqttOptions broker;                // --mqtt, --mqtt-credentials, --mqtt-cafile
    AlarmOptions alarms;
    bool lab = false;
    HistoryOptions history;            // with --lab: --history (its target, else history.sqlite in
                                       // the state folder), --history-credentials, --keep-*-days
    std::vector<std::string> labStations; // --stations: the lab's stations (empty: whoever is heard)
    std::string name;                  // --name, else the host name
    std::string stateDir;              // --state, else defaultStateDirectory()
    std::vector<std::pair<std::string, std::string>> stations; // name, directory
};

// Why the command line cannot be used; `usage`: a fault in its words, worth the usage
// text after it (a file that cannot be used is told alone).
struct OptionsError {
    std::string message;
    bool usage = true;
};

// Reads the arguments (argv[0] the program). False with `error` when they cannot be used.
bool parseOptions(int argc, char** argv, const std::string& hostName, Options& options, OptionsError& error);

// "user:password" from a file that only its owner may read.
bool readCredentials(const std::string& path, std::string& user, std::string& password, std::string& error);
// The access token: the file's first line, from a file only its owner may read.
bool readToken(const std::string& path, std::string& token, std::string& error);

extern const char* const usage;

} // namespace monitor
