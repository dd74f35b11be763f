// The alarm command runner with real programs: the change reaches the program's
// environment; a program that cannot start, fails or overruns is told, never waited for;
// what runs and waits is bounded.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <filesystem>
#include <fstream>

#include "AlarmCommand.h"
#include "AlarmOutputs.h"
#include "support/EventLoopWait.h"
#include "support/QtTestApp.h"

using namespace alarms;

// Registered during static initialization, so gtest runs its SetUp before the first test and
// deletes it at the end. The pointer itself is never read.
[[maybe_unused]] auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<QCoreApplication>);

namespace {

// A program of the test's own: writes its environment's alarm variables to `out`, then
// does what `body` says.
std::string script(const std::string& name, const std::string& body)
{
    const std::string path = (std::filesystem::current_path() / name).string();
    // Each run appends its line, so several programs can share ran.txt; a test that checks all the
    // lines needs a working directory without an older one. The stream is closed at the end of the
    // statement, which matters because Linux refuses to execute a file that is still open for
    // writing.
    std::ofstream(path) << "#!/bin/sh\n"
                           "echo \"$KELVARIO_STATION $KELVARIO_RULE $KELVARIO_STATE $KELVARIO_VALUE $KELVARIO_TIME\" >> "
                        << (std::filesystem::current_path() / "ran.txt").string() << "\n"
                        << body << "\n";
    // Gives the owner the execute permission; without it the program could not be started
    // directly.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

QStringList ran()
{
    // No file yet means no program has run, which gives an empty list and not an error.
    QFile f("ran.txt");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

AlarmCommand::Environment change(const std::string& rule, const std::string& station = "lab1")
{
    const Time when = Clock::from_time_t(1'777'928'829); // 2026-05-04 21:07:09 UTC
    // A change from pending to firing, with a zone offset of 0 minutes, so KELVARIO_TIME ends in
    // "+00:00".
    return commandEnvironment({{station, rule, Kind::above, State::firing, 351.2, when}, State::pending}, 0);
}

} // namespace

TEST(AlarmCommandRunner, RunsTheProgramWithTheChangeInItsEnvironment)
{
    QStringList failures;
    AlarmCommand command(QString::fromStdString(script("ok.sh", "exit 0")), std::chrono::seconds(5),
                         [&](const QString& m) { failures << m; });
    command.run(change("hot"));
    command.run(change("cold"));
    // Programs that end are noticed, and waiting changes started, only while the event loop runs.
    // Both counts must reach 0, or a change still in the queue would be missed.
    ASSERT_TRUE(runUntil([&] { return command.running() == 0 && command.waiting() == 0; }, 10000));
    auto lines = ran();
    // Both programs may run at the same time and write in either order; sorted, "cold" comes
    // first.
    lines.sort();
    EXPECT_EQ(lines, (QStringList{"lab1 cold firing 351.2 2026-05-04T21:07:09+00:00",
                                  "lab1 hot firing 351.2 2026-05-04T21:07:09+00:00"}));
    EXPECT_TRUE(failures.isEmpty()) << failures.join("; ").toStdString();
}

TEST(AlarmCommandRunner, TellsEveryFailureWithoutBlocking)
{
    QStringList failures;
    const auto failure = [&](const QString& m) { failures << m; };
    // Started without a shell: a command line is not split into a program and arguments.
    AlarmCommand absent("/bin/echo hello", std::chrono::seconds(5), failure);
    // What the program writes to its error output must come back at the end of the failure
    // message, after the exit code.
    AlarmCommand failing(QString::fromStdString(script("fails.sh", "echo 'no mail server' >&2; exit 3")),
                         std::chrono::seconds(5), failure);
    // "exec" puts sleep in the shell's place, so stopping the program stops the sleep itself and
    // leaves no child behind.
    AlarmCommand hanging(QString::fromStdString(script("hangs.sh", "exec sleep 30")), std::chrono::milliseconds(300),
                         failure);
    const auto started = std::chrono::steady_clock::now();
    absent.run(change("a"));
    failing.run(change("b"));
    hanging.run(change("c"));
    // 200 ms is less than the 300 ms the hanging program is allowed, so a run() that waited for it
    // would be caught here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200)); // run() returns at once
    ASSERT_TRUE(runUntil([&] { return failures.size() == 3; }, 10000)) << failures.join("; ").toStdString();
    // The failures come in as the programs end; sorting puts /bin/echo before fails.sh and
    // hangs.sh, the order the checks below rely on.
    failures.sort();
    EXPECT_TRUE(failures[0].contains("/bin/echo hello")) << failures[0].toStdString();
    EXPECT_TRUE(failures[0].contains("cannot be started")) << failures[0].toStdString();
    EXPECT_TRUE(failures[1].contains("(lab1/b firing) ended with code 3: no mail server")) << failures[1].toStdString();
    EXPECT_TRUE(failures[2].contains("(lab1/c firing) did not end within 0.3 s and was stopped"))
        << failures[2].toStdString();
    // The failure may be told before the stopped process has really ended, so its end is waited
    // for separately.
    EXPECT_TRUE(runUntil([&] { return hanging.running() == 0; }, 5000));
}

TEST(AlarmCommandRunner, BoundsWhatRunsAndWaits)
{
    QStringList failures;
    AlarmCommand command(QString::fromStdString(script("slow.sh", "sleep 0.2")), std::chrono::seconds(10),
                         [&](const QString& m) { failures << m; });
    // Two more than can run and wait together, so exactly two changes are turned away.
    const int asked = AlarmCommand::atOnce + AlarmCommand::mostWaiting + 2;
    for (int i = 0; i < asked; ++i)
        command.run(change("r" + std::to_string(i)));
    // The event loop has not run since the calls above, so no program can have been counted as
    // ended and the numbers are exact.
    EXPECT_EQ(command.running(), AlarmCommand::atOnce);
    EXPECT_EQ(command.waiting(), AlarmCommand::mostWaiting);
    ASSERT_EQ(failures.size(), 2);
    EXPECT_TRUE(failures[0].contains("changes already wait; not run for lab1/r")) << failures[0].toStdString();
    ASSERT_TRUE(runUntil([&] { return command.running() == 0 && command.waiting() == 0; }, 60000));
    // Each change that was taken ran once, and the two refused ones left no line.
    EXPECT_EQ(ran().size(), AlarmCommand::atOnce + AlarmCommand::mostWaiting);
}

// A rogue station's flood of changes fills the queue; the lab's own stations still get
// their share of the places, and only the rogue's changes are not run.
TEST(AlarmCommandRunner, EachStationHasItsShareOfTheQueue)
{
    QStringList failures;
    AlarmCommand command(QString::fromStdString(script("slow.sh", "sleep 0.05")), std::chrono::seconds(10),
                         [&](const QString& m) { failures << m; });
    for (int i = 0; i < 500; ++i)
        command.run(change("r" + std::to_string(i), "rogue"));
    // These six changes arrive when the queue is already full, so each can get a place only if one
    // of the rogue's waiting changes gives way.
    for (const char* station : {"lab1", "lab2"})
        for (int i = 0; i < 3; ++i)
            command.run(change("hot" + std::to_string(i), station));
    // Places change hands but the bound holds: the queue did not grow to take the labs in.
    EXPECT_EQ(command.waiting(), AlarmCommand::mostWaiting);
    for (const QString& f : failures)
        EXPECT_TRUE(f.contains("not run for rogue/")) << f.toStdString();
    ASSERT_TRUE(runUntil([&] { return command.running() == 0 && command.waiting() == 0; }, 60000));
    const QStringList lines = ran();
    for (const char* station : {"lab1", "lab2"})
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(lines.contains(QString("%1 hot%2 firing 351.2 2026-05-04T21:07:09+00:00").arg(station).arg(i)))
                << station << " change " << i;
}
