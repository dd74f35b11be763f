// scripts/run's demonstration folder: a new one starts alive (a measurement every
// second with "hh:mm:ss" stamps and the set point, the series started by itself, the
// regulation settings and a sample program in the station's own format, that program
// sent to the unit, alarm rules and a command for the monitor), an existing one keeps
// the operator's choices. The script runs with both simulators and a stand-in station
// that notes its arguments, asks the unit for its program and ends, in a folder of the
// test's, on an inherited display that does not answer (as a stale one left by an
// earlier virtual server).
#include "controller/ProgramText.h"
#include "text/TextFile.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "support/QtTestApp.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

[[maybe_unused]] auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<QCoreApplication>);

std::vector<std::string> linesOf(const fs::path& file)
{
    std::vector<std::string> lines;
    EXPECT_TRUE(text::readLines(file, lines)) << file;
    return lines;
}

std::string bytesOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DemoFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("kelvario-demo-" + std::to_string(QCoreApplication::applicationPid()));
        fs::remove_all(root);
        // The programs scripts/run starts, where it looks for them.
        fs::create_directories(root / "build/tools/kx350-sim");
        fs::create_directories(root / "build/tools/ncdt-sim");
        fs::create_symlink(KX350_SIM, root / "build/tools/kx350-sim/kx350-sim");
        fs::create_symlink(NCDT_SIM, root / "build/tools/ncdt-sim/ncdt-sim");
#ifdef KELVARIO_MONITOR
        fs::create_symlink(KELVARIO_MONITOR, root / "build/kelvario-monitor");
#endif
        // The unit's reply to "?CTRL &" on the link, whatever comes within a second.
        std::ofstream(root / "build/kelvario") << "#!/bin/bash\necho \"$@\" >station-arguments\n"
                                                  "exec 3<>kx350\nprintf '?CTRL &' >&3\n"
                                                  "timeout 1 cat <&3 >unit-program\nexit 0\n";
        fs::permissions(root / "build/kelvario", fs::perms::owner_all);
        demo = root / "demo";
    }
    void TearDown() override { fs::remove_all(root); }

    // scripts/run without building, with a display named that no server answers.
    int run(const QStringList& arguments = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NO_BUILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":stand-in"));
        env.insert(QStringLiteral("BUILD_DIR"),
                   QString::fromStdString(fs::relative(root / "build", KELVARIO_SOURCE_DIR).string()));
        env.insert(QStringLiteral("DEMO_DIR"), QString::fromStdString(demo.string()));
        // An account of the test's own, to see what the run leaves outside its folder.
        env.insert(QStringLiteral("HOME"), QString::fromStdString((root / "home").string()));
        env.remove(QStringLiteral("XDG_STATE_HOME"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(KELVARIO_SOURCE_DIR "/scripts/run"), QStringList{QStringLiteral("--no-pacing")} + arguments);
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "scripts/run did not end";
            return -1;
        }
        output = p.readAll().toStdString();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    fs::path root, demo;
    std::string output;
};

TEST_F(DemoFolder, ANewOneStartsAliveAndAnOldOneKeepsItsChoices)
{
    ASSERT_EQ(run(), 0) << output;
    EXPECT_NE(output.find("DISPLAY=:stand-in does not answer"), std::string::npos) << output;
    EXPECT_EQ(bytesOf(demo / "station-arguments"), "--start-series\n");
    EXPECT_NE(output.find("The measurement series starts by itself, every 00:00:01"), std::string::npos) << output;
    const auto settings = linesOf(demo / "kelvprogconfig.txt");
    ASSERT_EQ(settings.size(), 24u);
    EXPECT_EQ(settings[4], "00:00:01") << "a measurement every second";
    EXPECT_EQ(settings[14], "2") << "hh:mm:ss stamps";
    EXPECT_EQ(settings[23], "true") << "the set point in each line (Tx)";
    EXPECT_EQ(settings[0], (demo / "kx350").string());

    for (const fs::path file : {demo / "KELVCTRLconfig.txt", demo / "ctrl/Rampa300"}) {
        SCOPED_TRACE(file.string());
        const std::string bytes = bytesOf(file);
        EXPECT_EQ(bytes.find('\n'), bytes.find("\r\n") + 1) << "CR LF lines";
        const auto lines = linesOf(file);
        const regulation::AppliedProgram program = regulation::ApplyProgramText(lines, 1);
        EXPECT_FALSE(program.values.sendSetPoint) << "the program is what is sent";
        ASSERT_EQ(program.values.steps.size(), 2u);
        EXPECT_EQ(program.values.steps[1].value, "300");
        EXPECT_EQ(regulation::WriteProgramText(program.values), lines) << "the station's own format";
    }
    // The unit runs that program before the station starts: its own answer says so.
    EXPECT_NE(bytesOf(demo / "unit-program").find("CTRL 2\r00:00:00 20\r01:30:00 300\r"), std::string::npos)
        << bytesOf(demo / "unit-program");
    EXPECT_NE(output.find("Sent to the unit"), std::string::npos) << output;

    // The operator's choices stay; the port and the page address follow the simulators.
    std::vector<std::string> chosen = settings;
    chosen[4] = "00:00:05";
    chosen[14] = "4";
    ASSERT_TRUE(text::writeLines(demo / "kelvprogconfig.txt", chosen));
    ASSERT_TRUE(text::writeLines(demo / "KELVCTRLconfig.txt", {"12", "0.02"}));
    fs::remove(demo / "ctrl/Rampa300");
    ASSERT_TRUE(text::writeLines(demo / "ctrl/mine", {"1"}));
    ASSERT_EQ(run(), 0) << output;
    const auto again = linesOf(demo / "kelvprogconfig.txt");
    ASSERT_EQ(again.size(), 24u);
    EXPECT_EQ(again[4], "00:00:05");
    EXPECT_EQ(again[14], "4");
    EXPECT_EQ(linesOf(demo / "KELVCTRLconfig.txt"), (std::vector<std::string>{"12", "0.02"}));
    EXPECT_FALSE(fs::exists(demo / "ctrl/Rampa300")) << "a ctrl folder with programs gets none added";

    // --program NAME: the station opens with that file; one the unit could not be sent
    // (no step count) is said so, and the demonstration starts all the same.
    ASSERT_EQ(run({QStringLiteral("--program"), QStringLiteral("mine")}), 0) << output;
    EXPECT_EQ(linesOf(demo / "KELVCTRLconfig.txt"), (std::vector<std::string>{"1"}));
    EXPECT_NE(output.find("no program sent to the unit"), std::string::npos) << output;
    EXPECT_EQ(run({QStringLiteral("--program"), QStringLiteral("none")}), 2) << output;
    EXPECT_NE(output.find("No program file"), std::string::npos) << output;
}

// The alarm command of the demonstration tells only of alarms that fire or resolve.
TEST_F(DemoFolder, TheAlarmCommandNotesFiringAndResolvedOnly)
{
    ASSERT_EQ(run(), 0) << output;
    for (const char* state : {"pending", "firing", "ok", "resolved"}) {
        QProcess p;
        QProcessEnvironment env;
        env.insert(QStringLiteral("KELVARIO_STATE"), QString::fromLatin1(state));
        env.insert(QStringLiteral("KELVARIO_STATION"), QStringLiteral("demo"));
        env.insert(QStringLiteral("KELVARIO_RULE"), QStringLiteral("runaway"));
        env.insert(QStringLiteral("KELVARIO_VALUE"), QStringLiteral("93.5"));
        env.insert(QStringLiteral("KELVARIO_TIME"), QStringLiteral("2026-12-18T12:00:00+00:00"));
        p.setProcessEnvironment(env);
        p.start(QString::fromStdString((demo / "alarm-command").string()), {});
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0) << state;
    }
    EXPECT_EQ(linesOf(demo / "alarms.log"),
              (std::vector<std::string>{"2026-12-18T12:00:00+00:00 demo: runaway firing (93.5)",
                                        "2026-12-18T12:00:00+00:00 demo: runaway resolved (93.5)"}));
}

#ifdef KELVARIO_MONITOR
// With --mqtt the monitor publishes to a broker of the run's own and keeps what the
// broker acknowledged in the run's folder, not in the account's state folder.
TEST_F(DemoFolder, TheMqttMonitorKeepsItsStateInTheRunsFolder)
{
    if (QStandardPaths::findExecutable(QStringLiteral("mosquitto")).isEmpty())
        GTEST_SKIP() << "no mosquitto (scripts/setup installs it)";
    ASSERT_EQ(run({QStringLiteral("--mqtt")}), 0) << output;
    EXPECT_NE(output.find("mosquitto_sub -h 127.0.0.1 -p "), std::string::npos) << output;
    EXPECT_TRUE(fs::is_directory(demo / "monitor-state")) << output;
    EXPECT_FALSE(fs::exists(root / "home/.local/state/kelvario-monitor"));
}
#endif

} // namespace
