// What an alarm becomes outside the monitor: its JSON object, the Prometheus lines,
// the alarm command's environment.
#include <gtest/gtest.h>

#include <limits>

#include "AlarmOutputs.h"
#include "AlarmTestRules.h"

using namespace alarms;

namespace {

// 2026-05-04 21:07:09 UTC
const Time when = Clock::from_time_t(1'777'928'829);

// The tests below vary only the state and the value; the rest is fixed so that the expected texts
// can be written out.
Alarm hot(State state, std::optional<double> value)
{
    return {"lab1", "hot", Kind::above, state, value, when};
}

} // namespace

TEST(AlarmOutputs, AlarmJson)
{
    // The offset is in minutes: 60 turns 21:07:09 UTC into 22:07:09+01:00, the same instant. The
    // whole text is compared, so the order of the keys is part of what is checked.
    EXPECT_EQ(alarmJson(hot(State::firing, 351.2), 60).dump(),
              R"({"station":"lab1","rule":"hot","kind":"above","state":"firing","value":351.2,"since":"2026-05-04T22:07:09+01:00"})");
    Alarm unjudged = hot(State::ok, std::nullopt);
    unjudged.note = "no column T1";
    EXPECT_EQ(alarmJson(unjudged, 0)["note"], "no column T1");
    // A rule name with quotes and letters outside ASCII must come through unchanged, and a missing
    // alarm has no value to show.
    Alarm missing{"lab2", "czujnik \"Odległość\"", Kind::missing, State::pending, std::nullopt, when};
    const auto j = alarmJson(missing, 0);
    EXPECT_TRUE(j["value"].is_null());
    EXPECT_EQ(j["rule"], "czujnik \"Odległość\"");
    EXPECT_EQ(j["state"], "pending");
    EXPECT_EQ(j["kind"], "missing");
    // JSON has no way to write infinity, so such a value becomes null.
    EXPECT_EQ(alarmJson(hot(State::ok, std::numeric_limits<double>::infinity()), 0)["value"], nullptr);
}

TEST(AlarmOutputs, PrometheusText)
{
    // The quote in the station name and the backslash in the column name are there to be escaped:
    // lab"2 must come out as lab\"2. A column without a value gets no line at all.
    const std::vector<StationValues> latest{
        {"lab1", when - std::chrono::milliseconds(2500), {{"T1", 351.25}, {"Tx", 350.0}, {"Odległość", std::nullopt}}},
        {"lab\"2", when - std::chrono::seconds(60), {{"T\\1", -0.5}}},
    };
    // One alarm each that is firing, resolved and pending: only firing counts as 1. The stale
    // alarm's value 40 does not appear in the lines.
    const std::vector<Alarm> alarms{hot(State::firing, 351.25), {"lab1", "stale", Kind::stale, State::resolved, 40, when},
                                    {"lab\"2", "stale", Kind::stale, State::pending, std::nullopt, when}};
    monitor::PrometheusText text;
    // The last argument is the present time, from which the ages are worked out: 2500 ms before it
    // gives 2.5.
    prometheusText(text, latest, alarms, when);
    EXPECT_EQ(text.text(),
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
    // The order of the variables is checked as well; the tests below pick KELVARIO_VALUE by its
    // position, 5.
    EXPECT_EQ(commandEnvironment({hot(State::firing, 351.2), State::pending}, 60),
              (Env{{"KELVARIO_STATION", "lab1"},
                   {"KELVARIO_RULE", "hot"},
                   {"KELVARIO_KIND", "above"},
                   {"KELVARIO_STATE", "firing"},
                   {"KELVARIO_PREVIOUS_STATE", "pending"},
                   {"KELVARIO_VALUE", "351.2"},
                   {"KELVARIO_TIME", "2026-05-04T22:07:09+01:00"}}));
    // Without a value the variable is still set, to an empty text, so the positions do not shift.
    EXPECT_EQ(commandEnvironment({hot(State::resolved, std::nullopt), State::firing}, 0).at(5).second, "");
}

// The value reaches the command and the JSON object as its line wrote it ("21.0"), the
// number beside it in the object; one worked out, or a record without its texts, as
// the number's own shortest form.
TEST(AlarmOutputs, TheValueAsItsLineWroteIt)
{
    struct Case {
        const char* name;
        const char* rule;
        Values values;
        // Runs parallel to values: the text at a position belongs to the value at the same
        // position, so it counts only when both lists are equally long.
        std::vector<std::string> written;
        const char* variable; // KELVARIO_VALUE
        const char* json;     // "value" and "written" of the object
    };
    // A deviation of 30 - 20 = 10 stands in no column, so it has no text. The number alone reads
    // "21" in the environment but 21.0 in the JSON object, which writes whole doubles with a
    // decimal.
    const Case cases[] = {
        {"above, its column's text", "{above: {column: T1, value: 20}}", {{"T1", 21.0}, {"Tx", 5.0}}, {"21.0", "5.00"},
         "21.0", R"(21.0 "21.0")"},
        {"below, a negative text", "{below: {column: T1, value: 0}}", {{"Tx", 1.0}, {"T1", -2.0}}, {"1.0", "-2.00"},
         "-2.00", R"(-2.0 "-2.00")"},
        {"no texts: a lab message's number", "{above: {column: T1, value: 20}}", {{"T1", 21.0}}, {}, "21",
         "21.0 null"},
        {"texts not one for each value: not trusted", "{above: {column: T1, value: 20}}", {{"T1", 21.0}}, {"21.0", "x"},
         "21", "21.0 null"},
        {"deviation: worked out, no text", "{deviation: {column: T1, from: Tx, by: 5}}", {{"T1", 30.0}, {"Tx", 20.0}},
         {"30.0", "20.0"}, "10", "10.0 null"},
        {"missing: a gap has no value", "{missing: {column: T1, records: 1}}", {{"T1", std::nullopt}}, {""}, "",
         "null null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlarmEngine engine(rulesOf(std::string("stations: {lab1: [") + c.rule + "]}"));
        // None of these rules has a time to run out, so the first record fires the alarm at once
        // and gives exactly one change.
        const auto changes = engine.record("lab1", when, c.values, 1, c.written);
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(commandEnvironment(changes[0], 0).at(5), std::make_pair(std::string("KELVARIO_VALUE"), std::string(c.variable)));
        const auto j = alarmJson(changes[0].alarm, 0);
        // The "written" key is left out when there is no text; the null here only stands for its
        // absence.
        EXPECT_EQ(j["value"].dump() + " " + (j.contains("written") ? j["written"].dump() : "null"), c.json);
        // What the API lists later is the same.
        EXPECT_EQ(alarmJson(engine.alarms().at(0), 0), j);
    }
}
