#pragma once
// The chaos soak's parts (see ChaosRun.cpp): the processes it runs, the faults, the
// lines and figures it keeps, and the bench that drives them.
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
#include "monitor/MqttSubscriber.h"
#include "support/EventLoopWait.h"

namespace chaos {

constexpr double stallGoalMs = 20;
constexpr double growthGoal = 1.05;
// A killed monitor is started again this long after, as a service manager would.
constexpr int restartMs = 3000;
// The next fault waits at least this long after the one before is over.
constexpr int settleMs = 5000;
inline const QString station = QStringLiteral("chaos");
inline const QString fileName = QStringLiteral("pomiary.dan");
// The simulators' control FIFOs in the working folder.
inline const QString unitControl = QStringLiteral("kx350.control");
inline const QString pageControl = QStringLiteral("ncdt.control");

// The programs the bench starts: the build's, or those of --programs.
inline QString programsDir;
inline QString program(const char* built)
{
    return programsDir.isEmpty() ? QString::fromLocal8Bit(built)
                                 : QDir(programsDir).filePath(QFileInfo(QString::fromLocal8Bit(built)).fileName());
}

inline QElapsedTimer sinceStart;
inline qint64 nowMs()
{
    return sinceStart.elapsed();
}

// --- the processes

// Every descriptor of the bench closes on exec: a process started later (a monitor
// started again) must not hold the subscriber's socket, the history or a log file,
// which would show in its own count of open descriptors.
inline void keepDescriptorsHome()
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

inline bool listening(int port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(port));
    return s.waitForConnected(100);
}

inline long descriptors(qint64 pid)
{
    const QDir fd(QStringLiteral("/proc/%1/fd").arg(pid));
    return fd.exists() ? long(fd.entryList(QDir::Files | QDir::System).size()) : -1;
}

// --- the subscriber

// The monitor tests' subscriber, with a persistent session: what the broker holds for
// it while it is away, or while the broker itself is, arrives after. Keeps every
// measurement record's id with the time it came (the bench's clock), read once.
class Subscriber {
public:
    struct Message {
        qint64 at;
        QString id;
    };
    Subscriber(int port, const std::string& topic) : client_(port, topic, "kelvario-chaos-subscriber") {}
    std::vector<Message> messages()
    {
        take();
        return messages_;
    }
    long modules()
    {
        take();
        return modules_;
    }

private:
    void take()
    {
        const auto now = std::chrono::steady_clock::now();
        const qint64 nowAt = nowMs();
        const auto fresh = client_.arrivals(seen_);
        seen_ += fresh.size();
        for (const auto& a : fresh) {
            if (a.topic.find("/measurement") == std::string::npos) {
                ++modules_;
                continue;
            }
            const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(a.payload)).object();
            const qint64 age = std::chrono::duration_cast<std::chrono::milliseconds>(now - a.at).count();
            messages_.push_back({nowAt - age, o.value(QStringLiteral("id")).toString()});
        }
    }
    monitortest::Subscriber client_;
    std::size_t seen_ = 0;
    std::vector<Message> messages_;
    long modules_ = 0;
};

// The byte offset a record's id names (its last 12 digits), -1 for none.
inline qint64 offsetOf(const QString& id)
{
    bool ok = false;
    const qint64 v = id.right(12).toLongLong(&ok);
    return ok && id.size() > 13 ? v : -1;
}
inline QString identityOf(const QString& id)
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

inline const char* kindName(int k)
{
    static const char* const names[] = {"unit silent 10 s",      "unit garbage burst",     "unit flood",
                                        "unit plug pulled",      "page shows its error",   "page server stopped",
                                        "page never loads",      "disk full 20 s",         "monitor killed",
                                        "broker stopped 20 s",   "lab monitor killed"};
    return names[k];
}

// How long a fault lasts by itself, ms (those ended by an event say 0).
inline int nominalMs(int k)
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

inline QString lastField(const QString& line)
{
    return line.section(QLatin1Char(' '), -1, -1, QString::SectionSkipEmpty);
}

inline bool isNumber(const QString& s)
{
    bool ok = false;
    s.toDouble(&ok);
    return ok;
}

inline qint64 fileSize(const QString& path)
{
    struct stat st{};
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? qint64(st.st_size) : 0;
}

struct Figures {
    long rssKb = -1, fds = -1;
};
inline Figures figuresOf(qint64 pid)
{
    return pid > 0 ? Figures{statusKb(pid, "VmRSS"), descriptors(pid)} : Figures{};
}

// What each open descriptor of `pid` is, into `file`: where the count grows, the two
// lists say why.
inline void listDescriptors(qint64 pid, const QString& file)
{
    QFile out(file);
    if (pid <= 0 || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    const QDir fd(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo& e : fd.entryInfoList(QDir::Files | QDir::System))
        out.write(QStringLiteral("%1 %2\n").arg(e.fileName(), e.symLinkTarget()).toUtf8());
}

inline volatile std::sig_atomic_t interrupted = 0;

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
    std::vector<std::pair<double, QString>> slowEvents; // events that held the window over 20 ms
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

} // namespace chaos
