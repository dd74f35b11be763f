// The alarm engine: for each kind, a sequence of records and clock ticks with the
// changes it must give, at their times and with their values; a station that comes
// back; a reloaded rules file.
#include <gtest/gtest.h>

#include <charconv>
#include <fstream>

#include "AlarmEngine.h"
#include "AlarmTestRules.h"

using namespace alarms;

namespace {

const Time t0 = Clock::from_time_t(1'780'000'000);

// Scenario times are seconds after t0 and may have a fraction; the cast brings them to the clock's
// own unit.
Time at(double s)
{
    return t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

std::string shortest(double v)
{
    char b[32];
    return std::string(b, std::to_chars(b, b + sizeof b, v).ptr);
}

// "70 lab1/hot firing 353": seconds after t0, the alarm, its new state and value.
std::string describe(const Change& c)
{
    // The time is the alarm's own since, not the time of the step, so a change dated wrongly by
    // the engine shows up here. An alarm without a value prints "-".
    const Alarm& a = c.alarm;
    return shortest(std::chrono::duration<double>(a.since - t0).count()) + " " + a.station + "/" + a.rule + " " +
           std::string(stateName(a.state)) + " " + (a.value ? shortest(*a.value) : "-");
}

// One step: a record of `station` (values by column, nullopt a gap), or a clock tick.
struct Step {
    // The defaults make {time, values} a record of lab1. On a tick the values and the station are
    // not used.
    double time;
    Values values;
    bool tick = false;
    std::string station = "lab1";
};

Step tick(double time)
{
    return {time, {}, true};
}

struct Scenario {
    const char* name;
    const char* rules;
    // Seconds between the station's records, handed over with each record; 0 means the interval is
    // not known.
    double interval;
    std::vector<Step> steps;
    std::vector<std::string> changes;
};

// Collects the changes of all steps in the order the engine gave them. The engine belongs to the
// caller and keeps its state, so a test can go on with a second call where the first one stopped.
std::vector<std::string> play(AlarmEngine& engine, const std::vector<Step>& steps, double interval)
{
    std::vector<std::string> seen;
    for (const Step& s : steps)
        for (const Change& c : s.tick ? engine.tick(at(s.time)) : engine.record(s.station, at(s.time), s.values, interval))
            seen.push_back(describe(c));
    return seen;
}

Values t1(double v)
{
    return {{"T1", v}};
}

} // namespace

TEST(AlarmEngine, EachKindGoesThroughItsStatesAtTheRightTimes)
{
    // A column that is in the record but has no value, unlike a column the record lacks. In the
    // deviation scenario the gap in Tx at 240 neither clears the alarm nor restarts its time:
    // pending since 60 with 294 - 300 = -6, it fires at 360, when five minutes are over.
    const std::optional<double> gap;
    // A stale alarm's value is the age of the latest record: last seen at 10 with 3 x 10 s
    // allowed, 40 is exactly 30 s and still fine, 41 gives 31 and fires. A rate compares with the
    // value a minute before and needs that full minute first: at 60 it is 130 - 100 = 30, at 80 it
    // is 130 - 110 = 20, which is no longer above the limit.
    const Scenario scenarios[] = {
        {"above: pending, firing once its time has run out, held down to clear (hysteresis), resolved",
         "stations: {lab1: [{name: hot, above: {column: T1, value: 350, for: 60s, clear: 345}}]}",
         10,
         {{0, t1(340)}, {10, t1(351)}, {40, t1(352)}, {69, t1(353)}, {70, t1(354)}, {80, t1(346)}, {90, t1(345)},
          {100, t1(351)}},
         {"10 lab1/hot pending 351", "70 lab1/hot firing 354", "90 lab1/hot resolved 345",
          "100 lab1/hot pending 351"}},
        {"above: back below before its time is ok again, not resolved; a gap changes nothing",
         "stations: {lab1: [{above: {column: T1, value: 350, for: 60s}}]}",
         10,
         {{0, t1(351)}, {30, {{"T1", gap}}}, {40, t1(349)}, {50, t1(351)}, {200, {{"T3", 1.0}}}},
         {"0 lab1/above pending 351", "40 lab1/above ok 349", "50 lab1/above pending 351"}},
        {"above without a time fires at once and clears at its value",
         "stations: {lab1: [{above: {column: T1, value: 350}}]}",
         1,
         {{0, t1(350)}, {1, t1(350.1)}, {2, t1(350.05)}, {3, t1(350)}},
         {"1 lab1/above firing 350.1", "3 lab1/above resolved 350"}},
        {"below, with its clearing level above it",
         "stations: {lab1: [{name: cold, below: {column: T1, value: 20, for: 10m, clear: 22}}]}",
         300,
         {{0, t1(19)}, {300, t1(18)}, {600, t1(19.5)}, {900, t1(21)}, {1200, t1(22)}},
         {"0 lab1/cold pending 19", "600 lab1/cold firing 19.5", "1200 lab1/cold resolved 22"}},
        {"deviation: the distance from the set point either way, as its value",
         "stations: {lab1: [{name: drift, deviation: {column: T1, from: Tx, by: 5, for: 5m}}]}",
         60,
         {{0, {{"T1", 300.0}, {"Tx", 300.0}}},
          {60, {{"T1", 294.0}, {"Tx", 300.0}}},
          {240, {{"T1", 290.0}, {"Tx", gap}}},
          {360, {{"T1", 293.5}, {"Tx", 300.0}}},
          {420, {{"T1", 296.0}, {"Tx", 300.0}}}},
         {"60 lab1/drift pending -6", "360 lab1/drift firing -6.5", "420 lab1/drift resolved -4"}},
        {"missing: pending from the first gap, firing at the Nth in a row, resolved by a value",
         "stations: {lab1: [{name: sensor, missing: {column: Odległość, records: 3}}]}",
         1,
         {{0, {{"Odległość", 12.5}}},
          {1, {{"Odległość", gap}}},
          {2, {{"Odległość", 12.4}}},
          {3, {{"Odległość", gap}}},
          {4, {{"Odległość", gap}}},
          {5, {{"Odległość", gap}}},
          {6, {{"Odległość", gap}}},
          {7, {{"Odległość", 12.6}}}},
         {"1 lab1/sensor pending -", "2 lab1/sensor ok 12.4", "3 lab1/sensor pending -", "5 lab1/sensor firing -",
          "7 lab1/sensor resolved 12.6"}},
        {"missing: a column no longer written ends the alarm",
         "stations: {lab1: [{missing: {column: T4, records: 1}}]}",
         1,
         {{0, {{"T4", gap}}}, {1, {{"T1", 20.0}}}},
         {"0 lab1/missing firing -", "1 lab1/missing resolved -"}},
        {"rate: measured over a minute, either way, resolved once the minute's change is at most the limit",
         "stations: {lab1: [{name: runaway, rate: {column: T1, per_minute: 20}}]}",
         30,
         {{0, t1(100)}, {10, t1(105)}, {20, t1(110)}, {30, t1(115)}, {40, t1(120)}, {50, t1(125)}, {60, t1(130)},
          {70, t1(130)}, {80, t1(130)}, {90, t1(130)}, {100, t1(130)}, {110, t1(130)}, {120, t1(130)},
          {180, t1(100)}, {240, t1(85)}},
         {"60 lab1/runaway firing 30", "80 lab1/runaway resolved 20", "180 lab1/runaway firing -30",
          "240 lab1/runaway resolved -15"}},
        {"stale: three of the station's own intervals without a record, on the clock; resolved by a record",
         "stations: {\"*\": [{stale: {intervals: 3}}]}",
         10,
         {{0, t1(20)}, {10, t1(20)}, tick(39), tick(40), tick(41), tick(42), {50, t1(20)}, tick(51)},
         {"41 lab1/stale firing 31", "50 lab1/stale resolved 40"}},
        {"stale after a fixed time, also for a station whose interval is not known",
         "stations: {\"*\": [{stale: {after: 5m}}]}",
         0,
         {{0, t1(20)}, tick(300), tick(301), tick(302), {400, t1(20)}},
         {"301 lab1/stale firing 301", "400 lab1/stale resolved 400"}},
        {"stale with a time: pending once beyond, firing when its time has run out",
         "stations: {lab1: [{stale: {after: 1m, for: 30s}}]}",
         0,
         {{0, t1(20)}, tick(60), tick(61), tick(80), tick(91), {100, t1(20)}},
         {"61 lab1/stale pending 61", "91 lab1/stale firing 91", "100 lab1/stale resolved 100"}},
        {"missing with a time: its gaps in a row and its time, both",
         "stations: {lab1: [{missing: {column: T4, records: 2, for: 3s}}]}",
         1,
         {{0, {{"T4", gap}}}, {1, {{"T4", gap}}}, {2, {{"T4", gap}}}, {3, {{"T4", gap}}}, {4, {{"T4", 20.0}}}},
         {"0 lab1/missing pending -", "3 lab1/missing firing -", "4 lab1/missing resolved 20"}},
        {"rate with a time",
         "stations: {lab1: [{name: runaway, rate: {column: T1, per_minute: 20, for: 20s}}]}",
         10,
         {{0, t1(100)}, {30, t1(115)}, {60, t1(130)}, {70, t1(135)}, {80, t1(140)}, {90, t1(145)}},
         {"60 lab1/runaway pending 30", "80 lab1/runaway firing 30"}},
        {"keep_firing_for: back within its limit for that long before it resolves, on the clock too",
         "stations: {lab1: [{above: {column: T1, value: 350, keep_firing_for: 30s}}]}",
         10,
         {{0, t1(351)}, {10, t1(340)}, {20, t1(351)}, {30, t1(340)}, tick(59), tick(60), {70, t1(340)}},
         {"0 lab1/above firing 351", "60 lab1/above resolved 340"}},
        {"a station's own rule replaces the \"*\" rule of its name; other stations keep it",
         "stations: {\"*\": [{stale: {intervals: 3}}], lab1: [{stale: {after: 1h}}]}",
         10,
         {{0, t1(20)}, {0, t1(20), false, "lab2"}, tick(100)},
         {"100 lab2/stale firing 100"}},
    };
    // With keep_firing_for, the return at 10 is cancelled by the 351 at 20. The wait starts again
    // at 30, so its 30 s end at 60 and the tick at 59 gives nothing. For missing with both
    // conditions, the second gap comes at 1 but the 3 s are over only at 3, so it fires there.
    for (const Scenario& s : scenarios) {
        // A new engine for each scenario, so no state, timer or minute of values carries over.
        AlarmEngine engine(rulesOf(s.rules));
        EXPECT_EQ(play(engine, s.steps, s.interval), s.changes) << s.name;
    }
}

TEST(AlarmEngine, AStationFollowedButSilentGoesStale)
{
    AlarmEngine engine(rulesOf("stations: {\"*\": [{stale: {intervals: 3}}], lab2: [{stale: {after: 2m}}]}"));
    // Adding a station starts its stale clock though it has sent nothing. lab1 may be silent for 3
    // x 10 s, so 30 is fine and 31 fires; lab2's own rule allows 120 s and fires at 121.
    engine.addStation("lab1", at(0), 10);
    engine.addStation("lab2", at(0), 0);
    engine.addStation("lab3", at(0), 0); // its interval unknown: never stale by intervals
    EXPECT_EQ(play(engine, {tick(30), tick(31), tick(121), tick(1000)}, 0),
              (std::vector<std::string>{"31 lab1/stale firing 31", "121 lab2/stale firing 121"}));
    engine.addStation("lab1", at(500), 10); // known already: changes nothing
    // The value 1001 is counted from the first addStation at 0. Had the second one restarted the
    // clock, it would be 501.
    EXPECT_EQ(play(engine, {{1001, t1(20)}}, 0), (std::vector<std::string>{"1001 lab1/stale resolved 1001"}));
}

TEST(AlarmEngine, AStationThatComesBackStartsItsTimersAgain)
{
    // At 10 hot has been pending for 10 s, then the station is silent until 200. Its 60 s start
    // again with that record, so hot fires at 260 and not at 200. No second "pending" is told, as
    // the state never changed. The stale alarm resolves with 190, the length of the silence.
    AlarmEngine engine(rulesOf(R"(
stations:
  "*":
    - stale: {intervals: 3}
  lab1:
    - name: hot
      above: {column: T1, value: 350, for: 60s}
    - name: runaway
      rate: {column: T1, per_minute: 20}
)"));
    // Pending before the break; what the break hid does not count toward its time, nor
    // toward a rate over the minute.
    EXPECT_EQ(play(engine,
                   {{0, t1(351)}, {10, t1(352)}, tick(45), {200, t1(352)}, {230, t1(353)}, {260, t1(353)}},
                   10),
              (std::vector<std::string>{"0 lab1/hot pending 351", "45 lab1/stale firing 35",
                                        "200 lab1/stale resolved 190", "260 lab1/hot firing 353"}));

    const auto alarms = engine.alarms();
    ASSERT_EQ(alarms.size(), 3u);
    // The rules under "*" come first, then the station's own in the order of the file.
    EXPECT_EQ(alarms[0].rule, "stale");
    EXPECT_EQ(alarms[0].state, State::resolved);
    EXPECT_EQ(alarms[0].since, at(200));
    EXPECT_EQ(alarms[1].rule, "hot");
    EXPECT_EQ(alarms[1].state, State::firing);
    EXPECT_EQ(alarms[2].state, State::ok);
    EXPECT_EQ(alarms[2].since, at(0)); // since the station was first seen
    // Only hot counts; the resolved stale alarm is still listed but no longer fires.
    EXPECT_EQ(engine.firingCount(), 1u);
}

TEST(AlarmEngine, AReloadKeepsTheStateOfRulesStillThereAndEndsTheOthers)
{
    AlarmEngine engine(rulesOf(R"(
stations:
  lab1:
    - name: hot
      above: {column: T1, value: 350, clear: 345}
    - name: cold
      below: {column: T1, value: 400}
    - name: slow
      above: {column: T1, value: 300, for: 1h}
)"));
    // The station's interval is not known: no break between its records.
    EXPECT_EQ(play(engine, {{0, t1(352)}}, 0),
              (std::vector<std::string>{"0 lab1/hot firing 352", "0 lab1/cold firing 352", "0 lab1/slow pending 352"}));

    // hot: a new limit, same column: still firing, judged by the new clearing level from
    // the next record; cold: gone, resolved; slow: unchanged, its time runs on; new: ok.
    auto changes = engine.setRules(rulesOf(R"(
stations:
  lab1:
    - name: hot
      above: {column: T1, value: 355, clear: 353}
    - name: slow
      above: {column: T1, value: 300, for: 1h}
    - name: new
      below: {column: T1, value: 0}
)"),
                                   at(5));
    // Only cold gives a change. The 352 already meets hot's new clearing level of 353, but the
    // reload itself judges no values.
    ASSERT_EQ(changes.size(), 1u);
    // A removed rule resolves at the time of the reload and keeps the last value it was judged by.
    EXPECT_EQ(describe(changes[0]), "5 lab1/cold resolved 352");
    EXPECT_EQ(changes[0].previous, State::firing);

    // 352 is not above the new clearing level 353, so hot resolves at the first record after the
    // reload. slow has been pending since 0, and its hour ends at 3600; had the reload restarted
    // it, 3605 would be the earliest.
    EXPECT_EQ(play(engine, {{10, t1(352)}, {3600, t1(352)}}, 0),
              (std::vector<std::string>{"10 lab1/hot resolved 352", "3600 lab1/slow firing 352"}));
    const auto alarms = engine.alarms();
    ASSERT_EQ(alarms.size(), 3u);
    EXPECT_EQ(alarms[2].rule, "new");
    EXPECT_EQ(alarms[2].state, State::ok);
    // A rule that came with the reload counts from then, not from when the station was first seen.
    EXPECT_EQ(alarms[2].since, at(5));

    // A file refused on reload leaves the rules and states as they were.
    {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before reloadRules reads it.
        std::ofstream("rules.yaml") << "stations:\n  lab1:\n    - above: {column: T1}\n";
    }
    const auto refused = reloadRules(engine, "rules.yaml", at(3700));
    ASSERT_TRUE(std::holds_alternative<RulesError>(refused));
    // The error names the line of the file: the rule without its value is on the third.
    EXPECT_EQ(std::get<RulesError>(refused).text(), "line 3: above needs 'value'");
    EXPECT_EQ(engine.alarms().size(), 3u);
    EXPECT_EQ(engine.firingCount(), 1u);

    {
        // A file without stations is valid, so unlike the broken one it is applied and takes all
        // the rules away.
        std::ofstream("rules.yaml") << "stations: {}\n";
    }
    const auto emptied = reloadRules(engine, "rules.yaml", at(3700));
    ASSERT_TRUE(std::holds_alternative<std::vector<Change>>(emptied));
    // Of the three alarms only slow was firing. hot was already resolved and new was ok, so both
    // go without a change.
    ASSERT_EQ(std::get<std::vector<Change>>(emptied).size(), 1u);
    EXPECT_EQ(describe(std::get<std::vector<Change>>(emptied)[0]), "3700 lab1/slow resolved 352");
    EXPECT_TRUE(engine.alarms().empty());
}

// What the engine keeps per station is bounded by what the monitor keeps: a resolved
// alarm is forgotten after a quarter of an hour (no change told), a station given up
// goes with its alarms, and a rule on a column the station does not write says so once.
TEST(AlarmEngine, ItForgetsWhatNoLongerMatters)
{
    AlarmEngine engine(rulesOf(R"(
stations:
  "*":
    - name: hot
      above: {column: T1, value: 350}
    - name: drift
      deviation: {column: T1, from: Tq, by: 5}
)"));
    // Resolved at 10, the alarm is kept for 900 s: the tick at 909 is one second short, and the
    // one at 910 below forgets it.
    EXPECT_EQ(play(engine, {{0, t1(351)}, {10, t1(340)}, tick(909)}, 0),
              (std::vector<std::string>{"0 lab1/hot firing 351", "10 lab1/hot resolved 340"}));
    EXPECT_EQ(engine.alarms().at(0).state, State::resolved);
    EXPECT_TRUE(play(engine, {tick(910)}, 0).empty()) << "forgotten without a change";
    // Forgetting puts the alarm back to ok and drops its value; the rule itself stays listed.
    EXPECT_EQ(engine.alarms().at(0).state, State::ok);
    EXPECT_EQ(engine.alarms().at(0).value, std::nullopt);

    EXPECT_EQ(engine.alarms().at(1).note, "no column Tq");
    EXPECT_EQ(engine.alarms().at(1).state, State::ok);
    // Two records came without Tq, but the notice is given a single time. The note on the alarm,
    // by contrast, stays until a record brings the column.
    EXPECT_EQ(engine.takeNotices(), (std::vector<std::string>{"lab1/drift: no column Tq"})) << "once, not per record";
    play(engine, {{920, {{"T1", 20.0}, {"Tq", 20.0}}}}, 0);
    EXPECT_EQ(engine.alarms().at(1).note, "");

    play(engine, {{930, t1(351), false, "lab2"}}, 0);
    EXPECT_EQ(engine.stationCount(), 2u);
    // The names of all the station's alarms come back, not only of those that fired: drift never
    // did.
    EXPECT_EQ(engine.forgetStation("lab2"), (std::vector<std::string>{"hot", "drift"}));
    EXPECT_EQ(engine.stationCount(), 1u);
    EXPECT_EQ(engine.firingCount(), 0u);
    // A station that is not known is no error; there is just nothing to name.
    EXPECT_TRUE(engine.forgetStation("lab2").empty());
}

// Many "*" rules and many stations: each new station matches the rules once, by name.
TEST(AlarmEngine, EveryStationRulesAreMatchedByName)
{
    std::string yaml = "stations:\n  \"*\":\n";
    for (int i = 0; i < 2000; ++i)
        yaml += "    - {name: s" + std::to_string(i) + ", stale: {after: 1h}}\n";
    // lab7's own s7 takes the place of the "*" rule of that name, so it must not add an alarm to
    // the 2000.
    yaml += "  lab7:\n    - {name: s7, stale: {after: 1m}}\n";
    AlarmEngine engine(rulesOf(yaml));
    for (int i = 0; i < 100; ++i)
        engine.addStation("lab" + std::to_string(i), at(0), 0);
    EXPECT_EQ(engine.alarms().size(), 100u * 2000);
    // 61 s is past the one minute of lab7's s7 and far from the hour of all the others, so one
    // change shows that the right rule was replaced at the right station.
    const auto changes = engine.tick(at(61));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(describe(changes[0]), "61 lab7/s7 firing 61");
}
