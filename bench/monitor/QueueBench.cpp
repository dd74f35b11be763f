// kelvario-monitor with the files as its queue, whole program, against a real broker
// (mosquitto on a free loopback port, started and stopped here by its process id).
//
// 1. Catch-up: a day of 1 s lines (86 400) appended while the monitor was stopped; the
//    time from its start until a subscriber got every one, in order, against the floor
//    of the same run: mosquitto_pub's own rate for as many messages of the same size
//    (QoS 1, one connection, to the same broker and subscriber). Goal: within 30 s.
// 2. Outage: --stations stations append a line a second while the broker is away for
//    --outage-seconds; the monitor's memory (VmRSS) at the end of it against its level
//    when the broker went away, and every line arriving once the broker is back.
//    Goal: at most 5 MB more.
// 3. Start: four files of a day of 1 s lines each (345 600 lines, overlapping in time)
//    followed with the trend filled, against the floor of reading the same bytes.
//    Goal: within 2 s.
// 4. A year's start: one file of --year-days (365) of 1 s lines (31.5 M lines, 1.6 GB),
//    made here in a temporary folder and removed after, followed with its trend filled,
//    against the floor of reading the last day's bytes; the monitor's peak memory.
//    Goal: within 2 s and at most 40 MB.
//
// Options: --lines N (86 400), --stations N (20), --outage-seconds N (600),
// --year-days N (365), --year-only 1 (row 4 alone). Prints the figures; never fails.
// Linux only (/proc).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <mosquitto.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "BenchLines.h"
#include "BenchProcess.h"
#include "MonitorProcess.h"

using namespace monitortest;
using monitorbench::lineFor;

namespace {

// Counts the messages of each topic; with an id, its session outlives the broker.
class Counter {
public:
    Counter(int port, const char* id)
    {
        mosquitto_lib_init();
        mosq_ = mosquitto_new(id, id == nullptr, this);
        mosquitto_max_inflight_messages_set(mosq_, 100);
        mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
        mosquitto_connect_callback_set(mosq_, [](mosquitto* m, void*, int rc) {
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, "kelvario/+/measurement", 1);
        });
        mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* msg) {
            auto* c = static_cast<Counter*>(self);
            const std::string payload(static_cast<const char*>(msg->payload), std::size_t(msg->payloadlen));
            std::lock_guard lock(c->mutex_);
            ++c->count_[msg->topic];
            const auto at = payload.find("\"id\":\"");
            if (at != std::string::npos)
                c->ids_.insert(payload.substr(at + 6, 29));
        });
        mosquitto_connect(mosq_, "127.0.0.1", port, 30);
        mosquitto_loop_start(mosq_);
    }
    ~Counter()
    {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, true);
        mosquitto_destroy(mosq_);
    }
    long count(const std::string& topic)
    {
        std::lock_guard lock(mutex_);
        return count_[topic];
    }
    long ids()
    {
        std::lock_guard lock(mutex_);
        return long(ids_.size());
    }

private:
    mosquitto* mosq_ = nullptr;
    std::mutex mutex_;
    std::map<std::string, long> count_;
    std::set<std::string> ids_;
};

double residentMb(qint64 pid, const char* key = "VmRSS")
{
    const long kb = statusKb(pid, key);
    return kb < 0 ? -1 : double(kb) / 1024;
}

// Appends `days` of 1 s lines (lineFor's form) to `path`, a piece at a time; the
// bytes of its last day.
qint64 writeYear(const QString& path, int days)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(header);
    // One day's lines, made once: the clock times repeat every day, the values every 100 s.
    QByteArray day;
    for (int i = 0; i < 86400; ++i)
        day += lineFor(i);
    for (int d = 0; d < days; ++d)
        f.write(day);
    return day.size();
}

void yearRow(const QString& folder, int days)
{
    const QString dir = folder + "/year";
    QDir().mkpath(dir);
    const QString path = dir + "/pomiary.dan";
    QElapsedTimer made;
    made.start();
    const qint64 lastDay = writeYear(path, days);
    const qint64 size = QFileInfo(path).size();
    const double madeSeconds = made.elapsed() / 1000.0;
    // The floor: the last day's bytes read and their lines counted.
    QElapsedTimer floor;
    floor.start();
    qint64 lines = 0;
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        file.seek(size - lastDay);
        lines = file.read(lastDay).count('\n');
    }
    const double floorSeconds = floor.elapsed() / 1000.0;
    QElapsedTimer t;
    t.start();
    Monitor monitor;
    monitor.start({"--listen", "127.0.0.1:0", "lab1=" + dir});
    const qint64 pid = monitor.process().processId();
    runUntil([&] { return get(monitor.port(), "/api/stations/lab1/series?minutes=1440").body.count('\n') > 3000; },
             120000);
    const double seconds = t.elapsed() / 1000.0;
    const QByteArray csv = get(monitor.port(), "/api/stations/lab1/series?minutes=1440").body;
    const double peak = residentMb(pid, "VmHWM"), after = residentMb(pid);
    std::printf("year: one file of %d days of 1 s lines (%lld lines, %.2f GB, made in %.1f s)\n", days,
                static_cast<long long>(days) * 86400, double(size) / 1e9, madeSeconds);
    std::printf("  followed with the trend filled (%lld rows) in %.2f s; floor reading the last day's %lld lines "
                "%.3f s; ratio %.0f; peak memory %.1f MB (%.1f MB after); goal <= 2 s and <= 40 MB: %s\n",
                static_cast<long long>(csv.count('\n') - 1), seconds, static_cast<long long>(lines), floorSeconds,
                seconds / std::max(floorSeconds, 0.001), peak, after,
                seconds <= 2 && peak <= 40 ? "met" : "NOT MET");
    std::fflush(stdout);
    monitor.stop(SIGTERM);
    QDir(dir).removeRecursively();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int lines = 86400, stations = 20, outageSeconds = 600, yearDays = 365, yearOnly = 0;
    readIntOptions(argc, argv, {{"--lines", &lines}, {"--stations", &stations}, {"--outage-seconds", &outageSeconds},
                                {"--year-days", &yearDays}, {"--year-only", &yearOnly}});
    QTemporaryDir tmp;
    if (yearOnly) {
        yearRow(tmp.path(), yearDays);
        return 0;
    }
    Broker broker(tmp.path(), "max_queued_messages 0\n");
    const QString mqtt = monitorbench::startBroker(broker);
    if (mqtt.isEmpty())
        return 0;

    // ---- 1. Catch-up ----
    {
        Counter sub(broker.port(), nullptr);
        const QString dir = tmp.path() + "/catchup";
        QDir().mkpath(dir);
        appendBytes(dir + "/pomiary.dan", header);
        const QStringList args{"--listen", "127.0.0.1:0", "--mqtt", mqtt, "--state", tmp.path() + "/state", "lab1=" + dir};
        {
            Monitor first; // a first run: the state knows the file, at its end
            first.start(args);
            wait(1500);
            first.stop(SIGTERM);
        }
        QByteArray day;
        for (int i = 0; i < lines; ++i)
            day += lineFor(i);
        appendBytes(dir + "/pomiary.dan", day);
        QElapsedTimer t;
        t.start();
        Monitor monitor;
        monitor.start(args);
        runUntil([&] { return sub.count("kelvario/lab1/measurement") >= lines; }, 120000);
        const double seconds = t.elapsed() / 1000.0;
        const long got = sub.count("kelvario/lab1/measurement");
        monitor.stop(SIGTERM);

        // The floor: mosquitto_pub with as many messages of the same size, one a line.
        const QByteArray message =
            R"({"id":"0123456789abcdef-000000000000","station":"floor","file":"pomiary.dan","time":"00:00:00",)"
            R"("timestamp":"2024-05-01T00:00:00+02:00","values":{"T1":20.0,"Tstr":23.1,"T3":21.0,"T4":20.5,)"
            R"("Tx":300.0,"Odległość":12.345},"columns":["T1","Tstr","T3","T4","Tx","Odległość"],)"
            R"("line":"00:00:00   20.0  23.1  21.0  20.5    300.0  12.345"})";
        QFile all(tmp.path() + "/floor.txt");
        all.open(QIODevice::WriteOnly);
        for (int i = 0; i < lines; ++i)
            all.write(message + "\n");
        all.close();
        QElapsedTimer f;
        f.start();
        QProcess pub;
        pub.setStandardInputFile(all.fileName());
        pub.start("mosquitto_pub", {"-h", "127.0.0.1", "-p", QString::number(broker.port()), "-q", "1", "-t",
                                    "kelvario/floor/measurement", "-l"});
        runUntil([&] { return sub.count("kelvario/floor/measurement") >= lines; }, 120000);
        const double floorSeconds = f.elapsed() / 1000.0;
        const long floorGot = sub.count("kelvario/floor/measurement");
        pub.waitForFinished(10000);
        std::printf("catch-up: %d lines appended while the monitor was stopped\n", lines);
        const double rate = got / seconds, floorRate = floorGot / std::max(floorSeconds, 0.001);
        std::printf("  published %ld in %.2f s (%.0f/s); floor mosquitto_pub %ld in %.2f s (%.0f/s); rate ratio %.2f; "
                    "goal all within 30 s: %s\n",
                    got, seconds, rate, floorGot, floorSeconds, floorRate, rate / std::max(floorRate, 0.001),
                    got >= lines && seconds <= 30 ? "met" : "NOT MET");
        std::fflush(stdout);
    }

    // ---- 2. Outage ----
    {
        Counter sub(broker.port(), "kelvario-bench-outage");
        QStringList args{"--listen", "127.0.0.1:0", "--mqtt", mqtt, "--state", tmp.path() + "/outage-state"};
        std::vector<QString> files;
        for (int s = 0; s < stations; ++s) {
            const QString d = tmp.path() + QString("/outage%1").arg(s);
            QDir().mkpath(d);
            files.push_back(d + "/pomiary.dan");
            appendBytes(files.back(), header);
            args << QString("st%1=%2").arg(s).arg(d);
        }
        Monitor monitor;
        monitor.start(args);
        const qint64 pid = monitor.process().processId();
        int line = 0;
        const auto appendAll = [&] {
            for (const QString& f : files)
                appendBytes(f, lineFor(line));
            ++line;
        };
        for (int i = 0; i < 10; ++i) {
            appendAll();
            wait(1000);
        }
        const int port = broker.port();
        broker.stop(SIGTERM);
        const double before = residentMb(pid);
        double peak = before;
        for (int i = 0; i < outageSeconds; ++i) {
            appendAll();
            wait(1000);
            peak = std::max(peak, residentMb(pid));
        }
        const double after = residentMb(pid);
        broker.start(port);
        const long expected = long(line) * stations;
        QElapsedTimer t;
        t.start();
        runUntil([&] { return sub.ids() >= expected; }, 120000);
        std::printf("outage: %d stations at 1 line/s, the broker away %d s\n", stations, outageSeconds);
        std::printf("  memory: %.1f MB when it went away, %.1f MB at its end (peak %.1f MB); growth %.1f MB, "
                    "goal <= 5 MB: %s\n",
                    before, after, peak, peak - before, peak - before <= 5 ? "met" : "NOT MET");
        std::printf("  after it came back: %ld of %ld lines arrived in %.1f s: %s\n", sub.ids(), expected,
                    t.elapsed() / 1000.0, sub.ids() >= expected ? "met" : "NOT MET");
        std::fflush(stdout);
        monitor.stop(SIGTERM);
    }

    // ---- 3. Start ----
    {
        const QString dir = tmp.path() + "/start";
        QDir().mkpath(dir);
        for (int f = 0; f < 4; ++f) {
            QByteArray day = header;
            for (int i = 0; i < 86400; ++i)
                day += lineFor(i, f * 900);
            appendBytes(dir + QString("/p%1.dan").arg(f), day);
        }
        QElapsedTimer floor;
        floor.start();
        qint64 bytes = 0;
        for (int f = 0; f < 4; ++f) {
            QFile file(dir + QString("/p%1.dan").arg(f));
            file.open(QIODevice::ReadOnly);
            bytes += file.readAll().count('\n');
        }
        const double floorSeconds = floor.elapsed() / 1000.0;
        QElapsedTimer t;
        t.start();
        Monitor monitor;
        monitor.start({"--listen", "127.0.0.1:0", "lab1=" + dir});
        runUntil([&] { return get(monitor.port(), "/api/stations/lab1/series?minutes=1440").body.count('\n') > 3000; },
                 60000);
        const double seconds = t.elapsed() / 1000.0;
        std::printf("start: 4 files of 86 400 overlapping lines (%lld lines)\n", static_cast<long long>(bytes));
        std::printf("  followed with the trend filled in %.2f s; floor reading the bytes %.3f s; ratio %.0f; "
                    "goal <= 2 s: %s\n",
                    seconds, floorSeconds, seconds / std::max(floorSeconds, 0.001), seconds <= 2 ? "met" : "NOT MET");
        monitor.stop(SIGTERM);
    }

    // ---- 4. A year's start ----
    yearRow(tmp.path(), yearDays);
    return 0;
}
