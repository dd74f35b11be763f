// The chaos soak: the whole chain from the unit to the lab's history, a fault every
// half minute at every hop, and the account of every line.
//
// The real station (chaos_station, the main window driven as an operator drives it)
// measures every second against kx350-sim (two WS72 modules, each sending every 5 s,
// so that an hour's editor stays within its 9999 lines) and ncdt-sim, writing
// every line to its measurement file; kelvario-monitor follows the measurement folder
// and publishes to a real mosquitto on a free loopback port; a lab monitor (--lab)
// stores what it hears in its SQLite history; a subscriber of the bench's own, with a
// persistent session, takes every record. One fault starts every --fault-every seconds,
// the eleven kinds in turn:
//
//   unit silent             the unit answers nothing for 10 s
//   unit garbage            half the reply bytes garbled (NUL bytes among them) for 8 s
//   unit flood              10 000 bytes without a line end for a reply
//   unit unplugged          the plug pulled in the middle of a reply, back 2 s later
//   page error              the sensor page shows its error for 10 s
//   page server stopped     the page's server stopped for 10 s, started again
//   page never loads        the page loaded again, never finishing for 10 s
//   disk full               the measurement folder's disk full for 20 s (a tmpfs
//                           mounted by the bench; skipped with a message when not root)
//   monitor killed          the monitor killed (SIGKILL) and started again
//   broker stopped          the broker stopped for 20 s, started again
//   lab monitor killed      the lab monitor killed (SIGKILL) and started again
//
// (A fault lasts at most --fault-every less 3 s.) At the end the series is stopped, the
// window closed, and once the monitor and the lab have caught up (at most a minute) the
// bench prints one table, the goals beside the figures:
//
//   the series' measurements, the lines in the editor and in the measurement file; cut
//   lines, lines never written, lines written twice; the records the monitor published
//   (distinct ids) against the lines of the file, those out of order, the repeats QoS 1
//   allows; the records in the lab's history against the lines of the file; the
//   window's longest stall; resident memory and open descriptors of the station and
//   both monitors at the start (when the first fault begins) and at the end; and for
//   each fault kind the time from its end to the first fresh measurement line at the
//   hop it hit: for the unit a line with a new reply of the unit, for the page one with
//   a new distance, for the disk a line in the file, for the monitor and the broker a
//   record of a line written after the end heard by the subscriber, for the lab one
//   stored in its history.
#include "ChaosBench.h"

namespace chaos {

void Bench::send(const QByteArray& command)
{
    if (driver && driver->running())
        driver->process().write(command + '\n');
}

void Bench::control(const QString& fifo, const QByteArray& line)
{
    // Opened for each line: the simulator holds its own writer, so this never blocks.
    const int fd = ::open(path(fifo).toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "bench_chaos: %s: %s\n", qPrintable(fifo), std::strerror(errno));
        return;
    }
    const QByteArray bytes = line + '\n';
    [[maybe_unused]] const auto n = ::write(fd, bytes.constData(), size_t(bytes.size()));
    ::close(fd);
}

bool Bench::startBroker()
{
    broker = std::make_unique<Proc>(logPath(QStringLiteral("mosquitto")));
    if (!brokerPort) {
        brokerPort = monitortest::freePort();
        QFile f(path(QStringLiteral("mosquitto.conf")));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // Persistent, so that the subscriber's session and what waits for it outlive the
        // broker's stop.
        f.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence true\n"
                               "persistence_location %2/\n")
                    .arg(brokerPort)
                    .arg(path(QStringLiteral("broker")))
                    .toUtf8());
        // Started as root, it would read and write the bench's files as "mosquitto".
        if (::getuid() == 0)
            f.write("user root\n");
    }
    if (!broker->start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), path(QStringLiteral("mosquitto.conf"))}))
        return false;
    return runUntil([&] { return listening(brokerPort) || !broker->running(); }, 10000) && broker->running();
}

bool Bench::startPage()
{
    page = std::make_unique<Proc>(logPath(QStringLiteral("ncdt-sim")));
    QStringList args = {QStringLiteral("--control"), path(pageControl)};
    if (pagePort)
        args << QStringLiteral("--port") << QString::number(pagePort);
    if (!page->start(program(NCDT_SIM), args))
        return false;
    const QString address = page->firstLine(10000);
    if (address.isEmpty())
        return false;
    pageAddress = address;
    pagePort = QUrl(address).port();
    return true;
}

bool Bench::startMonitor()
{
    monitor = std::make_unique<Proc>(logPath(QStringLiteral("monitor")));
    if (!monitor->start(program(KELVARIO_MONITOR_EXE),
                        {QStringLiteral("--name"), station, QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                         QStringLiteral("--mqtt"), QStringLiteral("127.0.0.1:%1").arg(brokerPort),
                         QStringLiteral("--state"), path(QStringLiteral("monitor-state")), measurementDir}))
        return false;
    return monitor->firstLine(15000).contains(QLatin1String("serving"));
}

bool Bench::startLab()
{
    lab = std::make_unique<Proc>(logPath(QStringLiteral("lab")));
    if (!lab->start(program(KELVARIO_MONITOR_EXE),
                    {QStringLiteral("--lab"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                     QStringLiteral("--mqtt"), QStringLiteral("127.0.0.1:%1").arg(brokerPort), QStringLiteral("--state"),
                     path(QStringLiteral("lab-state")), QStringLiteral("--history"),
                     path(QStringLiteral("lab-state/history.sqlite"))}))
        return false;
    return lab->firstLine(15000).contains(QLatin1String("serving"));
}

// The station measures every second, polls the unit, reads the page, writes every line
// to the file with the local time of day and the set point beside the values.
bool Bench::writeSettings()
{
    settings::ProgramSettings s;
    settings::applyDefaults(s, startDir.toStdString(), pageAddress.toStdString());
    s.portName = unitLink.toStdString();
    s.measurementDirectory = measurementDir.toStdString();
    s.measurementFileName = fileName.toStdString();
    s.intervalSeconds = 1;
    s.pollController = true;
    s.readDistance = true;
    s.sensorAddress = pageAddress.toStdString();
    s.everyNth = 1;
    s.editorLineLimit = 9999;
    s.timeFormat = 2; // hh:mm:ss
    s.appendSetPoint = true;
    s.height = 700;
    return text::writeLines((QDir(startDir).filePath(QString::fromLatin1(settings::programFileName))).toStdString(),
                            settings::composeProgramSettings(s));
}

void Bench::onDriverLine(const QString& report)
{
    if (report.startsWith(QLatin1String("line "))) {
        lines.push_back({nowMs(), report.mid(5, 1) == QLatin1String("1"), report.mid(7)});
    } else if (report.startsWith(QLatin1String("stall "))) {
        const QStringList parts = report.split(QLatin1Char(' '));
        const double ms = parts.value(1).toDouble();
        // The start-up and the close are no part of the series.
        if (seriesRunning && !stopped && ms > longestStall) {
            longestStall = ms;
            longestStallBusy = parts.value(2).toDouble();
            longestStallFault = faults.empty() ? -1 : faults.back().kind;
        }
    } else if (report.startsWith(QLatin1String("slow "))) {
        if (seriesRunning && !stopped)
            slowEvents.push_back({report.mid(5).section(QLatin1Char(' '), 0, 0).toDouble(),
                                  QStringLiteral("%1 s  %2 (%3)")
                                      .arg(double(nowMs() - seriesStart) / 1000, 0, 'f', 0)
                                      .arg(report.mid(5))
                                      .arg(QLatin1String(faults.empty() ? "before the first fault" : kindName(faults.back().kind)))});
    } else if (report.startsWith(QLatin1String("memo "))) {
        memo.push_back(report.mid(5));
    } else if (report == QLatin1String("series")) {
        seriesRunning = true;
    } else if (report == QLatin1String("stopped")) {
        stopped = true;
    } else if (report == QLatin1String("closed")) {
        closed = true;
    } else if (report.startsWith(QLatin1String("panel "))) {
        panel.push_back(QStringLiteral("%1 s  %2").arg(double(nowMs() - seriesStart) / 1000, 0, 'f', 1).arg(report.mid(6)));
    } else if (report.startsWith(QLatin1String("question sensorRetryBox"))) {
        retryAsked = true;
        // Asked after the page is back: tried again at once.
        if (!faults.empty() && faults.back().kind == pageNeverLoads && faults.back().end >= 0)
            send("retry yes");
    } else if (report.startsWith(QLatin1String("error "))) {
        errors.push_back(report);
    }
}

void Bench::checkRecoveries()
{
    for (Fault& f : faults) {
        if (f.end < 0 || f.recovered >= 0)
            continue;
        switch (f.kind) {
        case unitSilent: case unitGarbage: case unitFlood: case unitUnplug:
            for (const Line& l : lines)
                if (l.at >= f.end && l.freshUnit) {
                    f.recovered = l.at;
                    break;
                }
            break;
        case pageError: case pageServerStopped: case pageNeverLoads:
            for (size_t i = 1; i < lines.size(); ++i) {
                const QString d = lastField(lines[i].text);
                if (lines[i].at >= f.end && isNumber(d) && d != lastField(lines[i - 1].text)) {
                    f.recovered = lines[i].at;
                    break;
                }
            }
            break;
        case diskFull:
            if (fileSize(QDir(measurementDir).filePath(fileName)) > f.fileSizeAtEnd)
                f.recovered = nowMs();
            break;
        case monitorKilled: case brokerStopped:
            for (const Subscriber::Message& m : subscriber->messages())
                if (m.at >= f.end && offsetOf(m.id) >= f.fileSizeAtEnd) {
                    f.recovered = m.at;
                    break;
                }
            break;
        case labKilled:
            for (const QString& id : history->ids())
                if (offsetOf(id) >= f.fileSizeAtEnd) {
                    f.recovered = nowMs();
                    break;
                }
            break;
        }
    }
}

void Bench::tick()
{
    const qint64 now = nowMs();
    while (!due.empty() && due.front().first <= now) {
        auto action = std::move(due.front().second);
        due.pop_front();
        action();
    }
    std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (seriesRunning && !faultRunning && now >= nextFaultAt && now - seriesStart < qint64(minutes) * 60000) {
        if (!startFiguresTaken) {
            stationStart = figuresOf(driver->pid());
            monitorStart = figuresOf(monitor->pid());
            labStart = figuresOf(lab->pid());
            listFigures(QStringLiteral("start"));
            startFiguresTaken = true;
        }
        startFault(nextKind);
        nextKind = (nextKind + 1) % kindCount;
        nextFaultAt += faultEverySeconds * 1000;
    }
}

int Bench::run()
{
    sinceStart.start();
    for (const char* dir : {"logs", "start", "pomiary", "broker", "monitor-state", "lab-state"})
        QDir().mkpath(path(QString::fromLatin1(dir)));
    startDir = path(QStringLiteral("start"));
    measurementDir = path(QStringLiteral("pomiary"));
    smallDisk = mountSmallDisk();
    if (!smallDisk && ::geteuid() != 0)
        std::printf("not root: the disk-full fault is skipped (it needs a small tmpfs of its own)\n");
    // The small disk goes at the end; what the station wrote on it is kept beside it.
    struct Unmount {
        bool on;
        QString dir;
        ~Unmount()
        {
            if (!on)
                return;
            const QString kept = dir + QStringLiteral("-kept");
            QDir().mkpath(kept);
            for (const QString& name : QDir(dir).entryList(QDir::Files))
                if (name != QLatin1String("filler.bin"))
                    QFile::copy(QDir(dir).filePath(name), QDir(kept).filePath(name));
            ::umount2(dir.toLocal8Bit().constData(), MNT_DETACH);
        }
    } unmount{smallDisk, measurementDir};

    if (!startBroker()) {
        std::printf("mosquitto did not start\n");
        return 1;
    }
    unit = std::make_unique<Proc>(logPath(QStringLiteral("kx350-sim")));
    unitLink = path(QStringLiteral("kx350"));
    if (!unit->start(program(KX350_SIM),
                     {QStringLiteral("--link"), unitLink,
                      QStringLiteral("--modules"), QStringLiteral("2"), QStringLiteral("--module-interval"),
                      QStringLiteral("5"), QStringLiteral("--seed"), QString::number(seed), QStringLiteral("--state"),
                      path(QStringLiteral("kx350.state")), QStringLiteral("--control"),
                      path(unitControl)})
        || unit->firstLine(10000).isEmpty()) {
        std::printf("kx350-sim did not start\n");
        return 1;
    }
    unit->onError = [this](const QString& line) {
        // The flood's and the plug's end, as the unit tells them.
        const bool floodOver = line.contains(QLatin1String("flood over"));
        const bool relinked = line.contains(QLatin1String(" linked at "));
        for (Fault& f : faults)
            if (f.end < 0 && ((floodOver && f.kind == unitFlood) || (relinked && f.kind == unitUnplug)))
                endFault(f);
    };
    if (!startPage()) {
        std::printf("ncdt-sim did not start\n");
        return 1;
    }
    if (!startLab() || !startMonitor()) {
        std::printf("kelvario-monitor did not start\n");
        return 1;
    }
    history = std::make_unique<History>(path(QStringLiteral("lab-state/history.sqlite")));
    subscriber = std::make_unique<Subscriber>(brokerPort, "kelvario/" + station.toStdString() + "/#");
    if (!writeSettings()) {
        std::printf("the settings could not be written\n");
        return 1;
    }

    driver = std::make_unique<Proc>(logPath(QStringLiteral("station")));
    reports = std::fopen(logPath(QStringLiteral("station-reports")).toLocal8Bit().constData(), "we");
    QObject::connect(&driver->process(), &QProcess::readyReadStandardOutput, [this] {
        driverOut += driver->process().readAllStandardOutput();
        for (qsizetype end; (end = driverOut.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(driverOut.left(end));
            driverOut.remove(0, end + 1);
            if (reports) {
                std::fprintf(reports, "%9.3f %s\n", double(nowMs()) / 1000, line.toUtf8().constData());
                std::fflush(reports);
            }
            onDriverLine(line);
        }
    });
    if (!driver->start(program(CHAOS_STATION), {startDir})) {
        std::printf("the station did not start\n");
        return 1;
    }
    runUntil([&] { return seriesRunning || !driver->running() || interrupted; }, 120000);
    if (!seriesRunning) {
        std::printf("the station did not start its series (see %s)\n", qPrintable(logPath(QStringLiteral("station"))));
        return 1;
    }
    seriesStart = nowMs();
    nextFaultAt = seriesStart + faultEverySeconds * 1000;
    std::printf("series running; a fault every %d s for %d min (work folder %s)\n", faultEverySeconds, minutes,
                qPrintable(work));
    std::fflush(stdout);

    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { tick(); });
    ticker.start(20);
    QTimer recoveries;
    QObject::connect(&recoveries, &QTimer::timeout, [&] { checkRecoveries(); });
    recoveries.start(250);

    runUntil([&] { return interrupted || !driver->running() || nowMs() - seriesStart >= qint64(minutes) * 60000; },
             minutes * 60000 + 60000);
    // A fault still under way is ended first, and the series runs on until the station
    // has got over each (at most a minute): a fresh line after every fault.
    runUntil([&] { return !faultRunning || interrupted; }, 40000);
    runUntil([&] {
        checkRecoveries();
        return interrupted || std::all_of(faults.begin(), faults.end(), [](const Fault& f) {
                   return f.kind >= monitorKilled || f.recovered >= 0;
               });
    }, 60000);
    stationEnd = figuresOf(driver->pid());
    monitorEnd = figuresOf(monitor->pid());
    labEnd = figuresOf(lab->pid());
    listFigures(QStringLiteral("end"));
    send("stop");
    runUntil([&] { return stopped || !driver->running(); }, 60000);
    send("close");
    runUntil([&] { return closed || !driver->running(); }, 60000);
    driver->stop();
    // The monitor and the lab catch up with the file; the fresh lines after the last
    // faults come meanwhile.
    const QString file = QDir(measurementDir).filePath(fileName);
    runUntil([&] {
        checkRecoveries();
        const qint64 size = fileSize(file);
        qint64 lastPublished = -1, lastStored = -1;
        for (const auto& m : subscriber->messages())
            lastPublished = std::max(lastPublished, offsetOf(m.id));
        for (const QString& id : history->ids())
            lastStored = std::max(lastStored, offsetOf(id));
        const bool caughtUp = lastPublished >= 0 && lastStored == lastPublished && size - lastPublished < 200;
        return interrupted || (caughtUp && std::all_of(faults.begin(), faults.end(), [](const Fault& f) {
                                   return f.recovered >= 0;
                               }));
    }, 60000);
    ticker.stop();
    recoveries.stop();
    return report();
}

} // namespace chaos

namespace {

using namespace chaos;

void onSignal(int)
{
    interrupted = 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Made before the bench, so gone after it: the processes still running at its end
    // are stopped with their log folder still there.
    QTemporaryDir temporary;
    Bench bench;
    bool seedGiven = false;
    QString keep;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--minutes" && hasValue)
            bench.minutes = std::max(1, std::atoi(argv[++i]));
        else if (a == "--fault-every" && hasValue)
            bench.faultEverySeconds = std::max(10, std::atoi(argv[++i]));
        else if (a == "--seed" && hasValue) {
            bench.seed = unsigned(std::strtoul(argv[++i], nullptr, 10));
            seedGiven = true;
        } else if (a == "--work" && hasValue)
            keep = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--programs" && hasValue)
            programsDir = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--check")
            bench.check = true;
        else {
            std::fprintf(stderr, "usage: bench_chaos [--minutes N] [--fault-every S] [--seed N] [--work DIR] [--programs DIR] "
                         "[--check]\n");
            return 2;
        }
    }
    if (!seedGiven)
        bench.seed = std::random_device{}() % 100000;
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);

    if (keep.isEmpty()) {
        if (!temporary.isValid())
            return 1;
        bench.work = temporary.path();
    } else {
        // The monitors' state and the lab's history of an earlier run there would be
        // counted in this one (as records of lines this run never wrote).
        if (!QDir(keep).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            std::fprintf(stderr, "bench_chaos: the work folder %s is not empty; an earlier run's state there "
                         "would be counted in this one: name a new or empty folder\n", qPrintable(keep));
            return 2;
        }
        QDir().mkpath(keep);
        bench.work = QDir(keep).absolutePath();
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    return bench.run();
}
