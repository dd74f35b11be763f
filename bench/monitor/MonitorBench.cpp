// kelvario-monitor, whole program, against a real broker (mosquitto on a free loopback
// port, started and stopped here by its process id).
//
// 1. Latency: a line is appended to a measurement file; the time until the page's
//    event stream (SSE) carries it and until the MQTT subscriber gets it, p50/p99 over
//    --samples appends, against the floor of the same run: the time a bare file
//    watcher (QFileSystemWatcher, the same inotify wake-up the monitor uses) needs to
//    notice an append. Goals: append -> MQTT p99 <= 50 ms, append -> page event p99 <=
//    100 ms.
// 2. Fan-out: 20 stations, each appending a line a second, with 1000 page clients holding
//    the event stream, and every record published to the broker, for --seconds
//    (default 60). The monitor's processor share (of one core, from /proc/PID/stat),
//    against the floor of the same run: a bare sender (a thread of this bench, its own
//    processor time) that writes event frames of the same size to as many connections
//    in as many rounds over as long, which is what the kernel's loopback send costs
//    whoever sends; and the monitor's memory (VmRSS, VmHWM). Goals: every event
//    delivered, processor time <= 1.3 x the floor, <= 200 MB. The same set-up idle is
//    printed beside.
//
// Options: --samples N (default 200), --seconds N (default 60), --clients N (default
// 1000), --stations N (default 20). Prints the figures; never fails. Linux only (/proc).
#include "../BenchStats.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QTemporaryDir>
#include <QTimer>

#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <atomic>
#include <string>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "BenchLines.h"
#include "BenchProcess.h"
#include "MonitorProcess.h"

using namespace monitortest;
using namespace monitorbench;
using Clock = std::chrono::steady_clock;

using bench::ms;
using bench::percentile;

namespace {



// The MQTT side: when each measurement's time stamp arrived.
class Subscriber {
public:
    explicit Subscriber(int port)
    {
        mosquitto_lib_init();
        mosq_ = mosquitto_new(nullptr, true, this);
        mosquitto_connect_callback_set(mosq_, [](mosquitto* m, void*, int rc) {
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, "kelvario/+/measurement", 1);
        });
        mosquitto_subscribe_callback_set(mosq_, [](mosquitto*, void* self, int, int, const int*) {
            static_cast<Subscriber*>(self)->subscribed_ = true;
        });
        mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* msg) {
            auto* s = static_cast<Subscriber*>(self);
            const std::string payload(static_cast<const char*>(msg->payload), std::size_t(msg->payloadlen));
            const auto at = payload.find("\"time\":\"");
            std::lock_guard lock(s->mutex_);
            ++s->count_;
            if (at != std::string::npos)
                s->arrived_[payload.substr(at + 8, 8)] = Clock::now();
        });
        mosquitto_connect(mosq_, "127.0.0.1", port, 30);
        mosquitto_loop_start(mosq_);
    }
    ~Subscriber()
    {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, true);
        mosquitto_destroy(mosq_);
    }
    bool subscribed() const { return subscribed_; }
    bool arrival(const std::string& time, Clock::time_point& at)
    {
        std::lock_guard lock(mutex_);
        const auto it = arrived_.find(time);
        if (it == arrived_.end())
            return false;
        at = it->second;
        return true;
    }
    long count()
    {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    mosquitto* mosq_;
    std::atomic<bool> subscribed_{false};
    std::mutex mutex_;
    std::map<std::string, Clock::time_point> arrived_;
    long count_ = 0;
};

// Processor time of a process so far, in seconds (utime + stime).
double cpuSeconds(qint64 pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Processor time of the calling thread so far, in seconds.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Reads the event stream of each page client and counts its events; client 0 also
// counts its rounds (one chunk each: the monitor writes a round's events at once) and
// bytes, which the floor then sends.
struct Pages {
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    std::vector<long> events;
    std::vector<QByteArray> partial;
    long rounds = 0, bytes = 0;
    bool counting = false;

    void open(int clients, int port, const QByteArray& request)
    {
        events.assign(std::size_t(clients), 0);
        partial.assign(std::size_t(clients), {});
        for (int c = 0; c < clients; ++c) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            QTcpSocket* p = sockets.back().get();
            QObject::connect(p, &QTcpSocket::readyRead, [this, p, c] {
                // Events counted whole: an event's text may come in two reads.
                const QByteArray got = p->readAll();
                if (c == 0 && counting) {
                    rounds += got.count("\n\n\r\n");
                    bytes += got.size();
                }
                QByteArray& text = partial[std::size_t(c)];
                text += got;
                const int end = text.lastIndexOf("\n\n");
                if (end >= 0) {
                    events[std::size_t(c)] += text.left(end).count("data: ");
                    text = text.mid(end + 2);
                }
            });
            // Ten pages from each loopback address, as from a lab's machines: one address
            // holds a quarter of its connections as streams at most.
            p->bind(QHostAddress(QHostAddress(QHostAddress::LocalHost).toIPv4Address() + 1 + quint32(c / 10)));
            p->connectToHost(QHostAddress::LocalHost, quint16(port));
            if (!request.isEmpty())
                p->write(request);
        }
    }
    int connected() const
    {
        int n = 0;
        for (const auto& p : sockets)
            n += p->state() == QAbstractSocket::ConnectedState;
        return n;
    }
};

// The floor: a bare sender on a loopback port that, once `clients` connections are in,
// writes `rounds` frames of `frameBytes` to each of them, spread evenly over `seconds`,
// and nothing else. Its processor share of one core.
double bareSenderShare(int clients, long rounds, long frameBytes, int seconds)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, clients) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    std::atomic<int> accepted{0};
    std::atomic<bool> done{false};
    double share = 0;
    std::thread sender([&] {
        std::vector<int> fds;
        while (int(fds.size()) < clients) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                break;
            fds.push_back(fd);
            ++accepted;
        }
        const std::string frame(std::size_t(std::max(1L, frameBytes)), 'x');
        const auto start = Clock::now();
        const double c0 = threadCpuSeconds();
        for (long r = 0; r < rounds; ++r) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(long(1e6 * seconds * double(r) / double(rounds))));
            for (const int fd : fds)
                [[maybe_unused]] const auto n = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        }
        std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
        share = (threadCpuSeconds() - c0) / std::chrono::duration<double>(Clock::now() - start).count();
        for (const int fd : fds)
            ::close(fd);
        done = true;
    });
    Pages pages;
    pages.open(clients, ntohs(address.sin_port), {});
    runUntil([&] { return done.load(); }, (seconds + 30) * 1000);
    sender.join();
    ::close(listener);
    return share;
}

} // namespace

int main(int argc, char** argv)
{
    // A thousand page clients are a thousand descriptors.
    rlimit descriptors{};
    if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0) {
        descriptors.rlim_cur = descriptors.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &descriptors);
    }
    QCoreApplication app(argc, argv);
    int samples = 200, seconds = 60, clients = 1000, stations = 20;
    readIntOptions(argc, argv,
                   {{"--samples", &samples}, {"--seconds", &seconds}, {"--clients", &clients}, {"--stations", &stations}});
    QTemporaryDir tmp;
    Broker broker(tmp.path());
    const QString mqtt = startBroker(broker);
    if (mqtt.isEmpty())
        return 0;

    // ---- 1. Latency ----
    const QString dir = tmp.path() + "/latency";
    const QString file = beginStationFile(dir);

    // The floor: a bare watcher's wake-up after an append.
    std::vector<double> floor;
    {
        QFileSystemWatcher watcher({file});
        Clock::time_point woke;
        bool fired = false;
        QObject::connect(&watcher, &QFileSystemWatcher::fileChanged, [&] {
            woke = Clock::now();
            fired = true;
        });
        for (int i = 0; i < samples; ++i) {
            fired = false;
            const auto t0 = Clock::now();
            appendBytes(file, lineFor(100000 + i));
            QEventLoop loop;
            QTimer::singleShot(1000, &loop, &QEventLoop::quit);
            QObject::connect(&watcher, &QFileSystemWatcher::fileChanged, &loop, &QEventLoop::quit);
            if (!fired)
                loop.exec();
            if (fired)
                floor.push_back(ms(woke - t0));
            wait(5);
        }
    }

    Monitor monitor;
    if (!monitor.start({"--listen", "127.0.0.1:0", "--mqtt", mqtt, "bench=" + dir})) {
        std::printf("kelvario-monitor did not start: %s\n", monitor.err().constData());
        return 0;
    }
    Subscriber sub(broker.port());
    QTcpSocket events;
    events.connectToHost(QHostAddress::LocalHost, quint16(monitor.port()));
    events.waitForConnected(2000);
    events.write("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray stream;
    while (!stream.contains("kelvario-monitor") && events.waitForReadyRead(2000))
        stream += events.readAll();
    runUntil([&] { return sub.subscribed(); }, 5000);
    wait(300);

    std::vector<double> sse, mq;
    for (int i = 0; i < samples; ++i) {
        const QByteArray line = lineFor(i);
        const std::string marker = line.left(8).toStdString();
        stream.clear();
        const auto t0 = Clock::now();
        appendBytes(file, line);
        Clock::time_point got{};
        const QByteArray want = "\"time\":\"" + line.left(8) + "\"";
        while (!stream.contains(want) && ms(Clock::now() - t0) < 2000) {
            if (events.waitForReadyRead(int(std::max(1.0, 2000 - ms(Clock::now() - t0)))))
                stream += events.readAll();
        }
        if (stream.contains(want))
            sse.push_back(ms(Clock::now() - t0));
        Clock::time_point at;
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while (!sub.arrival(marker, at) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (sub.arrival(marker, at))
            mq.push_back(ms(at - t0));
        (void)got;
        wait(10);
    }
    monitor.stop();

    const double f50 = percentile(floor, 0.5), f99 = percentile(floor, 0.99);
    std::printf("latency over %d appends (ms)            p50      p99\n", samples);
    std::printf("  floor: bare file-watch wake-up    %7.2f  %7.2f  (%zu seen)\n", f50, f99, floor.size());
    std::printf("  append -> page event (SSE)        %7.2f  %7.2f  (%zu seen)  p99 ratio to floor %.1f, goal p99 <= 100 ms: %s\n",
                percentile(sse, 0.5), percentile(sse, 0.99), sse.size(), percentile(sse, 0.99) / std::max(f99, 0.001),
                percentile(sse, 0.99) <= 100 && sse.size() == std::size_t(samples) ? "met" : "NOT MET");
    std::printf("  append -> MQTT message            %7.2f  %7.2f  (%zu seen)  p99 ratio to floor %.1f, goal p99 <= 50 ms: %s\n",
                percentile(mq, 0.5), percentile(mq, 0.99), mq.size(), percentile(mq, 0.99) / std::max(f99, 0.001),
                percentile(mq, 0.99) <= 50 && mq.size() == std::size_t(samples) ? "met" : "NOT MET");
    std::fflush(stdout);

    // ---- 2. Load ----
    // Every page client comes from this machine's one address.
    QStringList args{"--listen", "127.0.0.1:0", "--mqtt", mqtt, "--max-connections", QString::number(clients + clients / 4 + 16),
                     "--max-per-address", QString::number(clients + clients / 4 + 16)};
    std::vector<QString> files;
    for (int s = 0; s < stations; ++s) {
        const QString d = tmp.path() + QString("/station%1").arg(s);
        files.push_back(beginStationFile(d));
        // A day of history at one line a minute, for the trend.
        QByteArray history;
        for (int i = 0; i < 1440; ++i)
            history += lineFor(i * 60);
        appendBytes(files.back(), history);
        args << QString("st%1=%2").arg(s).arg(d);
    }
    Monitor loaded;
    if (!loaded.start(args)) {
        std::printf("kelvario-monitor did not start for the load: %s\n", loaded.err().constData());
        return 0;
    }
    const qint64 pid = loaded.process().processId();
    Pages pages;
    pages.open(clients, loaded.port(), "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    wait(2000);
    const int open = pages.connected();

    const int idleSeconds = std::max(5, seconds / 6);
    double c0 = cpuSeconds(pid);
    QElapsedTimer clock;
    clock.start();
    wait(idleSeconds * 1000);
    const double idleShare = (cpuSeconds(pid) - c0) / (double(clock.elapsed()) / 1000);

    int next = 0;
    long appended = 0;
    QTimer tick;
    // The stations' lines spread over each second, as separate stations would.
    tick.setInterval(1000 / stations);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        appendBytes(files[std::size_t(next % stations)], lineFor(90000 + next / stations));
        ++next;
        ++appended;
    });
    const long beforeMqtt = sub.count();
    c0 = cpuSeconds(pid);
    clock.restart();
    pages.counting = true;
    tick.start();
    wait(seconds * 1000);
    tick.stop();
    pages.counting = false;
    const double share = (cpuSeconds(pid) - c0) / (double(clock.elapsed()) / 1000);
    wait(500);
    long received = 0;
    for (long n : pages.events)
        received += n;
    const long fewest = pages.events.empty() ? 0 : *std::min_element(pages.events.begin(), pages.events.end());
    const long rss = statusKb(pid, "VmRSS"), hwm = statusKb(pid, "VmHWM");
    pages.sockets.clear();
    loaded.stop();
    // The floor, with the monitor gone: the same rounds of the same bytes to as many pages.
    const long rounds = pages.rounds, frameBytes = pages.rounds ? pages.bytes / pages.rounds : 0;
    const double floorShare = bareSenderShare(open, rounds, frameBytes, seconds);
    const double ratio = share / std::max(floorShare, 1e-6);
    std::printf("load: %d stations at 1 line/s, %d page clients (%d connected), MQTT on, %d s\n", stations, clients,
                open, seconds);
    std::printf("  lines appended %ld, events received by the clients %ld (expected %ld, fewest by one client %ld), "
                "MQTT messages %ld\n",
                appended, received, appended * open, fewest, sub.count() - beforeMqtt);
    std::printf("  processor: monitor %.2f %% of one core, floor (a bare sender: %ld rounds of %ld bytes to %d "
                "connections) %.2f %%, ratio %.2f, goal <= 1.3: %s (the same set-up idle: %.2f %%)\n",
                share * 100, rounds, frameBytes, open, floorShare * 100, ratio, ratio <= 1.3 ? "met" : "NOT MET",
                idleShare * 100);
    std::printf("  memory: VmRSS %.1f MB, peak VmHWM %.1f MB, goal <= 200 MB: %s\n", double(rss) / 1024,
                double(hwm) / 1024, hwm > 0 && hwm <= 200 * 1024 ? "met" : "NOT MET");
    broker.stop();
    return 0;
}
