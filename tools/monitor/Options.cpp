#include "Options.h"

#include <QFile>
#include <QFileInfo>

#include "Records.h"

namespace monitor {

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
    const int colon = text.lastIndexOf(':');
    if (colon <= 0)
        return false;
    bool ok = false;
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
    if (info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                              QFileDevice::WriteOther)) {
        error = path + " may be read or changed by others; allow only its owner (chmod 600 " + path + ")";
        return false;
    }
    firstLine = firstLineOnly ? file.read(4096).split('\n').value(0).trimmed() : file.read(1 << 20);
    return true;
}

} // namespace

bool readCredentials(const std::string& path, std::string& user, std::string& password, std::string& error)
{
    QByteArray line;
    if (!secretFile(path, line, error))
        return false;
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
    if (line.size() < 8) {
        error = path + ": the token must have at least 8 characters";
        return false;
    }
    token = line.toStdString();
    return true;
}

bool parseOptions(const QStringList& args, const std::string& hostName, Options& o, std::string& error)
{
    std::string tokenFile, credentialsFile, certFile, keyFile, historyCredentials;
    std::vector<QString> dirs;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const auto value = [&](QString& out) {
            if (i + 1 >= args.size()) {
                error = a.toStdString() + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        // A value that names something (a folder, a file, a program): never empty.
        const auto named = [&](QString& out, const char* wants) {
            if (value(out) && !out.isEmpty())
                return true;
            if (error.empty())
                error = a.toStdString() + " wants " + wants;
            return false;
        };
        QString v;
        if (a == "--listen") {
            if (!value(v) || !hostPort(v, o.listenHost, o.listenPort, true)) {
                if (error.empty())
                    error = "--listen wants ADDR:PORT, not " + v.toStdString();
                return false;
            }
        } else if (a == "--name") {
            if (!value(v))
                return false;
            o.name = v.toStdString();
        } else if (a == "--token-file") {
            if (!value(v))
                return false;
            tokenFile = v.toStdString();
        } else if (a == "--max-connections" || a == "--max-per-address") {
            bool ok = false;
            int n = 0;
            if (!value(v) || (n = v.toInt(&ok), !ok) || n < 1 || n > 20000) {
                if (error.empty())
                    error = a.toStdString() + " wants a number from 1 to 20000, not " + v.toStdString();
                return false;
            }
            (a == "--max-connections" ? o.maxConnections : o.maxPerAddress) = n;
        } else if (a == "--tls-cert" || a == "--tls-key") {
            if (!value(v))
                return false;
            (a == "--tls-cert" ? certFile : keyFile) = v.toStdString();
        } else if (a == "--mqtt") {
            if (!value(v) || !hostPort(v, o.mqttHost, o.mqttPort, false)) {
                if (error.empty())
                    error = "--mqtt wants HOST:PORT, not " + v.toStdString();
                return false;
            }
            o.mqtt = true;
        } else if (a == "--mqtt-credentials") {
            if (!value(v))
                return false;
            credentialsFile = v.toStdString();
        } else if (a == "--mqtt-cafile") {
            if (!value(v))
                return false;
            o.mqttCaFile = v.toStdString();
        } else if (a == "--state") {
            if (!named(v, "a folder"))
                return false;
            o.stateDir = v.toStdString();
        } else if (a == "--alarms" || a == "--alarm-command") {
            if (!named(v, a == "--alarms" ? "a rules file" : "a program"))
                return false;
            (a == "--alarms" ? o.alarms : o.alarmCommand) = v.toStdString();
        } else if (a == "--history") {
            if (!named(v, "a file or postgresql://USER@HOST/DB"))
                return false;
            o.history = v.toStdString();
        } else if (a == "--history-credentials") {
            if (!named(v, "a file"))
                return false;
            historyCredentials = v.toStdString();
        } else if (a == "--keep-days" || a == "--keep-runs-days") {
            bool ok = false;
            int& days = a == "--keep-days" ? o.keepDays : o.keepRunsDays;
            if (!value(v) || (days = v.toInt(&ok), !ok) || days < 1 || days > 3650) {
                if (error.empty())
                    error = a.toStdString() + " wants a number of days from 1 to 3650, not " + v.toStdString();
                return false;
            }
        } else if (a == "--stations") {
            if (!value(v))
                return false;
            for (const QString& n : v.split(',', Qt::SkipEmptyParts)) {
                if (!validStationName(n.toStdString())) {
                    error = "--stations: \"" + n.toStdString() + "\" is no station name";
                    return false;
                }
                o.labStations.push_back(n.toStdString());
            }
        } else if (a == "--lab") {
            o.lab = true;
        } else if (a.startsWith("--")) {
            error = "unknown option " + a.toStdString();
            return false;
        } else {
            dirs.push_back(a);
        }
    }
    if (o.lab && !o.mqtt) {
        error = "--lab needs --mqtt HOST:PORT";
        return false;
    }
    if (!o.lab && (!o.history.empty() || !o.labStations.empty())) {
        error = "--history and --stations go with --lab";
        return false;
    }
    if (o.keepRunsDays < o.keepDays) {
        error = "--keep-runs-days keeps the runs after --keep-days: give at least as many days";
        return false;
    }
    if (!historyCredentials.empty()) {
        if (o.history.rfind("postgresql://", 0) != 0 && o.history.rfind("postgres://", 0) != 0) {
            error = "--history-credentials goes with --history postgresql://USER@HOST/DB";
            return false;
        }
        // The password: the file's first line, from a file only its owner may read.
        QByteArray line;
        if (!secretFile(historyCredentials, line, error))
            return false;
        o.historyPassword = line.toStdString();
    }
    const auto scheme = o.history.find("://");
    const auto at = o.history.find('@');
    if (scheme != std::string::npos && o.history.rfind("postgres", 0) == 0 &&
        ((at != std::string::npos && o.history.find(':', scheme + 3) < at) ||
         o.history.find("password=") != std::string::npos)) {
        error = "--history: give the password in --history-credentials FILE or ~/.pgpass, never on the command line";
        return false;
    }
    if (!o.alarmCommand.empty() && o.alarms.empty()) {
        error = "--alarm-command goes with --alarms";
        return false;
    }
    if (o.lab && !dirs.empty()) {
        error = "--lab serves what the broker hears; it follows no directory";
        return false;
    }
    if (!o.lab && dirs.empty()) {
        error = "no measurement directory given";
        return false;
    }
    if (!o.mqtt && (!credentialsFile.empty() || !o.mqttCaFile.empty())) {
        error = "--mqtt-credentials and --mqtt-cafile go with --mqtt";
        return false;
    }
    for (const QString& d : dirs) {
        const int eq = d.indexOf('=');
        std::string name = eq > 0 ? d.left(eq).toStdString() : (o.name.empty() ? hostName : o.name);
        const std::string dir = (eq > 0 ? d.mid(eq + 1) : d).toStdString();
        if (!validStationName(name)) {
            error = "station name \"" + name +
                    "\": use letters, digits, '.', '_' or '-' (at most 64), e.g. lab1=" + dir;
            return false;
        }
        for (const auto& [other, otherDir] : o.stations)
            if (other == name) {
                error = "two directories for the station " + name + "; name each one: NAME=DIR";
                return false;
            }
        o.stations.emplace_back(name, dir);
    }
    if (certFile.empty() != keyFile.empty()) {
        error = "--tls-cert and --tls-key go together";
        return false;
    }
    if (!certFile.empty()) {
        QFile cert(QString::fromStdString(certFile));
        if (!cert.open(QIODevice::ReadOnly)) {
            error = "cannot read the certificate " + certFile;
            return false;
        }
        o.tlsCert = cert.read(1 << 20).toStdString();
        QByteArray key;
        if (!secretFile(keyFile, key, error, false))
            return false;
        o.tlsKey = key.toStdString();
    }
    if (!tokenFile.empty() && !readToken(tokenFile, o.token, error))
        return false;
    if (!credentialsFile.empty() && !readCredentials(credentialsFile, o.mqttUser, o.mqttPassword, error))
        return false;
    if (!o.mqttCaFile.empty() && !QFileInfo(QString::fromStdString(o.mqttCaFile)).isReadable()) {
        error = "cannot read the CA file " + o.mqttCaFile;
        return false;
    }
    return true;
}

} // namespace monitor
