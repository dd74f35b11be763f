// kelvario-monitor: follows the station's measurement directory, serves a live page,
// a small JSON/CSV API and Server-Sent Events, and publishes each record to MQTT.
#include <QCoreApplication>
#include <QDateTime>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <unistd.h>

#include "AlarmRules.h"
#include "FileState.h"
#include "History.h"
#include "HistoryApi.h"
#include "HttpServer.h"
#include "LabFeed.h"
#include "MonitorAlarms.h"
#include "MqttLink.h"
#include "Options.h"
#include "Page.h"
#include "StationFollower.h"
#include "Store.h"

#ifndef KELVARIO_CHART_DIR
#define KELVARIO_CHART_DIR "/usr/share/javascript/dygraphs"
#endif

namespace {

using namespace monitor;

// SIGTERM and SIGINT (end) and SIGHUP (read the alarm rules again) reach the event
// loop through a pipe: the handler writes a byte, a socket notifier reads it.
int signalPipe[2] = {-1, -1};
constexpr char endByte = 1, reloadByte = 2;
void onSignal(int signal)
{
    const int saved = errno; // the code it interrupted may be about to read it
    const char byte = signal == SIGHUP ? reloadByte : endByte;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

void logLine(const std::string& message)
{
    std::fprintf(stderr, "kelvario-monitor: %s\n", message.c_str());
}

std::int64_t nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The monitor's parts. Each start says whether the monitor can go on (0) or with what
// exit status it ends; main() starts them in order and stops them in reverse.
class Monitor {
public:
    Monitor(QCoreApplication& app, Options options, std::string hostName)
        : app_(app), o_(std::move(options)), hostName_(std::move(hostName))
    {
    }

    // The alarm rules: a file that cannot be used is refused before anything starts.
    int readRules()
    {
        if (o_.alarms.rules.empty())
            return 0;
        auto read = alarms::readRulesFile(o_.alarms.rules);
        if (const auto* refused = std::get_if<alarms::RulesError>(&read)) {
            std::fprintf(stderr, "kelvario-monitor: %s: %s\n", o_.alarms.rules.c_str(), refused->text().c_str());
            return 2;
        }
        rules_ = std::get<std::vector<alarms::Rule>>(std::move(read));
        return 0;
    }

    // The page, and what the operator should know of how it is served.
    int preparePage()
    {
        std::string warning;
        o_.http.page = livePage(KELVARIO_CHART_DIR, warning);
        if (!warning.empty())
            std::fprintf(stderr, "kelvario-monitor: %s\n", warning.c_str());
        if (!isLoopback(o_.http.host) && o_.http.token.empty())
            std::fprintf(stderr,
                         "kelvario-monitor: WARNING: listening on %s without --token-file: anyone who reaches this "
                         "address sees the measurements\n",
                         o_.http.host.c_str());
        return 0;
    }

    // The acknowledged offsets of the files, when the records go to a broker.
    int loadState()
    {
        if (!o_.mqtt || o_.lab)
            return 0;
        const std::string dir = stateDirectory();
        if (!QDir().mkpath(QString::fromStdString(dir)))
            std::fprintf(stderr, "kelvario-monitor: cannot make the state folder %s\n", dir.c_str());
        state_ = std::make_unique<FileState>(dir + "/files.json");
        std::string error;
        if (!state_->load(error))
            std::fprintf(stderr, "kelvario-monitor: %s: starting as on a first run (from the end of each file)\n",
                         error.c_str());
        return 0;
    }
    // The acknowledgements that came while stopping, then the state as it stands.
    void saveLastState()
    {
        QCoreApplication::processEvents();
        saveState();
    }

    // Every live record goes to the alarms; each station's alarms go out through its
    // own link, the lab's through its one link (made before it starts, so before any
    // record comes from it).
    int startAlarms()
    {
        MonitorAlarms::Publish publish;
        if (o_.mqtt)
            publish = [this](const std::string& station, const std::string& topic, const std::string& payload) {
                MqttLink* link = nullptr;
                if (o_.lab)
                    link = links_.front().get();
                else if (const auto it = linkOf_.find(station); it != linkOf_.end())
                    link = it->second;
                if (link)
                    link->publish(topic, payload, true);
            };
        reportRules_ = rules_; // the limits a run's report measures
        alerts_.emplace(store_, std::move(rules_), o_.alarms.command, publish, logLine);
        store_.setLiveObserver([this](const std::string& station, const Measurement& m, std::int64_t ms,
                                      std::int64_t intervalMs) { alerts_->record(station, m, ms, intervalMs); });
        return 0;
    }
    // No record reaches the alarms from here on (they end before the store).
    void stopAlarms() { store_.setLiveObserver({}); }

    // With --lab: the history (the last day back on the page at once) and the one link
    // that hears every station.
    int startLab()
    {
        if (!o_.lab)
            return 0;
        std::string& path = o_.history.target;
        std::string error;
        if (path.empty()) {
            const std::string dir = stateDirectory();
            QDir().mkpath(QString::fromStdString(dir));
            path = dir + "/history.sqlite";
        }
        o_.history.log = logLine;
        store_.setStations(o_.labStations); // before the history: only these come back from it
        if (history_.open(o_.history, error)) {
            loadLabHistory(store_, history_, nowMs());
            historyApi_ = std::make_unique<HistoryApi>(history_, reportRules_, historyPage(KELVARIO_CHART_DIR));
            o_.http.history = historyApi_.get();
        } else {
            std::fprintf(stderr, "kelvario-monitor: %s; the lab page goes on without its history\n", error.c_str());
        }
        // A session the broker keeps while the lab is away (killed, restarted, upgraded):
        // what the stations publish meanwhile comes when it is back, and goes into the
        // history like the rest. Its id stays the same across starts and differs between
        // two labs of one machine: the host and the history the lab keeps (a database
        // shared by several lab monitors: the state folder tells them apart).
        const QByteArray historyPath =
            isPostgresTarget(path) ? QByteArray::fromStdString(path + " " + stateDirectory())
                                   : QFileInfo(QString::fromStdString(path)).absoluteFilePath().toUtf8();
        MqttOptions labMqtt = o_.broker;
        labMqtt.clientId = "kelvario-lab-" + hostName_ + "-" +
                           QCryptographicHash::hash(historyPath, QCryptographicHash::Sha1).toHex().left(12).toStdString();
        labMqtt.persistentSession = true;
        links_.push_back(std::make_unique<MqttLink>(labMqtt, std::string()));
        // The lab's messages, taken a station at a time.
        intake_ = std::make_shared<LabIntake>(
            [this](const std::string& topic, const std::string& payload, std::int64_t receivedMs) {
                // The alarms (ours or another monitor's) are not records; the history keeps
                // when they fired, for the runs.
                if (feedLabMessage(store_, topic, payload, receivedMs, &history_))
                    return true;
                const auto at = topic.find("/alarm/");
                if (at == std::string::npos)
                    return false;
                if (topic.rfind("kelvario/", 0) == 0)
                    history_.addAlarm(topic.substr(9, at - 9), payload);
                return true;
            },
            [this](const std::string& station) { return store_.keptBeforeNewcomers(station); });
        store_.addEvictionObserver([intake = intake_](const std::string& station) { intake->forget(station); });
        // The handler before the connection: the messages kept for the session come at once.
        links_.back()->subscribe("kelvario/+/#", [intake = intake_](const std::string& topic, const std::string& payload) {
            intake->offer(topic, payload, nowMs());
        });
        return startLink(*links_.back());
    }
    // What waits is taken before the history goes; no record reaches the alarms after.
    void stopLab()
    {
        if (intake_)
            intake_->stop();
    }

    // A follower for each station's directory, with its own link to the broker.
    int makeFollowers()
    {
        MqttOptions mqtt = o_.broker;
        for (const auto& [name, dir] : o_.stations) {
            MqttLink* link = nullptr;
            if (o_.mqtt) {
                mqtt.clientId = "kelvario-monitor-" + name;
                links_.push_back(std::make_unique<MqttLink>(mqtt, "kelvario/" + name + "/status"));
                link = links_.back().get();
                linkOf_[name] = link;
            }
            followers_.push_back(
                std::make_unique<StationFollower>(name, QString::fromStdString(dir), store_, link, state_.get()));
        }
        return 0;
    }

    // Connected once the followers hear of their acknowledgements.
    int connectLinks()
    {
        for (std::size_t i = o_.lab ? 1 : 0; i < links_.size(); ++i)
            if (const int status = startLink(*links_[i]))
                return status;
        return 0;
    }
    void stopLinks()
    {
        for (auto& l : links_)
            l->stop();
    }

    int startServer()
    {
        // Of the connections, all but a few may be event streams, and of one address's a
        // quarter: pages that reconnect in a loop from two addresses lock no third out.
        o_.http.maxEventStreams = std::max(1, o_.http.maxConnections - o_.http.maxConnections / 8);
        o_.http.maxStreamsPerAddress = std::max(1, o_.http.maxPerAddress / 4);
        // Each connection is a descriptor: as many as the system allows this process.
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        o_.http.alarmsJson = [this] { return alerts_->alarmsJson(); };
        o_.http.metricsText = [this] {
            MonitorAlarms::Counters counters;
            for (const auto& l : links_)
                counters.inFlight += l->published() - std::min(l->published(), l->acknowledged());
            if (intake_) {
                counters.dropped = intake_->dropped();
                counters.overShare = intake_->overflowed();
            }
            for (const auto& f : followers_)
                counters.dropped += f->dropped();
            return alerts_->metricsText(nowMs(), counters);
        };
        server_.emplace(store_, o_.http);
        std::string error;
        if (!server_->start(error)) {
            std::fprintf(stderr, "kelvario-monitor: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    void stopServer() { server_->stop(); }

    int startFollowers()
    {
        for (auto& f : followers_)
            f->start();
        return 0;
    }

    // Stale counts from each station's last record, or from now for one that has none;
    // a clock judges the stations that stopped writing.
    int startAlarmClock()
    {
        std::vector<std::string> names = o_.lab ? store_.names() : o_.labStations;
        for (const auto& [name, dir] : o_.stations)
            names.push_back(name);
        const std::int64_t now = nowMs();
        for (const std::string& name : names) {
            const Store::Timing t = store_.timing(name);
            alerts_->addStation(name, t.lastMs >= 0 ? t.lastMs : now, t.intervalMs, t.lastMs >= 0 ? &t.values : nullptr);
        }
        QObject::connect(&alarmClock_, &QTimer::timeout, &app_, [this] { alerts_->tick(nowMs()); });
        alarmClock_.start(1000);
        return 0;
    }

    int tellAddress()
    {
        const std::string& host = o_.http.host;
        const std::string shown = host.find(':') != std::string::npos && host[0] != '[' ? "[" + host + "]" : host;
        std::printf("kelvario-monitor: serving %s://%s:%d/\n", o_.http.tlsCert.empty() ? "http" : "https",
                    shown.c_str(), server_->port());
        std::fflush(stdout);
        return 0;
    }

    // The state now and at most once a second.
    int startSaving()
    {
        saveState();
        QObject::connect(&saving_, &QTimer::timeout, &app_, [this] { saveState(); });
        saving_.start(1000);
        return 0;
    }

    int catchSignals()
    {
        if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            std::perror("kelvario-monitor: pipe");
            return 1;
        }
        signalled_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalled_.get(), &QSocketNotifier::activated, &app_, [this] {
            char bytes[16];
            bool end = false, reload = false;
            for (ssize_t n; (n = ::read(signalPipe[0], bytes, sizeof bytes)) > 0;)
                for (ssize_t i = 0; i < n; ++i)
                    (bytes[i] == reloadByte ? reload : end) = true;
            if (reload && !o_.alarms.rules.empty())
                alerts_->reload(o_.alarms.rules);
            else if (reload)
                logLine("SIGHUP: no --alarms file to read again");
            if (end)
                app_.quit();
        });
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        std::signal(SIGHUP, onSignal);
        return 0;
    }

private:
    std::string stateDirectory() const { return o_.stateDir.empty() ? defaultStateDirectory() : o_.stateDir; }

    int startLink(MqttLink& link)
    {
        std::string error;
        if (link.start(error))
            return 0;
        std::fprintf(stderr, "kelvario-monitor: %s\n", error.c_str());
        return 1;
    }

    void saveState()
    {
        for (auto& f : followers_)
            f->settleMarks();
        std::string problem;
        if (state_ && !state_->save(problem) && problem != lastStateProblem_)
            std::fprintf(stderr, "kelvario-monitor: %s\n", problem.c_str());
        lastStateProblem_ = problem;
    }

    QCoreApplication& app_;
    Options o_;
    std::string hostName_;
    std::vector<alarms::Rule> rules_;
    Store store_;
    std::unique_ptr<FileState> state_;
    std::string lastStateProblem_;
    std::vector<std::unique_ptr<StationFollower>> followers_;
    std::vector<std::unique_ptr<MqttLink>> links_;
    std::map<std::string, MqttLink*> linkOf_;
    std::optional<MonitorAlarms> alerts_;
    std::shared_ptr<LabIntake> intake_;
    History history_;
    std::vector<alarms::Rule> reportRules_;
    std::unique_ptr<HistoryApi> historyApi_;
    std::optional<HttpServer> server_;
    QTimer alarmClock_, saving_;
    std::unique_ptr<QSocketNotifier> signalled_;
};

// A part: how it starts and, when it holds something, how it stops.
struct Part {
    int (Monitor::*start)();
    void (Monitor::*stop)() = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.contains("--help") || args.contains("-h")) {
        std::fputs(usage, stdout);
        return 0;
    }
    std::string hostName = QSysInfo::machineHostName().toStdString();
    for (char& c : hostName)
        if (!validStationName(std::string(1, c)))
            c = '-';
    Options options;
    OptionsError error;
    if (!parseOptions(argc, argv, hostName, options, error)) {
        std::fprintf(stderr, "kelvario-monitor: %s\n%s", error.message.c_str(), error.usage ? usage : "");
        return 2;
    }

    Monitor monitor(app, std::move(options), hostName);
    const Part parts[] = {
        {&Monitor::readRules},
        {&Monitor::preparePage},
        {&Monitor::loadState, &Monitor::saveLastState},
        {&Monitor::startAlarms, &Monitor::stopAlarms},
        {&Monitor::startLab, &Monitor::stopLab},
        {&Monitor::makeFollowers},
        {&Monitor::connectLinks, &Monitor::stopLinks},
        {&Monitor::startServer, &Monitor::stopServer},
        {&Monitor::startFollowers},
        {&Monitor::startAlarmClock},
        {&Monitor::tellAddress},
        {&Monitor::startSaving},
        {&Monitor::catchSignals},
    };
    int status = 0;
    std::size_t started = 0;
    while (started < std::size(parts) && (status = (monitor.*parts[started].start)()) == 0)
        ++started;
    if (status == 0)
        status = app.exec();
    while (started-- > 0)
        if (parts[started].stop)
            (monitor.*parts[started].stop)();
    return status;
}
