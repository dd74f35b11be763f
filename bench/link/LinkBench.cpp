// Three measures of the controller link through the real port layer and a
// pseudo-terminal peer playing the unit:
//  (a) a poll exchange against a peer paced at 4800 baud, as a ratio to the floor of the
//      same run: each command byte's line time plus the 1 ms pause the unit needs after
//      it, the peer's measured turnaround, and each reply byte's line time (10 bits a
//      byte, 8N1). Target <= 1.10.
//  (b) the same for a command that is only written (a regulation block). Target <= 1.10.
//  (c) the longest stall of the UI event loop (a 1 ms probe timer) while 50 exchanges
//      run. Target <= 20 ms.
// A pseudo-terminal drains at once; for (a) and (b) the port layer's drain waits as long
// as a UART at 4800 baud takes to shift the byte out, so the link runs at the pace of a
// real adapter. Prints the figures; never fails.
#include "PtyPeer.h"
#include "controller/ControllerLink.h"
#include "link/QtSerialPortLayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using ptypeer::PtyPeer;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int baud = 4800;
constexpr auto turnaround = std::chrono::milliseconds(5);
const std::string reply = " 12:30:05 22.4 23.1 21.7 20.9 < Err0 Tk 21.5 CTRL 255 Tn 300.0 >\r";
const double byteMs = 10.0 * 1000.0 / baud;
constexpr double pauseMs = 1.0;

// The station's port layer, with a drain that lasts until the byte would have left a
// 4800 baud line, as on a real adapter.
class LinePacedPort : public QtSerialPortLayer {
public:
    WriteOutcome writeByte(char byte, int timeoutMs) override
    {
        const auto outcome = QtSerialPortLayer::writeByte(byte, timeoutMs);
        if (outcome == WriteOutcome::Written)
            lineFree_ = std::max(Clock::now(), lineFree_) + PtyPeer::byteTime(baud);
        return outcome;
    }
    WriteOutcome drain(int timeoutMs) override
    {
        const auto outcome = QtSerialPortLayer::drain(timeoutMs);
        std::this_thread::sleep_until(lineFree_);
        if (outcome == WriteOutcome::Written)
            byteLeftAt(lineFree_);
        return outcome;
    }

private:
    Clock::time_point lineFree_{};
};

struct PeerRecord {
    size_t bytesIn = 0;  // bytes the station sent
    size_t bytesOut = 0; // bytes of the reply
    double turnaroundMs = 0;
    Clock::time_point replyEnd; // the last reply byte has left
};

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return done();
}

void pacedPoll(int exchanges)
{
    PtyPeer peer;
    std::mutex m;
    std::vector<PeerRecord> records;
    peer.run([&](PtyPeer& p) {
        for (int i = 0; i < exchanges; ++i) {
            const std::string cmd = p.readUntil('&', 10000, baud); // returns when the line is done
            if (cmd.empty())
                return;
            const auto commandDone = Clock::now();
            std::this_thread::sleep_for(turnaround);
            const auto firstByte = Clock::now();
            p.write(reply, baud);
            const auto replyEnd = Clock::now();
            std::lock_guard lock(m);
            records.push_back({cmd.size(), reply.size(),
                               std::chrono::duration<double, std::milli>(firstByte - commandDone).count(),
                               replyEnd});
        }
    });

    ReplyFields fields;
    ControllerLink link(fields, std::make_unique<LinePacedPort>());
    link.setPortName(peer.devicePath());
    int finished = 0;
    QObject::connect(&link, &ControllerLink::exchangeFinished, [&] { ++finished; });
    std::vector<double> took;
    std::vector<Clock::time_point> ends;
    for (int i = 0; i < exchanges; ++i) {
        const auto start = Clock::now();
        link.pollController();
        if (!waitFor([&] { return finished > i; }, 10000)) {
            std::printf("poll %d did not finish\n", i);
            return;
        }
        ends.push_back(Clock::now());
        took.push_back(std::chrono::duration<double, std::milli>(ends.back() - start).count());
    }
    peer.join();
    if (fields.systemTime != "12:30:05" || records.size() != took.size()) {
        std::printf("poll exchange: unexpected reply (%s)\n", fields.systemTime.c_str());
        return;
    }
    double sumTook = 0, sumFloor = 0, worst = 0, sumTail = 0;
    for (size_t i = 0; i < took.size(); ++i) {
        sumTail += std::chrono::duration<double, std::milli>(ends[i] - records[i].replyEnd).count();
        const double floor = records[i].bytesIn * (byteMs + pauseMs) + records[i].turnaroundMs
            + records[i].bytesOut * byteMs;
        sumTook += took[i];
        sumFloor += floor;
        worst = std::max(worst, took[i] / floor);
    }
    std::printf("poll exchange at %d baud, %d exchanges: mean %.1f ms, floor %.1f ms "
                "(%zu bytes out at line time + 1 ms, turnaround %.1f ms, %zu bytes in)\n",
                baud, exchanges, sumTook / took.size(), sumFloor / took.size(), records[0].bytesIn,
                records[0].turnaroundMs, records[0].bytesOut);
    std::printf("  of which after the last reply byte (the 10 ms end-of-chunk gap, close, hand-over): %.1f ms\n",
                sumTail / took.size());
    std::printf("poll exchange ratio to floor: %.3f (worst %.3f), target <= 1.10\n", sumTook / sumFloor, worst);
    std::printf("  (%.3f with the read's 10 ms end-of-reply gap counted in the floor)\n",
                sumTook / (sumFloor + 10.0 * took.size()));
}

// A regulation block, only written: from the request to the end of the exchange (the
// port closed again) against the pacing of its bytes.
void pacedCommand(int exchanges)
{
    std::string block;
    for (const char* line : {"S_P 10.0", "S_I 0.010", "S_D 0.0", "S_d 20.0", "S_u 1000.0", "S_X 350.0"})
        block += std::string(line) + "\r\n";
    block += "&\r\n";

    PtyPeer peer;
    const size_t total = block.size() * exchanges;
    peer.run([&](PtyPeer& p) {
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (p.received().size() < total && Clock::now() < until)
            p.readFor(50);
    });
    ReplyFields fields;
    ControllerLink link(fields, std::make_unique<LinePacedPort>());
    link.setPortName(peer.devicePath());
    int finished = 0;
    QObject::connect(&link, &ControllerLink::exchangeFinished, [&] { ++finished; });
    double sumTook = 0, worst = 0;
    const double floor = block.size() * (byteMs + pauseMs);
    for (int i = 0; i < exchanges; ++i) {
        const auto start = Clock::now();
        link.runTransaction(block);
        if (!waitFor([&] { return finished > i; }, 10000)) {
            std::printf("command %d did not finish\n", i);
            return;
        }
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        sumTook += took;
        worst = std::max(worst, took / floor);
    }
    peer.join();
    if (peer.received().size() != total) {
        std::printf("command: the peer got %zu bytes\n", peer.received().size());
        return;
    }
    std::printf("command of %zu bytes at %d baud, %d exchanges: mean %.1f ms, floor %.1f ms "
                "(each byte's line time + 1 ms)\n",
                block.size(), baud, exchanges, sumTook / exchanges, floor);
    std::printf("command ratio to floor: %.3f (worst %.3f), target <= 1.10\n", sumTook / exchanges / floor, worst);
}

void uiStall(int exchanges)
{
    PtyPeer peer;
    peer.run([&](PtyPeer& p) {
        for (int i = 0; i < exchanges; ++i) {
            const std::string cmd = p.readUntil('&', 10000);
            if (cmd.empty())
                return;
            if (cmd == "?DAT  &")
                p.write("WS72 3 21.5 22.0 3.6 0 60\r" + reply);
            else
                for (int k = 0; k < 40; ++k)
                    p.write("line " + std::to_string(k) + " of the configuration\r");
            if (cmd != "?DAT  &")
                p.write("\n\r");
        }
    });

    ReplyFields fields;
    ControllerLink link(fields);
    link.setPortName(peer.devicePath());
    int finished = 0, lines = 0;
    QObject::connect(&link, &ControllerLink::exchangeFinished, [&] { ++finished; });
    QObject::connect(&link, &ControllerLink::logLine, [&](const QString&) { ++lines; });

    QElapsedTimer sinceTick;
    qint64 longest = 0;
    long ticks = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (ticks++ > 0)
            longest = std::max(longest, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    probe.start();
    sinceTick.start();
    QElapsedTimer clock;
    clock.start();
    // Requests arrive the way the window makes them: a few at once, the rest as ticks.
    for (int i = 0; i < exchanges; ++i) {
        if (i % 2)
            link.runTransaction("?B_U &");
        else
            link.pollController();
        if (i % 5 == 4)
            waitFor([&] { return finished > i - 2; }, 10000);
    }
    const bool done = waitFor([&] { return finished >= exchanges; }, 60000);
    probe.stop();
    peer.join();
    std::printf("UI event loop during %d exchanges (%s, %d log lines, %.0f ms): %ld probe ticks, "
                "longest stall %.2f ms, target <= 20 ms\n",
                exchanges, done ? "all finished" : "NOT all finished", lines,
                static_cast<double>(clock.elapsed()), ticks, static_cast<double>(longest) / 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    pacedPoll(20);
    pacedCommand(10);
    uiStall(50);
    return 0;
}
