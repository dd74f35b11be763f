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

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <variant>
#include <unistd.h>

#include "FileState.h"
#include "History.h"
#include "HistoryApi.h"
#include "HttpServer.h"
#include "LabFeed.h"
#include "AlarmRules.h"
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
// SIGTERM and SIGINT (end) and SIGHUP (read the alarm rules again) reach the event
// loop through a pipe: the handler writes a byte, a socket notifier reads it.
int signalPipe[2] = {-1, -1};
constexpr char endByte = 1, reloadByte = 2;
void onSignal(int signal)
{
    const char byte = signal == SIGHUP ? reloadByte : endByte;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
}

void logLine(const std::string& message)
{
    std::fprintf(stderr, "kelvario-monitor: %s\n", message.c_str());
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    using namespace monitor;
    QStringList args = app.arguments().mid(1);
    if (args.contains("--help") || args.contains("-h")) {
        std::fputs(usage, stdout);
        return 0;
    }
    std::string hostName = QSysInfo::machineHostName().toStdString();
    for (char& c : hostName)
        if (!validStationName(std::string(1, c)))
            c = '-';
    Options options;
    std::string error;
    if (!parseOptions(args, hostName, options, error)) {
        std::fprintf(stderr, "kelvario-monitor: %s\n%s", error.c_str(), usage);
        return 2;
    }

    // The alarm rules: a file that cannot be used is refused before anything starts.
    std::vector<alarms::Rule> rules;
    if (!options.alarms.empty()) {
        auto read = alarms::readRulesFile(options.alarms);
        if (const auto* refused = std::get_if<alarms::RulesError>(&read)) {
            std::fprintf(stderr, "kelvario-monitor: %s: %s\n", options.alarms.c_str(), refused->text().c_str());
            return 2;
        }
        rules = std::get<std::vector<alarms::Rule>>(std::move(read));
    }

    Store store;
    std::string warning;
    HttpOptions http;
    http.host = options.listenHost;
    http.port = options.listenPort;
    http.token = options.token;
    http.tlsCert = options.tlsCert;
    http.tlsKey = options.tlsKey;
    // Of the connections, all but a few may be event streams.
    http.maxConnections = options.maxConnections;
    http.maxPerAddress = options.maxPerAddress;
    http.maxEventStreams = std::max(1, options.maxConnections - options.maxConnections / 8);
    // Each connection is a descriptor: as many as the system allows this process.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    http.page = livePage(KELVARIO_CHART_DIR, warning);
    if (!warning.empty())
        std::fprintf(stderr, "kelvario-monitor: %s\n", warning.c_str());
    if (!isLoopback(options.listenHost) && options.token.empty())
        std::fprintf(stderr,
                     "kelvario-monitor: WARNING: listening on %s without --token-file: anyone who reaches this "
                     "address sees the measurements\n",
                     options.listenHost.c_str());

    MqttOptions mqtt;
    mqtt.host = options.mqttHost;
    mqtt.port = options.mqttPort;
    mqtt.user = options.mqttUser;
    mqtt.password = options.mqttPassword;
    mqtt.caFile = options.mqttCaFile;

    // The acknowledged offsets of the files, when the records go to a broker.
    std::unique_ptr<FileState> state;
    if (options.mqtt && !options.lab) {
        const std::string dir = options.stateDir.empty() ? defaultStateDirectory() : options.stateDir;
        if (!QDir().mkpath(QString::fromStdString(dir)))
            std::fprintf(stderr, "kelvario-monitor: cannot make the state folder %s\n", dir.c_str());
        state = std::make_unique<FileState>(dir + "/files.json");
        if (!state->load(error))
            std::fprintf(stderr, "kelvario-monitor: %s: starting as on a first run (from the end of each file)\n",
                         error.c_str());
    }
    std::string lastStateProblem;
    std::vector<std::unique_ptr<StationFollower>> followers;
    const auto saveState = [&] {
        for (auto& f : followers)
            f->settleMarks();
        std::string problem;
        if (state && !state->save(problem) && problem != lastStateProblem)
            std::fprintf(stderr, "kelvario-monitor: %s\n", problem.c_str());
        lastStateProblem = problem;
    };

    std::vector<std::unique_ptr<MqttLink>> links;
    // Each station's alarms go out through its own link; the lab's through its one link
    // (made before it starts, so before any record comes from it).
    std::map<std::string, MqttLink*> linkOf;
    MonitorAlarms::Publish publish;
    if (options.mqtt)
        publish = [&](const std::string& station, const std::string& topic, const std::string& payload) {
            MqttLink* link = nullptr;
            if (options.lab)
                link = links.front().get();
            else if (const auto it = linkOf.find(station); it != linkOf.end())
                link = it->second;
            if (link)
                link->publish(topic, payload, true);
        };
    const std::vector<alarms::Rule> reportRules = rules; // the limits a run's report measures
    MonitorAlarms alerts(store, std::move(rules), options.alarmCommand, publish, logLine);
    store.setLiveObserver([&alerts](const std::string& station, const Measurement& m, std::int64_t ms,
                                    std::int64_t intervalMs) { alerts.record(station, m, ms, intervalMs); });
    std::atomic<std::uint64_t> labDropped{0};
    History history;
    std::unique_ptr<HistoryApi> historyApi;
    if (options.lab) {
        // The lab's history: the last day back on the page at once.
        std::string path = options.history;
        if (path.empty()) {
            const std::string dir = options.stateDir.empty() ? defaultStateDirectory() : options.stateDir;
            QDir().mkpath(QString::fromStdString(dir));
            path = dir + "/history.sqlite";
        }
        HistoryOptions historyOptions;
        historyOptions.target = path;
        historyOptions.password = options.historyPassword;
        historyOptions.keepDays = options.keepDays;
        historyOptions.keepRunsDays = options.keepRunsDays;
        historyOptions.log = logLine;
        if (history.open(historyOptions, error)) {
            loadLabHistory(store, history, QDateTime::currentMSecsSinceEpoch());
            historyApi = std::make_unique<HistoryApi>(history, reportRules, historyPage(KELVARIO_CHART_DIR));
            http.history = historyApi.get();
        } else {
            std::fprintf(stderr, "kelvario-monitor: %s; the lab page goes on without its history\n", error.c_str());
        }
        store.setStations(options.labStations);
        // A session the broker keeps while the lab is away (killed, restarted, upgraded):
        // what the stations publish meanwhile comes when it is back, and goes into the
        // history like the rest. Its id stays the same across starts and differs between
        // two labs of one machine: the host and the history the lab keeps.
        // (A database shared by several lab monitors: the state folder tells them apart.)
        const QByteArray historyPath =
            isPostgresTarget(path)
                ? QByteArray::fromStdString(path + " " +
                                            (options.stateDir.empty() ? defaultStateDirectory() : options.stateDir))
                : QFileInfo(QString::fromStdString(path)).absoluteFilePath().toUtf8();
        MqttOptions labMqtt = mqtt;
        labMqtt.clientId = "kelvario-lab-" + hostName + "-" +
                           QCryptographicHash::hash(historyPath, QCryptographicHash::Sha1).toHex().left(12).toStdString();
        labMqtt.persistentSession = true;
        links.push_back(std::make_unique<MqttLink>(labMqtt, std::string()));
        // The handler before the connection: the messages kept for the session come at once.
        links.back()->subscribe("kelvario/+/#", [&store, &history, &labDropped](const std::string& topic,
                                                                                 const std::string& payload) {
            // The alarms (ours or another monitor's) are not records; the history keeps
            // when they fired, for the runs.
            if (!feedLabMessage(store, topic, payload, QDateTime::currentMSecsSinceEpoch(), &history) &&
                topic.find("/alarm/") == std::string::npos)
                ++labDropped;
            else if (const auto at = topic.find("/alarm/"); at != std::string::npos && topic.rfind("kelvario/", 0) == 0)
                history.addAlarm(topic.substr(9, at - 9), payload);
        });
        if (!links.back()->start(error)) {
            std::fprintf(stderr, "kelvario-monitor: %s\n", error.c_str());
            return 1;
        }
    }
    for (const auto& [name, dir] : options.stations) {
        MqttLink* link = nullptr;
        if (options.mqtt) {
            mqtt.clientId = "kelvario-monitor-" + name;
            links.push_back(std::make_unique<MqttLink>(mqtt, "kelvario/" + name + "/status"));
            link = links.back().get();
            linkOf[name] = link;
        }
        followers.push_back(
            std::make_unique<StationFollower>(name, QString::fromStdString(dir), store, link, state.get()));
    }
    // Connected once the followers hear of their acknowledgements.
    for (std::size_t i = options.lab ? 1 : 0; i < links.size(); ++i)
        if (!links[i]->start(error)) {
            std::fprintf(stderr, "kelvario-monitor: %s\n", error.c_str());
            return 1;
        }

    http.alarmsJson = [&alerts] { return alerts.alarmsJson(); };
    http.metricsText = [&alerts, &links, &labDropped, &followers] {
        MonitorAlarms::Counters counters;
        for (const auto& l : links)
            counters.inFlight += l->published() - std::min(l->published(), l->acknowledged());
        counters.dropped = labDropped;
        for (const auto& f : followers)
            counters.dropped += f->dropped();
        return alerts.metricsText(QDateTime::currentMSecsSinceEpoch(), counters);
    };
    HttpServer server(store, http);
    if (!server.start(error)) {
        std::fprintf(stderr, "kelvario-monitor: %s\n", error.c_str());
        return 1;
    }
    for (auto& f : followers)
        f->start();
    // Stale counts from each station's last record, or from now for one that has none.
    {
        std::vector<std::string> names = options.labStations;
        for (const auto& [name, dir] : options.stations)
            names.push_back(name);
        const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
        for (const std::string& name : names) {
            const auto [lastMs, intervalMs] = store.timing(name);
            alerts.addStation(name, lastMs >= 0 ? lastMs : now, intervalMs);
        }
    }
    QTimer alarmClock; // stations that stopped writing
    QObject::connect(&alarmClock, &QTimer::timeout, &app,
                     [&alerts] { alerts.tick(QDateTime::currentMSecsSinceEpoch()); });
    alarmClock.start(1000);
    const std::string shownHost = options.listenHost.find(':') != std::string::npos && options.listenHost[0] != '['
                                      ? "[" + options.listenHost + "]"
                                      : options.listenHost;
    std::printf("kelvario-monitor: serving %s://%s:%d/\n", options.tlsCert.empty() ? "http" : "https",
                shownHost.c_str(), server.port());
    std::fflush(stdout);

    saveState();
    QTimer saving; // at most once a second
    QObject::connect(&saving, &QTimer::timeout, &app, saveState);
    saving.start(1000);

    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("kelvario-monitor: pipe");
        return 1;
    }
    QSocketNotifier signalled(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalled, &QSocketNotifier::activated, &app, [&] {
        char bytes[16];
        bool end = false, reload = false;
        for (ssize_t n; (n = ::read(signalPipe[0], bytes, sizeof bytes)) > 0;)
            for (ssize_t i = 0; i < n; ++i)
                (bytes[i] == reloadByte ? reload : end) = true;
        if (reload && !options.alarms.empty())
            alerts.reload(options.alarms, QDateTime::currentMSecsSinceEpoch());
        else if (reload)
            logLine("SIGHUP: no --alarms file to read again");
        if (end)
            app.quit();
    });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    const int status = app.exec();
    server.stop();
    for (auto& l : links)
        l->stop();
    // No record reaches the alarms from here on (they end before the store).
    store.setLiveObserver({});
    // The acknowledgements that came while stopping, then the state as it stands.
    QCoreApplication::processEvents();
    saveState();
    return status;
}
