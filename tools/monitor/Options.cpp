/*
 * Turns the command line into Options, stopping at the first error. parseOptions lets getopt_long
 * find each option and hands its value to the matching entry of rows, which writes to Options or,
 * for what must wait, to Reading. Once all arguments are in, consistent() checks the combinations,
 * stationsOf() names the directories, and readFiles() opens certificates and secrets, in that
 * order, because each step relies on the one before. Numbers and names are checked as they are
 * read, so those errors come before any about combinations. getopt keeps its state in globals, so
 * two threads must not parse at once.
 */
#include "Options.h"

#include <QFile>
#include <QFileInfo>

#include <getopt.h>

#include "Records.h"

namespace monitor {

// The parser does not use this text: a new entry in rows has to be added here by hand.
const char* const usage =
    "usage: kelvario-monitor [--listen ADDR:PORT] [--name NAME] [--token-file FILE]\n"
    "                        [--tls-cert FILE --tls-key FILE] [--max-connections N] [--max-per-address N]\n"
    "                        [--mqtt HOST:PORT [--mqtt-credentials FILE] [--mqtt-cafile FILE]\n"
    "                         [--state DIR]]\n"
    "                        [--alarms FILE [--alarm-command PROGRAM]]\n"
    "                        DIR | NAME=DIR ...\n"
    "       kelvario-monitor --lab --mqtt HOST:PORT [--listen ADDR:PORT] [--token-file FILE]\n"
    "                        [--tls-cert FILE --tls-key FILE]\n"
    "                        [--mqtt-credentials FILE] [--mqtt-cafile FILE] [--state DIR]\n"
    "                        [--history FILE|postgresql://USER@HOST/DB [--history-credentials FILE]]\n"
    "                        [--keep-days N] [--keep-runs-days N] [--stations NAME,...]\n"
    "                        [--alarms FILE [--alarm-command PROGRAM]]\n";

namespace {

// "host:port", "[v6]:port"; port 0 (--listen only) takes a free one.
bool hostPort(const QString& text, std::string& host, int& port, bool zeroAllowed)
{
    // The last colon separates the port, so the colons of a bracketed IPv6 host stay in the host,
    // as do its brackets. A text without a colon, or with nothing before it, is refused.
    const int colon = text.lastIndexOf(':');
    if (colon <= 0)
        return false;
    bool ok = false;
    // toInt fails on an empty text, trailing letters and overflow, so "host:" and "host:80x" are
    // both refused. host and port are written only after the checks.
    const int p = text.mid(colon + 1).toInt(&ok);
    if (!ok || p < (zeroAllowed ? 0 : 1) || p > 65535)
        return false;
    host = text.left(colon).toStdString();
    port = p;
    return !host.empty();
}

// A secret's file: readable, and by nobody but its owner.
bool secretFile(const std::string& path, QByteArray& firstLine, std::string& error, bool firstLineOnly = true)
{
    const QFileInfo info(QString::fromStdString(path));
    QFile file(info.filePath());
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        error = "cannot read " + path;
        return false;
    }
    // Mode 0600 passes; 0640 fails on ReadGroup and 0644 on ReadOther too. The test comes before
    // the content is read.
    if (info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                              QFileDevice::WriteOther)) {
        error = path + " may be read or changed by others; allow only its owner (chmod 600 " + path + ")";
        return false;
    }
    // The first line is looked for in the first 4096 bytes and loses the white space at its ends.
    // Otherwise up to 1 MiB comes back unchanged. An empty file is no error here: it gives an
    // empty result and true.
    firstLine = firstLineOnly ? file.read(4096).split('\n').value(0).trimmed() : file.read(1 << 20);
    return true;
}

} // namespace

bool readCredentials(const std::string& path, std::string& user, std::string& password, std::string& error)
{
    QByteArray line;
    if (!secretFile(path, line, error))
        return false;
    // Split at the first colon, so a password may hold more of them: "lab:a:b" gives the user
    // "lab" and the password "a:b". An empty user is refused, an empty password is not.
    const int colon = line.indexOf(':');
    if (colon <= 0) {
        error = path + ": expected one line \"user:password\"";
        return false;
    }
    user = line.left(colon).toStdString();
    password = line.mid(colon + 1).toStdString();
    return true;
}

bool readToken(const std::string& path, std::string& token, std::string& error)
{
    QByteArray line;
    if (!secretFile(path, line, error))
        return false;
    // Counts the bytes left after trimming: 7 are refused, 8 pass.
    if (line.size() < 8) {
        error = path + ": the token must have at least 8 characters";
        return false;
    }
    token = line.toStdString();
    return true;
}

namespace {

// What the table's rows fill in besides the options: the files read once every
// option is known, and the directories.
struct Reading {
    // The caller's own object, so after a failed parse it holds whatever the earlier options had
    // already set.
    Options& o;
    std::string tokenFile, credentialsFile, certFile, keyFile, historyCredentials;
    std::vector<std::string> dirs;
};

// One option: its name, whether it takes a value, and what it does with it (an error
// for the operator when it cannot).
struct Row {
    // Without the leading dashes, as getopt_long wants it; parseOptions puts them back to compare.
    const char* name;
    bool takesValue;
    // A plain function pointer, so the lambdas in the table must not capture anything. `option` is
    // the name as typed, with its dashes, for the messages; `value` is empty for an option that
    // takes none.
    bool (*take)(Reading& r, const std::string& option, const std::string& value, std::string& error);
};

// Both bounds are allowed. `out` keeps its earlier value, such as a default, when the text is no
// whole number or lies outside them.
bool number(const std::string& value, int low, int high, int& out)
{
    bool ok = false;
    const int n = QString::fromStdString(value).toInt(&ok);
    if (!ok || n < low || n > high)
        return false;
    out = n;
    return true;
}

// A value that names something (a folder, a file, a program): never empty.
bool named(const std::string& option, const std::string& value, const char* wants, std::string& out,
           std::string& error)
{
    // Needed because getopt_long accepts "--state=" as an option whose value is present but empty.
    if (value.empty()) {
        error = option + " wants " + wants;
        return false;
    }
    out = value;
    return true;
}

// --max-connections, --max-per-address.
template <int HttpOptions::*bound>
bool connections(Reading& r, const std::string& option, const std::string& value, std::string& error)
{
    // The field is a template argument, which gives each option a function of its own with the
    // signature Row::take needs.
    if (number(value, 1, 20000, r.o.http.*bound))
        return true;
    error = option + " wants a number from 1 to 20000, not " + value;
    return false;
}

// --keep-days, --keep-runs-days.
template <int HistoryOptions::*kept>
bool days(Reading& r, const std::string& option, const std::string& value, std::string& error)
{
    if (number(value, 1, 3650, r.o.history.*kept))
        return true;
    error = option + " wants a number of days from 1 to 3650, not " + value;
    return false;
}

// An entry's index is part of the code getopt_long returns for it, and parseOptions uses that code
// to find the entry again. The entries may be reordered freely, since both sides are worked out
// from this array.
const Row rows[] = {
    {"listen", true,
     [](Reading& r, const std::string&, const std::string& v, std::string& error) {
         // Port 0 is allowed only here; --mqtt below passes false, as a broker needs a real port.
         if (hostPort(QString::fromStdString(v), r.o.http.host, r.o.http.port, true))
             return true;
         error = "--listen wants ADDR:PORT, not " + v;
         return false;
     }},
    {"name", true, [](Reading& r, const std::string&, const std::string& v, std::string&) { return r.o.name = v, true; }},
    {"token-file", true,
     [](Reading& r, const std::string&, const std::string& v, std::string&) { return r.tokenFile = v, true; }},
    {"max-connections", true, &connections<&HttpOptions::maxConnections>},
    {"max-per-address", true, &connections<&HttpOptions::maxPerAddress>},
    {"tls-cert", true, [](Reading& r, const std::string&, const std::string& v, std::string&) { return r.certFile = v, true; }},
    {"tls-key", true, [](Reading& r, const std::string&, const std::string& v, std::string&) { return r.keyFile = v, true; }},
    {"mqtt", true,
     [](Reading& r, const std::string&, const std::string& v, std::string& error) {
         if (!hostPort(QString::fromStdString(v), r.o.broker.host, r.o.broker.port, false)) {
             error = "--mqtt wants HOST:PORT, not " + v;
             return false;
         }
         // Assigns and returns true in one step. The flag is set only once the address has been
         // read, and consistent() relies on it to know that a broker was given.
         return r.o.mqtt = true;
     }},
    {"mqtt-credentials", true,
     [](Reading& r, const std::string&, const std::string& v, std::string&) { return r.credentialsFile = v, true; }},
    {"mqtt-cafile", true,
     [](Reading& r, const std::string&, const std::string& v, std::string&) { return r.o.broker.caFile = v, true; }},
    {"state", true,
     [](Reading& r, const std::string& a, const std::string& v, std::string& error) {
         return named(a, v, "a folder", r.o.stateDir, error);
     }},
    {"alarms", true,
     [](Reading& r, const std::string& a, const std::string& v, std::string& error) {
         return named(a, v, "a rules file", r.o.alarms.rules, error);
     }},
    {"alarm-command", true,
     [](Reading& r, const std::string& a, const std::string& v, std::string& error) {
         return named(a, v, "a program", r.o.alarms.command, error);
     }},
    {"history", true,
     [](Reading& r, const std::string& a, const std::string& v, std::string& error) {
         return named(a, v, "a file or postgresql://USER@HOST/DB", r.o.history.target, error);
     }},
    {"history-credentials", true,
     [](Reading& r, const std::string& a, const std::string& v, std::string& error) {
         return named(a, v, "a file", r.historyCredentials, error);
     }},
    {"keep-days", true, &days<&HistoryOptions::keepDays>},
    {"keep-runs-days", true, &days<&HistoryOptions::keepRunsDays>},
    {"stations", true,
     [](Reading& r, const std::string&, const std::string& v, std::string& error) {
         // Empty parts are skipped, so "a,,b" gives two names. Giving the option again adds to the
         // list, whereas the other options that take a value replace the earlier one.
         for (const QString& n : QString::fromStdString(v).split(',', Qt::SkipEmptyParts)) {
             if (!validStationName(n.toStdString())) {
                 error = "--stations: \"" + n.toStdString() + "\" is no station name";
                 return false;
             }
             r.o.labStations.push_back(n.toStdString());
         }
         return true;
     }},
    {"lab", false, [](Reading& r, const std::string&, const std::string&, std::string&) { return r.o.lab = true; }},
};

// A PostgreSQL location that carries its password (USER:PASSWORD@ or password=).
bool passwordInLocation(const std::string& location)
{
    const auto scheme = location.find("://");
    const auto at = location.find('@');
    return scheme != std::string::npos && location.rfind("postgres", 0) == 0 &&
           ((at != std::string::npos && location.find(':', scheme + 3) < at) ||
            location.find("password=") != std::string::npos);
}

// The rules among the options, once all are read.
bool consistent(const Reading& r, std::string& error)
{
    // Only the first broken rule is reported, so the order decides which message the operator
    // sees. The comparison of the keep days also covers defaults: raising --keep-days alone above
    // the value kept for the runs is refused.
    const Options& o = r.o;
    if (o.lab && !o.mqtt)
        error = "--lab needs --mqtt HOST:PORT";
    else if (!o.lab && (!o.history.target.empty() || !o.labStations.empty()))
        error = "--history and --stations go with --lab";
    else if (o.history.keepRunsDays < o.history.keepDays)
        error = "--keep-runs-days keeps the runs after --keep-days: give at least as many days";
    else if (!r.historyCredentials.empty() && o.history.target.rfind("postgresql://", 0) != 0 &&
             o.history.target.rfind("postgres://", 0) != 0)
        error = "--history-credentials goes with --history postgresql://USER@HOST/DB";
    else if (passwordInLocation(o.history.target))
        error = "--history: give the password in --history-credentials FILE or ~/.pgpass, never on the command line";
    else if (!o.alarms.command.empty() && o.alarms.rules.empty())
        error = "--alarm-command goes with --alarms";
    else if (o.lab && !r.dirs.empty())
        error = "--lab serves what the broker hears; it follows no directory";
    else if (!o.lab && r.dirs.empty())
        error = "no measurement directory given";
    else if (!o.mqtt && (!r.credentialsFile.empty() || !o.broker.caFile.empty()))
        error = "--mqtt-credentials and --mqtt-cafile go with --mqtt";
    // The message doubles as the result, so `error` must be empty on entry.
    return error.empty();
}

// Gives each directory a station name and adds the pair to Options. With --lab the list is empty,
// as consistent() has made sure, and only the check of the certificate and key remains.
bool stationsOf(Reading& r, const std::string& hostName, std::string& error)
{
    Options& o = r.o;
    for (const std::string& d : r.dirs) {
        const auto eq = d.find('=');
        // "lab1=/data" gives the station "lab1" and the directory "/data". Without a '=', or with
        // one in first place, the whole argument is the directory, and the name comes from --name
        // or else the host.
        const bool namedDir = eq != std::string::npos && eq > 0;
        std::string name = namedDir ? d.substr(0, eq) : (o.name.empty() ? hostName : o.name);
        const std::string dir = namedDir ? d.substr(eq + 1) : d;
        if (!validStationName(name)) {
            error = "station name \"" + name + "\": use letters, digits, '.', '_' or '-' (at most 64), e.g. lab1=" + dir;
            return false;
        }
        // Two directories without names of their own get the same default name, so the second one
        // ends here.
        for (const auto& [other, otherDir] : o.stations)
            if (other == name) {
                error = "two directories for the station " + name + "; name each one: NAME=DIR";
                return false;
            }
        o.stations.emplace_back(name, dir);
    }
    if (r.certFile.empty() != r.keyFile.empty()) {
        error = "--tls-cert and --tls-key go together";
        return false;
    }
    return true;
}

// The files the options name: the certificate and key, the token, the credentials.
bool readFiles(Reading& r, std::string& error)
{
    Options& o = r.o;
    // stationsOf() has made sure that the key is given whenever the certificate is, so testing one
    // of them is enough.
    if (!r.certFile.empty()) {
        QFile cert(QString::fromStdString(r.certFile));
        if (!cert.open(QIODevice::ReadOnly)) {
            error = "cannot read the certificate " + r.certFile;
            return false;
        }
        o.http.tlsCert = cert.read(1 << 20).toStdString();
        QByteArray key;
        // false asks for the whole file, as a PEM key runs over many lines. The certificate above
        // is public and is read without the permission test.
        if (!secretFile(r.keyFile, key, error, false))
            return false;
        o.http.tlsKey = key.toStdString();
    }
    if (!r.tokenFile.empty() && !readToken(r.tokenFile, o.http.token, error))
        return false;
    if (!r.credentialsFile.empty() && !readCredentials(r.credentialsFile, o.broker.user, o.broker.password, error))
        return false;
    if (!r.historyCredentials.empty()) {
        // The password: the file's first line, from a file only its owner may read.
        QByteArray line;
        if (!secretFile(r.historyCredentials, line, error))
            return false;
        // The whole line is the password, colons included; there is no user part to split off as
        // in readCredentials().
        o.history.password = line.toStdString();
    }
    // Only tested here, to tell the operator early; libmosquitto opens the file itself when
    // MqttLink starts.
    if (!o.broker.caFile.empty() && !QFileInfo(QString::fromStdString(o.broker.caFile)).isReadable()) {
        error = "cannot read the CA file " + o.broker.caFile;
        return false;
    }
    return true;
}

} // namespace

// error.message must come in empty, because consistent() takes any text in it for a failure.
bool parseOptions(int argc, char** argv, const std::string& hostName, Options& o, OptionsError& error)
{
    std::vector<option> table;
    // Codes start at 256, above any character, so they cannot be mistaken for the 1, ':' or '?'
    // that getopt_long also returns. "listen" is 256, "name" 257, and c - 256 leads back to the
    // entry.
    for (const Row& row : rows)
        table.push_back({row.name, row.takesValue ? required_argument : no_argument, nullptr,
                         256 + int(&row - rows)});
    // getopt_long finds the end of the table by this entry of zeros.
    table.push_back({nullptr, 0, nullptr, 0});
    Reading r{o, {}, {}, {}, {}, {}, {}};
    // "-": the directories come in their places as 1; ":" a missing value as ':'.
    opterr = 0;
    // 0 rather than 1 makes glibc start afresh, which a second parse in the same process needs.
    optind = 0;
    for (int c; (c = getopt_long(argc, argv, "-:", table.data(), nullptr)) != -1;) {
        if (c == 1) {
            r.dirs.emplace_back(optarg);
            continue;
        }
        // The option as given: before its value, when that came as the next argument.
        int at = optind - 1;
        // The pointers are compared, not the texts. For "--state dir" optarg is the last argument
        // itself, so the name is one before it. For "--state=dir" optarg points inside that
        // argument, and the index stays.
        if (optarg && at > 0 && argv[at] == optarg)
            --at;
        const std::string given = argv[at];
        const std::string option = given.substr(0, given.find('='));
        // A name in full, not a beginning that the library would take for it.
        const bool known = c >= 256 && option == std::string("--") + rows[c - 256].name;
        // Comes before the test of `known`, which is false for a missing value too and would
        // report a valid option as unknown.
        if (c == ':' && option.rfind("--", 0) == 0 && given.find('=') == std::string::npos) {
            error.message = option + " needs a value";
            return false;
        }
        if (!known) {
            error.message = "unknown option " + (option.rfind("--", 0) == 0 ? option : given);
            return false;
        }
        if (!rows[c - 256].take(r, option, optarg ? optarg : "", error.message))
            return false;
    }
    if (!consistent(r, error.message) || !stationsOf(r, hostName, error.message))
        return false;
    // From here on the words of the command line are fine and only a file can fail, so the usage
    // text would not help.
    error.usage = false;
    return readFiles(r, error.message);
}

} // namespace monitor
