// The lab beside a flood, whole program against a real broker (mosquitto on a free
// loopback port, started and stopped here by its process id): a real station's monitor
// appends a line a second for --seconds (36) and publishes it, while a rogue publisher
// floods --rate (20 000) messages a second under its own station name, QoS 0 and QoS
// 1 in turn. The figure: of the station's records, how many the lab stored (goal: all),
// and the rogue's messages a bare subscriber of the same broker got meanwhile (the
// floor: what the broker delivers at all), beside what the lab dropped of them.
//
// Options: --seconds N (36), --rate N (20000), --qos N (both). Prints the figures; never fails.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

#include "BenchLines.h"
#include "BenchProcess.h"
#include "MonitorProcess.h"
#include "MqttFlood.h"
#include "MqttSubscriber.h"

using namespace monitortest;
using namespace monitorbench;

namespace {

long metric(int port, const QByteArray& name)
{
    const QByteArray text = get(port, "/metrics").body;
    const int at = text.indexOf(name + " ");
    return at < 0 ? 0 : text.mid(at + name.size() + 1, 20).split('\n')[0].toLong();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 36, rate = 20000, onlyQos = -1;
    readIntOptions(argc, argv, {{"--seconds", &seconds}, {"--rate", &rate}, {"--qos", &onlyQos}});
    for (const int qos : {0, 1}) {
        if (onlyQos >= 0 && qos != onlyQos)
            continue;
        QTemporaryDir tmp;
        Broker broker(tmp.path());
        const QString mqtt = startBroker(broker);
        if (mqtt.isEmpty())
            return 0;
        const QString data = tmp.path() + "/data";
        const QString file = beginStationFile(data);
        Monitor lab, station;
        lab.start({"--lab", "--mqtt", mqtt, "--listen", "127.0.0.1:0", "--history", tmp.path() + "/history.sqlite"});
        station.start({"--listen", "127.0.0.1:0", "--mqtt", mqtt, "--state", tmp.path() + "/state", "lab1=" + data});
        Subscriber floor(broker.port(), "kelvario/rogue/#");
        wait(1500); // all connected
        {
            Flood flood(broker.port(), "kelvario/rogue/measurement", rate, seconds - 6, qos);
            for (int i = 0; i < seconds; ++i) {
                appendBytes(file, lineFor(i));
                wait(1000);
            }
            runUntil([&] { return flood.done(); }, 30000);
            const auto storedNow = [&] {
                const QByteArray csv = get(lab.port(), "/api/stations/lab1/series?minutes=1440").body;
                return csv.isEmpty() ? 0L : long(csv.count('\n')) - 1;
            };
            runUntil([&] { return storedNow() >= seconds; }, 20000); // what is on its way
            const long stored = storedNow();
            const long floorGot = long(floor.messages().size());
            std::printf("flood QoS %d: %ld rogue messages sent in %d s (%.0f/s); a bare subscriber got %ld (%.0f/s)\n",
                        qos, flood.published(), seconds - 6, double(flood.published()) / (seconds - 6), floorGot,
                        double(floorGot) / (seconds - 6));
            std::printf("  the lab stored %ld of lab1's %d records; dropped over the rogue's share %ld, lab1's %ld; "
                        "goal %d/%d: %s\n",
                        stored, seconds,
                        metric(lab.port(), "kelvario_monitor_station_messages_dropped_total{station=\"rogue\"}"),
                        metric(lab.port(), "kelvario_monitor_station_messages_dropped_total{station=\"lab1\"}"),
                        seconds, seconds, stored == seconds ? "met" : "NOT MET");
            std::fflush(stdout);
        }
        station.stop(SIGTERM);
        lab.stop(SIGTERM);
    }
    return 0;
}
