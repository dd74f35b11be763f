// kelvario-monitor: follows the station's measurement directory, serves a live page,
// a small JSON/CSV API and Server-Sent Events, and publishes each record to MQTT.
#include <QCoreApplication>
#include <QDateTime>
#include <QSysInfo>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>

#include "HttpServer.h"
#include "LabFeed.h"
#include "MqttLink.h"
#include "Options.h"
#include "Page.h"
#include "StationFollower.h"
#include "Store.h"

#ifndef KELVARIO_CHART_DIR
#define KELVARIO_CHART_DIR "/usr/share/javascript/dygraphs"
#endif

namespace {
std::atomic<bool> ending{false};
void endOnSignal(int)
{
    ending = true;
}

std::string topicWord(std::string s)
{
    for (char& c : s)
        if (c == '/' || c == '+' || c == '#' || static_cast<unsigned char>(c) < 32)
            c = '_';
    return s.empty() ? std::string("_") : s;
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

    Store store;
    std::string warning;
    HttpOptions http;
    http.host = options.listenHost;
    http.port = options.listenPort;
    http.token = options.token;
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

    std::vector<std::unique_ptr<MqttLink>> links;
    std::vector<std::unique_ptr<StationFollower>> followers;
    if (options.lab) {
        mqtt.clientId = "kelvario-lab-" + hostName + "-" + std::to_string(QCoreApplication::applicationPid());
        links.push_back(std::make_unique<MqttLink>(mqtt, std::string()));
        if (!links.back()->start(error)) {
            std::fprintf(stderr, "kelvario-monitor: %s\n", error.c_str());
            return 1;
        }
        links.back()->subscribe("kelvario/+/#", [&store](const std::string& topic, const std::string& payload) {
            feedLabMessage(store, topic, payload, QDateTime::currentMSecsSinceEpoch());
        });
    }
    for (const auto& [name, dir] : options.stations) {
        StationFollower::Live live;
        if (options.mqtt) {
            const std::string base = "kelvario/" + name + "/";
            mqtt.clientId = "kelvario-monitor-" + name;
            auto link = std::make_unique<MqttLink>(mqtt, base + "status");
            if (!link->start(error)) {
                std::fprintf(stderr, "kelvario-monitor: %s\n", error.c_str());
                return 1;
            }
            MqttLink* l = link.get();
            const std::string station = name;
            live.measurement = [l, base, station](const Measurement& m) {
                l->publish(base + "measurement", measurementJson(station, m));
            };
            live.module = [l, base, station](const ModuleRecord& r) {
                l->publish(base + "module/" + topicWord(r.module), moduleJson(station, r));
            };
            links.push_back(std::move(link));
        }
        followers.push_back(std::make_unique<StationFollower>(name, QString::fromStdString(dir), store, live));
    }

    HttpServer server(store, http);
    if (!server.start(error)) {
        std::fprintf(stderr, "kelvario-monitor: %s\n", error.c_str());
        return 1;
    }
    for (auto& f : followers)
        f->start();
    const std::string shownHost = options.listenHost.find(':') != std::string::npos && options.listenHost[0] != '['
                                      ? "[" + options.listenHost + "]"
                                      : options.listenHost;
    std::printf("kelvario-monitor: serving http://%s:%d/\n", shownHost.c_str(), server.port());
    std::fflush(stdout);

    std::signal(SIGINT, endOnSignal);
    std::signal(SIGTERM, endOnSignal);
    QTimer endCheck;
    QObject::connect(&endCheck, &QTimer::timeout, &app, [&app] {
        if (ending)
            app.quit();
    });
    endCheck.start(100);
    const int status = app.exec();
    server.stop();
    for (auto& l : links)
        l->stop();
    return status;
}
