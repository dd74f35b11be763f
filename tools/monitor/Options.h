#pragma once
// The command line of kelvario-monitor.
#include <QStringList>

#include <string>
#include <utility>
#include <vector>

namespace monitor {

struct Options {
    std::string listenHost = "127.0.0.1";
    int listenPort = 8350;
    std::string name;                 // --name, else the host name
    std::string token;                // read from --token-file
    std::string tlsCert, tlsKey;      // PEM, read from --tls-cert and --tls-key
    int maxConnections = 128;         // --max-connections
    int maxPerAddress = 64;           // --max-per-address
    bool mqtt = false;
    std::string mqttHost;
    int mqttPort = 1883;
    std::string mqttUser, mqttPassword; // read from --mqtt-credentials
    std::string mqttCaFile;
    bool lab = false;
    std::string stateDir;             // --state, else defaultStateDirectory()
    std::string history;              // --lab: --history FILE or postgresql://USER@HOST/DB, else
                                      // history.sqlite in the state folder
    std::string historyPassword;      // read from --history-credentials (else libpq reads ~/.pgpass)
    int keepDays = 30;                // --keep-days: every record
    int keepRunsDays = 365;           // --keep-runs-days: each run thinned to one record in 15 s
    std::string alarms;               // --alarms: the rules file (empty: no alarms)
    std::string alarmCommand;         // --alarm-command: run at each change of an alarm
    std::vector<std::string> labStations; // --stations: the lab's stations (empty: whoever is heard)
    std::vector<std::pair<std::string, std::string>> stations; // name, directory
};

// Reads the arguments (without the program's name). False with a message for the
// operator when they cannot be used.
bool parseOptions(const QStringList& arguments, const std::string& hostName, Options& options, std::string& error);

// "user:password" from a file that only its owner may read.
bool readCredentials(const std::string& path, std::string& user, std::string& password, std::string& error);
// The access token: the file's first line, from a file only its owner may read.
bool readToken(const std::string& path, std::string& token, std::string& error);

extern const char* const usage;

} // namespace monitor
