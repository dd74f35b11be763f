// The real monitor against what a folder may hold: thousands of files created and
// deleted, a start on a quarter of a million lines whose times overlap, a line of
// megabytes and binary garbage, and symbolic links that point out of the folder. Each
// within a bound of time and of the monitor's memory.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

#include "MonitorProcess.h"
#include "support/QtTestApp.h"

using namespace monitortest;

[[maybe_unused]] auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<QCoreApplication>);

namespace {

// The monitor's resident memory, in MB (Linux).
double residentMb(Monitor& m)
{
    QFile status(QString("/proc/%1/status").arg(m.process().processId()));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

class MonitorFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        data = tmp.path() + "/data";
        QDir().mkpath(data);
    }
    void startMonitor()
    {
        QElapsedTimer t;
        t.start();
        ASSERT_TRUE(monitor.start({"--listen", "127.0.0.1:0", "lab1=" + data})) << monitor.err().toStdString();
        startMs = t.elapsed();
    }
    // The latest record's time, once it is `time`.
    bool latestIs(const QString& time, int timeoutMs = 5000)
    {
        return runUntil([&] {
            return QJsonDocument::fromJson(get(monitor.port(), "/api/stations/lab1/latest").body)
                       .object()["time"].toString() == time;
        }, timeoutMs);
    }
    QTemporaryDir tmp;
    QString data;
    Monitor monitor;
    qint64 startMs = 0;
};

} // namespace

TEST_F(MonitorFiles, ThousandsOfFilesCreatedAndDeletedLeaveNothingBehind)
{
    appendBytes(data + "/pomiary.dan", header + measurementLine(0));
    startMonitor();
    double after[2] = {};
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 2000; ++i)
            appendBytes(data + QString("/f%1.dan").arg(i), header + measurementLine(i % 60));
        runUntil([] { return false; }, 1500);
        for (int i = 0; i < 2000; ++i)
            QFile::remove(data + QString("/f%1.dan").arg(i));
        runUntil([] { return false; }, 1500);
        after[round] = residentMb(monitor);
    }
    EXPECT_LT(after[1] - after[0], 8) << "a second round of files costs nothing kept: " << after[0] << " MB, then "
                                      << after[1] << " MB";
    appendBytes(data + "/pomiary.dan", measurementLine(59 * 60 + 1));
    EXPECT_TRUE(latestIs("12:59:01", 3000)) << "still following what is there";
}

TEST_F(MonitorFiles, AStartOnAQuarterMillionOverlappingLines)
{
    // Four files of 65 000 one-second lines whose times overlap.
    for (int f = 0; f < 4; ++f) {
        QByteArray lines = header;
        for (int i = 0; i < 65000; ++i)
            lines += QString("%1:%2:%3   %4  23.1\r\n")
                         .arg((i + f * 600) / 3600 % 24, 2, 10, QChar('0'))
                         .arg((i + f * 600) / 60 % 60, 2, 10, QChar('0'))
                         .arg((i + f * 600) % 60, 2, 10, QChar('0'))
                         .arg(20 + i % 10)
                         .toLatin1();
        appendBytes(data + QString("/p%1.dan").arg(f), lines);
    }
    QElapsedTimer t;
    t.start();
    startMonitor();
    ASSERT_TRUE(runUntil([&] {
        return get(monitor.port(), "/api/stations/lab1/series?minutes=1440").body.count('\n') > 3000;
    }, 30000)) << "the trend filled";
    EXPECT_LT(t.elapsed(), 15000) << "no cost that grows with the square of the lines";
    EXPECT_LT(residentMb(monitor), 300);
    appendBytes(data + "/p3.dan", "23:59:59   1.5  23.1\r\n");
    EXPECT_TRUE(latestIs("23:59:59")) << "and it follows on";
}

TEST_F(MonitorFiles, ALineOfMegabytesAndGarbageAreDropped)
{
    appendBytes(data + "/pomiary.dan", header + measurementLine(0));
    startMonitor();
    const double before = residentMb(monitor);
    appendBytes(data + "/pomiary.dan", QByteArray(8 << 20, '7') + "\r\n");
    QByteArray garbage(1 << 20, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919) % 251);
    appendBytes(data + "/pomiary.dan", garbage + "\r\n" + measurementLine(5));
    EXPECT_TRUE(latestIs("12:00:05", 10000));
    EXPECT_LT(residentMb(monitor) - before, 20) << "no line is held whole";
}

TEST_F(MonitorFiles, SymbolicLinksOutOfTheFolderAreNotFollowed)
{
    // One made before the start, one after; the files they point to lie outside.
    const QString outside = tmp.path() + "/outside.dan";
    appendBytes(outside, header + "11:11:11   66.6  23.1\r\n");
    appendBytes(data + "/pomiary.dan", header + measurementLine(0));
    ASSERT_TRUE(QFile::link(outside, data + "/before.dan"));
    startMonitor();
    ASSERT_TRUE(QFile::link(outside, data + "/after.dan"));
    runUntil([] { return false; }, 1500);
    appendBytes(outside, "22:22:22   77.7  23.1\r\n");
    appendBytes(data + "/pomiary.dan", measurementLine(3));
    EXPECT_TRUE(latestIs("12:00:03"));
    runUntil([] { return false; }, 1500);
    for (const QByteArray target : {"/api/stations", "/api/stations/lab1/latest", "/api/stations/lab1/series"}) {
        const QByteArray body = get(monitor.port(), target).body;
        EXPECT_FALSE(body.contains("66.6") || body.contains("77.7") || body.contains("11:11:11") ||
                     body.contains("22:22:22"))
            << target.constData() << ": " << body.left(400).constData();
    }
}

// A FIFO put under a followed name, again and again, also between the monitor's look
// at the name and its open: never opened to wait on, never read. The monitor goes on
// following the station's file and ends on SIGTERM.
TEST_F(MonitorFiles, AFifoUnderAFollowedNameNeverHoldsTheMonitor)
{
    appendBytes(data + "/pomiary.dan", header + measurementLine(0));
    startMonitor();
    const QByteArray race = QFile::encodeName(data + "/race.dan");
    QElapsedTimer t;
    t.start();
    for (int round = 0; t.elapsed() < 4000; ++round) {
        const QByteArray file = QFile::encodeName(tmp.path() + "/file"), fifo = QFile::encodeName(tmp.path() + "/fifo");
        appendBytes(tmp.path() + "/file", header + measurementLine(round % 60));
        ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
        ::rename(file.constData(), race.constData());
        if (round % 8 == 0)
            runUntil([] { return false; }, 20); // followed as a file, then replaced
        ::rename(fifo.constData(), race.constData());
        if (round % 8 == 4)
            runUntil([] { return false; }, 20);
    }
    appendBytes(data + "/pomiary.dan", measurementLine(3599));
    EXPECT_TRUE(latestIs("12:59:59")) << "still following the station's file";
    monitor.stop(SIGTERM);
    EXPECT_FALSE(monitor.running()) << "ended on SIGTERM";
    EXPECT_EQ(monitor.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(monitor.process().exitCode(), 0);
}
