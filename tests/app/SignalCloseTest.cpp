// The real executable closed by SIGTERM, SIGINT and SIGHUP in the middle of a series
// against the simulated unit: each closes as the window's close does. The settings
// files are written (the TCP port line, read as "1224" whatever the file says, is
// written back as "1224"; the regulation file, missing at the start, is there), the
// measurement file holds whole lines only, the process ends on its own with status 0
// and says on standard error what it did (and nothing of the browser engine's start-up).
#include "app/ProgramSettings.h"
#include "sim/SimProcess.h"
#include "support/Loopback.h"
#include "support/PollUntil.h"
#include "text/QtText.h"
#include "text/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The last lines of the station's standard error, for a failure message.
std::string tail(const QByteArray& text)
{
    const QList<QByteArray> lines = text.split('\n');
    return lines.mid(std::max<qsizetype>(0, lines.size() - 15)).join('\n').toStdString();
}

struct SignalCase {
    int number;
    const char* name;
};

class SignalClose : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalClose, DuringASeriesWritesTheSettingsAndEndsTheLinesWhole)
{
    simtest::SimProcess unit({});
    ASSERT_TRUE(unit.started()) << "kx350-sim did not start";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString start = dir.path();

    // A series every second from the unit and the sensor's page (on a closed port of
    // this machine: the browser engine starts, the reading stays empty); the TCP port
    // line holds what no close would write.
    settings::ProgramSettings s;
    settings::applyDefaults(s, text::fromQt(start), loopbackSensorAddress);
    s.portName = unit.link();
    s.intervalSeconds = 1;
    s.readDistance = true;
    s.pollController = true;
    s.timeFormat = 2;
    s.tcpPort = "5000";
    ASSERT_TRUE(text::writeLines(text::fromQt(QDir(start).filePath(QString::fromLatin1(settings::programFileName))),
                                 settings::composeProgramSettings(s)));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(s.measurementDirectory)));
    const QString measurements = QDir(QString::fromStdString(s.measurementDirectory)).filePath(QString::fromStdString(s.measurementFileName));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("KELVARIO_SENSOR_ADDRESS"), QString::fromLatin1(loopbackSensorAddress));
    QProcess station;
    station.setProcessEnvironment(env);
    station.setWorkingDirectory(start);
    station.setStandardOutputFile(QProcess::nullDevice());
    const QString errors = QDir(start).filePath(QStringLiteral("station.err"));
    station.setStandardErrorFile(errors);
    station.start(QStringLiteral(KELVARIO_EXE), {QStringLiteral("--start-series")});
    ASSERT_TRUE(station.waitForStarted(10000));
    const auto stationErrors = [&] { return tail(bytesOf(errors)); };

    // The series runs: a few lines in the file.
    EXPECT_TRUE(pollUntil([&] { return bytesOf(measurements).count('\n') >= 3; }, std::chrono::seconds(30)))
        << "no series in " << measurements.toStdString() << "\n" << stationErrors();
    ::kill(pid_t(station.processId()), GetParam().number);
    const bool ended = station.waitForFinished(30000);
    if (!ended) {
        station.kill();
        station.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << GetParam().name << " did not close the station\n" << stationErrors();
    EXPECT_EQ(station.exitStatus(), QProcess::NormalExit) << stationErrors();
    EXPECT_EQ(station.exitCode(), 0) << stationErrors();

    std::vector<std::string> written;
    ASSERT_TRUE(text::readLines(text::fromQt(QDir(start).filePath(QString::fromLatin1(settings::programFileName))), written));
    ASSERT_EQ(written.size(), std::size_t(settings::programLineCount));
    EXPECT_EQ(written[2], settings::defaultTcpPort) << "the settings were written as the window closed";
    EXPECT_EQ(written[0], unit.link());
    EXPECT_TRUE(QFileInfo(QDir(start).filePath(QString::fromLatin1(settings::regulationFileName))).isFile());

    const QByteArray lines = bytesOf(measurements);
    EXPECT_TRUE(lines.endsWith("\r\n")) << "a cut last line";
    EXPECT_EQ(lines.count('\n'), lines.count("\r\n"));
    EXPECT_TRUE(bytesOf(errors).contains(QByteArray(GetParam().name) + ": closing as the window's close does"))
        << stationErrors();
    EXPECT_FALSE(bytesOf(errors).contains("Init Parameters")) << "the browser engine's start-up report stays out";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalClose,
                         ::testing::Values(SignalCase{SIGTERM, "SIGTERM"}, SignalCase{SIGINT, "SIGINT"},
                                           SignalCase{SIGHUP, "SIGHUP"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
