// The chaos soak's faults: each kind started, ended after its time or by an event, and
// the processes it stopped started again.
#include "ChaosBench.h"

namespace chaos {

// Puts the chain under one fault at a time and takes the fault back. startFault records it and
// acts at once; the undoing is queued in due through endAfter, which switchFor uses for the
// simulators' switches and restartAfter for stopped processes, and tick carries it out when its
// time comes. endFault then stamps the end and lets the next fault begin. The flood and unplug
// kinds queue nothing and end on the unit's own messages. The disk fault needs its small tmpfs
// mounted over the measurement folder before the station writes there.
bool Bench::mountSmallDisk()
{
    if (::geteuid() != 0)
        return false;
    if (::mount("tmpfs", measurementDir.toLocal8Bit().constData(), "tmpfs", 0, "size=16m") != 0) {
        std::printf("disk full: mount: %s; that fault is skipped\n", std::strerror(errno));
        return false;
    }
    filler = QDir(measurementDir).filePath(QStringLiteral("filler.bin"));
    return true;
}

void Bench::fillDisk()
{
    const int fd = ::open(filler.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    static const std::string block(65536, 'x');
    // A short or failed write halves the size, from 65536 down to 1, so the last free bytes go
    // too; whole blocks alone could leave room for a measurement line.
    for (size_t size = block.size(); size > 0; size /= 2)
        while (::write(fd, block.data(), size) == ssize_t(size)) {
        }
    ::close(fd);
}

void Bench::freeDisk()
{
    ::unlink(filler.toLocal8Bit().constData());
}

void Bench::startFault(int kind)
{
    faults.push_back({kind, nowMs()});
    const size_t index = faults.size() - 1;
    // With a fault every 10 s the cap is 7000 ms, so a longer fault is cut to 7 s; with one every
    // 30 s it is 27000 ms.
    const int lasts = std::min(nominalMs(kind), faultEverySeconds * 1000 - 3000);
    faultRunning = true;
    std::printf("%8.1f s  %s\n", double(nowMs() - seriesStart) / 1000, kindName(kind));
    std::fflush(stdout);
    switch (kind) {
    case unitSilent:
        switchFor(lasts, index, unitControl, "silent on", "silent off");
        break;
    case unitGarbage:
        switchFor(lasts, index, unitControl, "garbage 0.5", "garbage 0");
        break;
    case unitFlood:
        // Over when the simulator says so (its standard error).
        control(unitControl, "flood");
        break;
    case unitUnplug:
        // Over when the line is linked again.
        control(unitControl, "unplug 2000");
        break;
    case pageError:
        switchFor(lasts, index, pageControl, "error on", "error off");
        break;
    case pageServerStopped:
        page->stop();
        restartAfter(lasts, index, [this] { return startPage(); }, "ncdt-sim");
        break;
    case pageNeverLoads:
        control(pageControl, "never-load on");
        // Cleared before the command goes out, so that the undo answers only a question raised
        // since this fault began.
        retryAsked = false;
        send("sensor");
        endAfter(lasts, index, [this] {
            control(pageControl, "never-load off");
            // The question to try again: Yes, and the page loads. Asked later, it is
            // answered as it comes.
            if (retryAsked)
                send("retry yes");
        });
        break;
    case diskFull:
        if (!smallDisk) {
            // Ended on the spot, or faultRunning would hold back the kinds after it.
            faults.back().skipped = true;
            std::printf("           skipped: not root, no small disk to fill\n");
            endFault(faults.back());
            break;
        }
        fillDisk();
        endAfter(lasts, index, [this] { freeDisk(); });
        break;
    case monitorKilled:
        // Started again after a while, as a service manager does: lines come meanwhile.
        monitor->stop(SIGKILL);
        restartAfter(restartMs, index, [this] { return startMonitor(); }, "the monitor");
        break;
    case brokerStopped:
        broker->stop();
        restartAfter(lasts, index, [this] { return startBroker(); }, "mosquitto");
        break;
    case labKilled:
        lab->stop(SIGKILL);
        restartAfter(restartMs, index, [this] { return startLab(); }, "the lab monitor");
        break;
    }
}

void Bench::endAfter(qint64 ms, size_t index, std::function<void()> undo)
{
    // The index is kept, not a reference, as a later push_back may move the faults. The undo runs
    // before endFault, so the time a process takes to start is not counted as recovery.
    due.emplace_back(nowMs() + ms, [this, index, undo = std::move(undo)] {
        undo();
        endFault(faults[index]);
    });
}

void Bench::switchFor(qint64 ms, size_t index, const QString& fifo, const QByteArray& on, const QByteArray& off)
{
    control(fifo, on);
    endAfter(ms, index, [this, fifo, off] { control(fifo, off); });
}

void Bench::restartAfter(qint64 ms, size_t index, std::function<bool()> start, const char* what)
{
    // The text is kept as a bare pointer, so callers must pass a literal. A failed start still
    // ends the fault, but its entry in errors fails a --check run.
    endAfter(ms, index, [this, start = std::move(start), what] {
        if (!start())
            errors.push_back(QStringLiteral("%1 did not start again").arg(QLatin1String(what)));
    });
}

void Bench::endFault(Fault& f)
{
    if (f.end >= 0)
        return;
    f.end = nowMs();
    // checkRecoveries compares record offsets with this: at 5000 bytes, a record at 4950 is old
    // and one at 5000 shows recovery.
    f.fileSizeAtEnd = fileSize(QDir(measurementDir).filePath(fileName));
    faultRunning = false;
    // The planned time stands unless the fault ended too close to it; then the next waits settleMs
    // from the end.
    nextFaultAt = std::max(nextFaultAt, f.end + settleMs);
    if (f.skipped)
        f.recovered = f.end;
}

} // namespace chaos
