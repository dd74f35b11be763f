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
//
// Options:
//   --minutes N       how long the series runs (default 10)
//   --fault-every S   seconds between two faults' starts (default 30)
//   --seed N          the unit's noise and garbage (default: random; printed)
//   --work DIR        the working folder, kept (default: a temporary one, removed)
//   --programs DIR    kx350-sim, ncdt-sim, kelvario-monitor and chaos_station from DIR
//                     (a copy of the build's, so that a rebuild during a long run
//                     changes nothing under it); default: the build's own
//   --check           exit status 1 when a line is lost, cut or doubled on its way, a
//                     record is out of order or missing, or a fault is never got over
//                     (the 3-minute test); the stall and memory goals are only printed
// Unix only: pseudo-terminals, signals, mount.
#include "app/ProgramSettings.h"
#include "text/Cp1250.h"
#include "text/Number.h"
#include "text/TextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <mosquitto.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "../monitor/BenchProcess.h"
#include "monitor/MonitorProcess.h"
#include "support/EventLoopWait.h"

namespace {

constexpr double stallGoalMs = 20;
constexpr double growthGoal = 1.05;
// A killed monitor is started again this long after, as a service manager would.
constexpr int restartMs = 3000;
// The next fault waits at least this long after the one before is over.
constexpr int settleMs = 5000;
const QString station = QStringLiteral("chaos");
const QString fileName = QStringLiteral("pomiary.dan");
// The simulators' control FIFOs in the working folder.
const QString unitControl = QStringLiteral("kx350.control");
const QString pageControl = QStringLiteral("ncdt.control");

// The programs the bench starts: the build's, or those of --programs.
QString programsDir;
QString program(const char* built)
{
    return programsDir.isEmpty() ? QString::fromLocal8Bit(built)
                                 : QDir(programsDir).filePath(QFileInfo(QString::fromLocal8Bit(built)).fileName());
}

QElapsedTimer sinceStart;
qint64 nowMs()
{
    return sinceStart.elapsed();
}

// --- the processes

// Every descriptor of the bench closes on exec: a process started later (a monitor
// started again) must not hold the subscriber's socket, the history or a log file,
// which would show in its own count of open descriptors.
void keepDescriptorsHome()
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& name : fds.entryList(QDir::Files | QDir::System)) {
        const int fd = name.toInt();
        if (fd > 2)
            ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
}

// A process of the bench (started and stopped as the monitor's tests do), its standard
// error kept in a log file of its own (each line with the bench's time) and handed to
// `onError` line by line.
class Proc : public monitortest::Child {
public:
    explicit Proc(QString logPath) : log_(std::move(logPath))
    {
        QObject::connect(&process(), &QProcess::readyReadStandardError, [this] { drain(); });
    }
    ~Proc()
    {
        stop(SIGKILL);
        // The Child's QProcess goes after this part: what it still reads is not drained here.
        QObject::disconnect(&process(), &QProcess::readyReadStandardError, nullptr, nullptr);
    }
    bool start(const QString& program, const QStringList& args)
    {
        keepDescriptorsHome();
        return Child::start(program, args);
    }
    // Sends `signal` and waits for the end (SIGKILL after 5 s).
    void stop(int signal = SIGTERM)
    {
        if (!running())
            return;
        Child::stop(signal);
        drain();
    }
    qint64 pid() { return running() ? process().processId() : 0; }
    // The first line of standard output, waited for up to `ms`.
    QString firstLine(int ms)
    {
        runUntil([&] { return process().canReadLine() || !running(); }, ms);
        return QString::fromUtf8(process().readLine()).trimmed();
    }
    std::function<void(const QString&)> onError;

private:
    void drain()
    {
        pending_ += process().readAllStandardError();
        QFile f(log_);
        f.open(QIODevice::Append);
        for (qsizetype end; (end = pending_.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(pending_.left(end));
            pending_.remove(0, end + 1);
            f.write(QStringLiteral("%1 %2\n").arg(double(nowMs()) / 1000, 9, 'f', 3).arg(line).toUtf8());
            if (onError)
                onError(line);
        }
    }
    QString log_;
    QByteArray pending_;
};

bool listening(int port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(port));
    return s.waitForConnected(100);
}

long descriptors(qint64 pid)
{
    const QDir fd(QStringLiteral("/proc/%1/fd").arg(pid));
    return fd.exists() ? long(fd.entryList(QDir::Files | QDir::System).size()) : -1;
}

// --- the subscriber

// A client of the bench's own with a persistent session: what the broker holds for it
// while it is away, or while the broker itself is, arrives after. Keeps every
// measurement record's id with the time it came.
class Subscriber {
public:
    struct Message {
        qint64 at;
        QString id;
    };
    Subscriber(int port, const std::string& topic)
    {
        mosquitto_lib_init();
        mosq_ = mosquitto_new("kelvario-chaos-subscriber", false, this);
        topic_ = topic;
        mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
        mosquitto_connect_callback_set(mosq_, [](mosquitto* m, void* self, int rc) {
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, static_cast<Subscriber*>(self)->topic_.c_str(), 1);
        });
        mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* msg) {
            auto* s = static_cast<Subscriber*>(self);
            const QJsonObject o =
                QJsonDocument::fromJson(QByteArray(static_cast<const char*>(msg->payload), msg->payloadlen)).object();
            std::lock_guard lock(s->mutex_);
            if (std::strstr(msg->topic, "/measurement"))
                s->messages_.push_back({nowMs(), o.value(QStringLiteral("id")).toString()});
            else
                ++s->modules_;
        });
        mosquitto_connect(mosq_, "127.0.0.1", port, 10);
        mosquitto_loop_start(mosq_);
    }
    ~Subscriber()
    {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, true);
        mosquitto_destroy(mosq_);
    }
    std::vector<Message> messages() const
    {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    long modules() const
    {
        std::lock_guard lock(mutex_);
        return modules_;
    }

private:
    mosquitto* mosq_ = nullptr;
    std::string topic_;
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
    long modules_ = 0;
};

// The byte offset a record's id names (its last 12 digits), -1 for none.
qint64 offsetOf(const QString& id)
{
    bool ok = false;
    const qint64 v = id.right(12).toLongLong(&ok);
    return ok && id.size() > 13 ? v : -1;
}
QString identityOf(const QString& id)
{
    const QString plain = id.section(QLatin1Char('/'), -1);
    return plain.left(plain.size() - 13);
}

// --- the lab's history

class History {
public:
    explicit History(QString path) : path_(std::move(path)) {}
    ~History() { sqlite3_close(db_); }
    // The ids of the station's measurement records stored.
    std::vector<QString> ids()
    {
        std::vector<QString> out;
        if (!db_ && sqlite3_open_v2(path_.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
            return out;
        }
        sqlite3_busy_timeout(db_, 2000);
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(db_, "SELECT id FROM records WHERE station = ?1 AND kind = 'measurement'", -1, &q,
                               nullptr) != SQLITE_OK)
            return out;
        const QByteArray name = station.toUtf8();
        sqlite3_bind_text(q, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(q) == SQLITE_ROW)
            out.push_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, 0))));
        sqlite3_finalize(q);
        return out;
    }

private:
    QString path_;
    sqlite3* db_ = nullptr;
};

// --- the faults

enum Kind {
    unitSilent,
    unitGarbage,
    unitFlood,
    unitUnplug,
    pageError,
    pageServerStopped,
    pageNeverLoads,
    diskFull,
    monitorKilled,
    brokerStopped,
    labKilled,
    kindCount
};

const char* kindName(int k)
{
    static const char* const names[] = {"unit silent 10 s",      "unit garbage burst",     "unit flood",
                                        "unit plug pulled",      "page shows its error",   "page server stopped",
                                        "page never loads",      "disk full 20 s",         "monitor killed",
                                        "broker stopped 20 s",   "lab monitor killed"};
    return names[k];
}

// How long a fault lasts by itself, ms (those ended by an event say 0).
int nominalMs(int k)
{
    switch (k) {
    case unitSilent: case pageError: case pageServerStopped: case pageNeverLoads: return 10000;
    case unitGarbage: return 8000;
    case diskFull: case brokerStopped: return 20000;
    default: return 0;
    }
}

struct Fault {
    int kind = 0;
    qint64 start = 0;
    qint64 end = -1;       // when it was over
    qint64 recovered = -1; // the first fresh line after the end
    qint64 fileSizeAtEnd = 0;
    bool skipped = false;
};

struct Line {
    qint64 at;
    bool freshUnit;
    QString text;
};

QString lastField(const QString& line)
{
    return line.section(QLatin1Char(' '), -1, -1, QString::SectionSkipEmpty);
}

bool isNumber(const QString& s)
{
    bool ok = false;
    s.toDouble(&ok);
    return ok;
}

qint64 fileSize(const QString& path)
{
    struct stat st{};
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? qint64(st.st_size) : 0;
}

struct Figures {
    long rssKb = -1, fds = -1;
};
Figures figuresOf(qint64 pid)
{
    return pid > 0 ? Figures{statusKb(pid, "VmRSS"), descriptors(pid)} : Figures{};
}

// What each open descriptor of `pid` is, into `file`: where the count grows, the two
// lists say why.
void listDescriptors(qint64 pid, const QString& file)
{
    QFile out(file);
    if (pid <= 0 || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    const QDir fd(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo& e : fd.entryInfoList(QDir::Files | QDir::System))
        out.write(QStringLiteral("%1 %2\n").arg(e.fileName(), e.symLinkTarget()).toUtf8());
}

volatile std::sig_atomic_t interrupted = 0;

class Bench {
public:
    // The processes end before what their handlers use.
    ~Bench()
    {
        if (unit)
            unit->onError = nullptr;
        if (driver)
            QObject::disconnect(&driver->process(), &QProcess::readyReadStandardOutput, nullptr, nullptr);
        for (auto* p : {&driver, &lab, &monitor, &page, &unit})
            p->reset();
        subscriber.reset();
        broker.reset();
        if (reports)
            std::fclose(reports);
    }
    int minutes = 10;
    int faultEverySeconds = 30;
    unsigned seed = 0;
    bool check = false;
    QString work;

    int run();

private:
    QString path(const QString& name) const { return QDir(work).filePath(name); }
    QString logPath(const QString& name) const { return path(QStringLiteral("logs/%1.log").arg(name)); }
    bool startBroker();
    bool startPage();
    bool startMonitor();
    bool startLab();
    bool writeSettings();
    bool mountSmallDisk();
    void fillDisk();
    void freeDisk();
    void tick();
    void startFault(int kind);
    // After `ms`, `undo` runs and the fault `index` is over.
    void endAfter(qint64 ms, size_t index, std::function<void()> undo);
    // A simulator's switch: `on` now, `off` after `ms`, and the fault `index` is over.
    void switchFor(qint64 ms, size_t index, const QString& fifo, const QByteArray& on, const QByteArray& off);
    // After `ms`, `start` brings `what` back (an error when it cannot) and the fault is over.
    void restartAfter(qint64 ms, size_t index, std::function<bool()> start, const char* what);
    void endFault(Fault& f);
    void onDriverLine(const QString& report);
    void checkRecoveries();
    void listFigures(const QString& when)
    {
        listDescriptors(driver->pid(), logPath(QStringLiteral("station-fds-") + when));
        listDescriptors(monitor->pid(), logPath(QStringLiteral("monitor-fds-") + when));
        listDescriptors(lab->pid(), logPath(QStringLiteral("lab-fds-") + when));
    }
    void send(const QByteArray& command);
    void control(const QString& fifo, const QByteArray& line);
    int report();

    std::unique_ptr<Proc> broker, unit, page, monitor, lab, driver;
    QByteArray driverOut;
    std::FILE* reports = nullptr; // the station's reports with their times
    std::unique_ptr<Subscriber> subscriber;
    std::unique_ptr<History> history;
    int brokerPort = 0, pagePort = 0;
    QString pageAddress, unitLink, measurementDir, startDir;
    bool smallDisk = false;
    QString filler;

    std::vector<Line> lines;
    std::vector<QString> memo;
    bool seriesRunning = false, stopped = false, closed = false;
    std::vector<QString> errors;    // what the station said went wrong
    std::vector<QString> panel;     // the message panel's texts, in order
    std::vector<std::pair<double, QString>> slowEvents; // events that held the window 30 ms or more
    double longestStall = 0, longestStallBusy = 0;
    int longestStallFault = -1;     // the fault running when it came, -1 for none
    qint64 seriesStart = -1;
    bool retryAsked = false;

    std::vector<Fault> faults;
    int nextKind = 0;
    qint64 nextFaultAt = 0;
    std::deque<std::pair<qint64, std::function<void()>>> due; // actions at their time
    bool faultRunning = false;

    Figures stationStart, stationEnd, monitorStart, monitorEnd, labStart, labEnd;
    bool startFiguresTaken = false;
};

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
    f.fileSizeAtEnd = fileSize(QDir(measurementDir).filePath(fileName));
    faultRunning = false;
    nextFaultAt = std::max(nextFaultAt, f.end + settleMs);
    if (f.skipped)
        f.recovered = f.end;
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

QString ratioText(const Figures& a, const Figures& b, long Figures::*field, const char* unit)
{
    if (a.*field <= 0 || b.*field <= 0)
        return QStringLiteral("n/a");
    return QStringLiteral("%1 -> %2 %3 (%4x)")
        .arg(a.*field)
        .arg(b.*field)
        .arg(QLatin1String(unit))
        .arg(double(b.*field) / double(a.*field), 0, 'f', 3);
}

bool flat(const Figures& a, const Figures& b, long Figures::*field)
{
    return a.*field > 0 && b.*field > 0 && double(b.*field) <= growthGoal * double(a.*field);
}

int Bench::report()
{
    const QString file = QDir(measurementDir).filePath(fileName);
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    // The file's lines with their offsets; the header is no measurement.
    struct FileLine {
        qint64 offset;
        QString text;
        bool whole;
    };
    std::vector<FileLine> fileLines;
    for (qint64 at = 0; at < bytes.size();) {
        const qint64 end = bytes.indexOf("\r\n", at);
        const bool whole = end >= 0;
        const qint64 stop = whole ? end : bytes.size();
        const QByteArray raw = bytes.mid(at, stop - at);
        fileLines.push_back({at, QString::fromStdString(text::cp1250ToUtf8(raw.toStdString())), whole});
        at = whole ? end + 2 : bytes.size();
    }
    if (!fileLines.empty() && !fileLines.front().text.isEmpty() && !fileLines.front().text.front().isDigit())
        fileLines.erase(fileLines.begin());

    std::map<QString, int> logged, inFile, inMemo;
    for (const Line& l : lines)
        ++logged[l.text];
    for (const FileLine& l : fileLines)
        ++inFile[l.text];
    for (const QString& m : memo)
        if (logged.count(m))
            ++inMemo[m];
    long cut = 0, never = 0, twice = 0, memoLines = 0, noNumbers = 0;
    // Lines whose values are not all numbers (a garbled reply of the unit taken apart):
    // the monitor publishes no record of them.
    for (const FileLine& l : fileLines) {
        const QStringList words = l.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (qsizetype i = 1; i < words.size(); ++i) {
            double v = 0;
            if (!text::parseNumber(words[i].toStdString(), v)) {
                ++noNumbers;
                break;
            }
        }
    }
    for (const FileLine& l : fileLines)
        cut += !l.whole || !logged.count(l.text);
    for (const auto& [text, n] : logged) {
        const int written = inFile.count(text) ? inFile[text] : 0;
        never += std::max(0, n - written);
        twice += std::max(0, written - n);
    }
    for (const auto& [text, n] : inMemo)
        memoLines += n;

    // The records as the subscriber heard them, by the file's offsets.
    std::set<qint64> offsets;
    for (const FileLine& l : fileLines)
        offsets.insert(l.offset);
    const auto messages = subscriber->messages();
    std::set<QString> identities;
    std::set<qint64> published;
    long outOfOrder = 0, repeats = 0, foreign = 0;
    QString highest;
    std::set<QString> seen;
    for (const auto& m : messages) {
        if (!seen.insert(m.id).second) {
            ++repeats;
            continue;
        }
        identities.insert(identityOf(m.id));
        if (!highest.isEmpty() && m.id < highest)
            ++outOfOrder;
        highest = std::max(highest, m.id);
        if (offsets.count(offsetOf(m.id)))
            published.insert(offsetOf(m.id));
        else
            ++foreign;
    }
    std::set<qint64> stored;
    long storedForeign = 0;
    const std::vector<QString> historyIds = history->ids();
    for (const QString& id : historyIds)
        (offsets.count(offsetOf(id)) ? (void)stored.insert(offsetOf(id)) : (void)++storedForeign);

    const auto goal = [](bool met) { return met ? "met" : "NOT MET"; };
    const long fileCount = long(fileLines.size());
    std::printf("\nKELVARIO chaos soak: %d min of 1 s measurements, a fault every %d s (%zu faults), seed %u\n",
                minutes, faultEverySeconds, faults.size(), seed);
    std::printf("%-58s %-26s %-14s %s\n", "figure", "value", "goal", "");
    auto row = [](const char* what, const QString& value, const char* goalText, const char* verdict) {
        std::printf("%-58s %-26s %-14s %s\n", what, qPrintable(value), goalText, verdict);
    };
    row("ticks of the series (measurements logged)", QString::number(lines.size()), "", "");
    row("lines in the editor", QString::number(memoLines), "= ticks", goal(memoLines == long(lines.size())));
    row("lines in the measurement file", QString::number(fileCount), "= ticks", goal(fileCount == long(lines.size())));
    row("cut lines", QString::number(cut), "0", goal(cut == 0));
    row("lines never written", QString::number(never), "0", goal(never == 0));
    row("lines written twice", QString::number(twice), "0", goal(twice == 0));
    row("records published (distinct ids) / lines in the file",
        QStringLiteral("%1 / %2").arg(published.size()).arg(fileCount), "equal",
        goal(long(published.size()) == fileCount && foreign == 0));
    if (noNumbers)
        row("  file lines whose values are not all numbers", QString::number(noNumbers), "", "");
    row("  out of order", QString::number(outOfOrder), "0", goal(outOfOrder == 0));
    row("  repeats (QoS 1 allows them)", QString::number(repeats), "reported", "");
    row("records in the lab's history / lines in the file", QStringLiteral("%1 / %2").arg(stored.size()).arg(fileCount),
        "equal", goal(long(stored.size()) == fileCount && storedForeign == 0));
    row("window's longest stall, ms (working on its processor)",
        QStringLiteral("%1 (%2)%3")
            .arg(longestStall, 0, 'f', 1)
            .arg(longestStallBusy, 0, 'f', 1)
            .arg(longestStallFault >= 0 ? QStringLiteral(" in ") + QLatin1String(kindName(longestStallFault)) : QString()),
        "<= 20 ms", goal(longestStall <= stallGoalMs));
    const struct {
        const char* name;
        const Figures& a;
        const Figures& b;
    } procs[] = {{"station", stationStart, stationEnd}, {"monitor", monitorStart, monitorEnd}, {"lab monitor", labStart, labEnd}};
    for (const auto& p : procs) {
        row(qPrintable(QStringLiteral("%1: resident memory, start -> end").arg(QLatin1String(p.name))),
            ratioText(p.a, p.b, &Figures::rssKb, "kB"), "<= 1.05x", goal(flat(p.a, p.b, &Figures::rssKb)));
        row(qPrintable(QStringLiteral("%1: open descriptors, start -> end").arg(QLatin1String(p.name))),
            ratioText(p.a, p.b, &Figures::fds, ""), "<= 1.05x", goal(flat(p.a, p.b, &Figures::fds)));
    }
    std::printf("\nfrom the end of each fault to the first fresh measurement line at its hop, s\n");
    std::printf("%-24s %6s %8s %8s %8s %7s\n", "fault", "times", "min", "median", "max", "never");
    long neverRecovered = 0;
    for (int k = 0; k < kindCount; ++k) {
        std::vector<double> took;
        int count = 0, missing = 0, skipped = 0;
        for (const Fault& f : faults) {
            if (f.kind != k)
                continue;
            ++count;
            if (f.skipped)
                ++skipped;
            else if (f.recovered < 0)
                ++missing;
            else
                took.push_back(double(f.recovered - f.end) / 1000);
        }
        neverRecovered += missing;
        std::sort(took.begin(), took.end());
        if (skipped == count && count > 0) {
            std::printf("%-24s %6d  skipped (not root)\n", kindName(k), count);
            continue;
        }
        if (took.empty()) {
            std::printf("%-24s %6d %8s %8s %8s %7d\n", kindName(k), count, "-", "-", "-", missing);
            continue;
        }
        std::printf("%-24s %6d %8.1f %8.1f %8.1f %7d\n", kindName(k), count, took.front(), took[took.size() / 2],
                    took.back(), missing);
    }
    if (!slowEvents.empty()) {
        std::sort(slowEvents.begin(), slowEvents.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::printf("\nevents that held the window's thread 30 ms or more: %zu; the longest:\n", slowEvents.size());
        for (size_t i = 0; i < slowEvents.size() && i < 5; ++i)
            std::printf("  %s\n", qPrintable(slowEvents[i].second));
    }
    if (!errors.empty()) {
        std::printf("\nwhat went wrong on the way:\n");
        for (const QString& e : errors)
            std::printf("  %s\n", qPrintable(e));
    }
    std::printf("\nthe message panel said %zu times; first and last: %s | %s\n", panel.size(),
                panel.empty() ? "" : qPrintable(panel.front()), panel.empty() ? "" : qPrintable(panel.back()));
    std::printf("module records heard by the subscriber: %ld; file identities in the ids: %zu\n",
                subscriber->modules(), identities.size());
    std::fflush(stdout);

    const bool lost = cut || never || twice || memoLines != long(lines.size()) || fileCount != long(lines.size())
        || long(published.size()) != fileCount || foreign || outOfOrder || long(stored.size()) != fileCount
        || storedForeign || neverRecovered || !errors.empty() || lines.empty() || interrupted;
    if (check && lost) {
        std::printf("chaos soak: FAILED (a line lost, cut, doubled or out of order on its way, or a fault not got "
                    "over; the logs are in %s)\n",
                    qPrintable(path(QStringLiteral("logs"))));
        return 1;
    }
    return 0;
}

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
