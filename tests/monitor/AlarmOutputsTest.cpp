// What an alarm becomes outside the monitor: its JSON object, the Prometheus lines,
// the alarm command's environment; and the command runner, with real programs.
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

namespace {

[[maybe_unused]] auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<QCoreApplication>);

// 2026-05-04 21:07:09 UTC
const Time when = Clock::from_time_t(1'777'928'829);

Alarm hot(State state, std::optional<double> value)
{
    return {"lab1", "hot", Kind::above, state, value, when};
}

} // namespace

TEST(AlarmOutputs, IsoTimeCarriesItsZone)
{
    EXPECT_EQ(isoTime(when, 0), "2026-05-04T21:07:09+00:00");
    EXPECT_EQ(isoTime(when, 120), "2026-05-04T23:07:09+02:00");
    EXPECT_EQ(isoTime(when, 180), "2026-05-05T00:07:09+03:00");
    EXPECT_EQ(isoTime(when, -570), "2026-05-04T11:37:09-09:30");
    EXPECT_EQ(isoTime(when + std::chrono::milliseconds(999), 0), "2026-05-04T21:07:09+00:00");
}

TEST(AlarmOutputs, AlarmJson)
{
    EXPECT_EQ(alarmJson(hot(State::firing, 351.2), 60).dump(),
              R"({"kind":"above","rule":"hot","since":"2026-05-04T22:07:09+01:00","state":"firing","station":"lab1","value":351.2})");
    Alarm missing{"lab2", "czujnik \"Odległość\"", Kind::missing, State::pending, std::nullopt, when};
    const auto j = alarmJson(missing, 0);
    EXPECT_TRUE(j["value"].is_null());
    EXPECT_EQ(j["rule"], "czujnik \"Odległość\"");
    EXPECT_EQ(j["state"], "pending");
    EXPECT_EQ(j["kind"], "missing");
    EXPECT_EQ(alarmJson(hot(State::ok, std::numeric_limits<double>::infinity()), 0)["value"], nullptr);
}

TEST(AlarmOutputs, PrometheusText)
{
    const std::vector<StationValues> latest{
        {"lab1", when - std::chrono::milliseconds(2500), {{"T1", 351.25}, {"Tx", 350.0}, {"Odległość", std::nullopt}}},
        {"lab\"2", when - std::chrono::seconds(60), {{"T\\1", -0.5}}},
    };
    const std::vector<Alarm> alarms{hot(State::firing, 351.25), {"lab1", "stale", Kind::stale, State::resolved, 40, when},
                                    {"lab\"2", "stale", Kind::stale, State::pending, std::nullopt, when}};
    EXPECT_EQ(prometheusText(latest, alarms, when),
              "# HELP kelvario_value The latest value of each column of each station's measurements.\n"
              "# TYPE kelvario_value gauge\n"
              "kelvario_value{station=\"lab1\",column=\"T1\"} 351.25\n"
              "kelvario_value{station=\"lab1\",column=\"Tx\"} 350\n"
              "kelvario_value{station=\"lab\\\"2\",column=\"T\\\\1\"} -0.5\n"
              "# HELP kelvario_record_age_seconds Seconds since each station's latest record.\n"
              "# TYPE kelvario_record_age_seconds gauge\n"
              "kelvario_record_age_seconds{station=\"lab1\"} 2.5\n"
              "kelvario_record_age_seconds{station=\"lab\\\"2\"} 60\n"
              "# HELP kelvario_alarm_firing 1 while the station's alarm fires, else 0.\n"
              "# TYPE kelvario_alarm_firing gauge\n"
              "kelvario_alarm_firing{station=\"lab1\",rule=\"hot\"} 1\n"
              "kelvario_alarm_firing{station=\"lab1\",rule=\"stale\"} 0\n"
              "kelvario_alarm_firing{station=\"lab\\\"2\",rule=\"stale\"} 0\n");
}

TEST(AlarmOutputs, CommandEnvironment)
{
    using Env = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(commandEnvironment({hot(State::firing, 351.2), State::pending}, 60),
              (Env{{"KELVARIO_STATION", "lab1"},
                   {"KELVARIO_RULE", "hot"},
                   {"KELVARIO_KIND", "above"},
                   {"KELVARIO_STATE", "firing"},
                   {"KELVARIO_PREVIOUS_STATE", "pending"},
                   {"KELVARIO_VALUE", "351.2"},
                   {"KELVARIO_TIME", "2026-05-04T22:07:09+01:00"}}));
    EXPECT_EQ(commandEnvironment({hot(State::resolved, std::nullopt), State::firing}, 0).at(5).second, "");
}

namespace {

// A program of the test's own: writes its environment's alarm variables to `out`, then
// does what `body` says.
std::string script(const std::string& name, const std::string& body)
{
    const std::string path = (std::filesystem::current_path() / name).string();
    std::ofstream(path) << "#!/bin/sh\n"
                           "echo \"$KELVARIO_STATION $KELVARIO_RULE $KELVARIO_STATE $KELVARIO_VALUE $KELVARIO_TIME\" >> "
                        << (std::filesystem::current_path() / "ran.txt").string() << "\n"
                        << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

QStringList ran()
{
    QFile f("ran.txt");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

AlarmCommand::Environment change(const std::string& rule)
{
    return commandEnvironment({{"lab1", rule, Kind::above, State::firing, 351.2, when}, State::pending}, 0);
}

} // namespace

TEST(AlarmCommandRunner, RunsTheProgramWithTheChangeInItsEnvironment)
{
    QStringList failures;
    AlarmCommand command(QString::fromStdString(script("ok.sh", "exit 0")), std::chrono::seconds(5),
                         [&](const QString& m) { failures << m; });
    command.run(change("hot"));
    command.run(change("cold"));
    ASSERT_TRUE(runUntil([&] { return command.running() == 0 && command.waiting() == 0; }, 10000));
    auto lines = ran();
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
    AlarmCommand failing(QString::fromStdString(script("fails.sh", "echo 'no mail server' >&2; exit 3")),
                         std::chrono::seconds(5), failure);
    AlarmCommand hanging(QString::fromStdString(script("hangs.sh", "exec sleep 30")), std::chrono::milliseconds(300),
                         failure);
    const auto started = std::chrono::steady_clock::now();
    absent.run(change("a"));
    failing.run(change("b"));
    hanging.run(change("c"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200)); // run() returns at once
    ASSERT_TRUE(runUntil([&] { return failures.size() == 3; }, 10000)) << failures.join("; ").toStdString();
    failures.sort();
    EXPECT_TRUE(failures[0].contains("/bin/echo hello")) << failures[0].toStdString();
    EXPECT_TRUE(failures[0].contains("cannot be started")) << failures[0].toStdString();
    EXPECT_TRUE(failures[1].contains("(lab1/b firing) ended with code 3: no mail server")) << failures[1].toStdString();
    EXPECT_TRUE(failures[2].contains("(lab1/c firing) did not end within 0.3 s and was stopped"))
        << failures[2].toStdString();
    EXPECT_TRUE(runUntil([&] { return hanging.running() == 0; }, 5000));
}

TEST(AlarmCommandRunner, BoundsWhatRunsAndWaits)
{
    QStringList failures;
    AlarmCommand command(QString::fromStdString(script("slow.sh", "sleep 0.2")), std::chrono::seconds(10),
                         [&](const QString& m) { failures << m; });
    const int asked = AlarmCommand::atOnce + AlarmCommand::mostWaiting + 2;
    for (int i = 0; i < asked; ++i)
        command.run(change("r" + std::to_string(i)));
    EXPECT_EQ(command.running(), AlarmCommand::atOnce);
    EXPECT_EQ(command.waiting(), AlarmCommand::mostWaiting);
    ASSERT_EQ(failures.size(), 2);
    EXPECT_TRUE(failures[0].contains("changes already wait; not run for lab1/r")) << failures[0].toStdString();
    ASSERT_TRUE(runUntil([&] { return command.running() == 0 && command.waiting() == 0; }, 60000));
    EXPECT_EQ(ran().size(), AlarmCommand::atOnce + AlarmCommand::mostWaiting);
}
