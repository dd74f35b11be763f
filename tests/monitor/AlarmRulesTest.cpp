// The alarm rules file: the shape a lab writes, its defaults, and every fault refused
// with its line and reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "AlarmRules.h"
#include "AlarmTestRules.h"

using namespace alarms;

// Feeds YAML text and files to the rules reader and checks what comes back, which is either a list
// of rules or a RulesError holding a line and a reason. Texts meant to be accepted mostly go
// through rulesOf, which turns a refusal into a test failure and an empty list. Texts meant to be
// refused go straight to readRules or readRulesFile, so that the error itself can be examined.
// Durations are also checked on their own, and the last tests cover the bounds on nesting, rule
// count and file size.
TEST(AlarmRules, ReadsTheDocumentedShapeWithItsDefaults)
{
    const auto rules = rulesOf(R"(
stations:
  "*":                        # every station
    - stale: {intervals: 3}
  lab1:
    - name: hot
      above: {column: T1, value: 350, for: 60s, clear: 345}
    - name: cold
      below: {column: T1, value: 20, for: 10m}
    - name: drift
      deviation: {column: T1, from: Tx, by: 5, for: 5m}
    - name: sensor
      missing: {column: "Odległość", records: 3}
    - name: runaway
      rate: {column: T1, per_minute: 20}
  lab2:
    - stale: {after: 1.5h}
    - above: {column: T3, value: 100}
    - missing: {column: T4}
    - name: quiet
      stale:
)");
    // Must be an ASSERT: rulesOf returns an empty list after a refusal, and the indexing below
    // would then run past its end. Six rules come from "*" and lab1, four from lab2, in the order
    // written.
    ASSERT_EQ(rules.size(), 10u);
    const Rule& stale = rules[0];
    EXPECT_EQ(stale.station, "*");
    EXPECT_EQ(stale.name, "stale");
    EXPECT_EQ(stale.kind, Kind::stale);
    EXPECT_EQ(stale.intervals, 3);
    EXPECT_EQ(stale.line, 4);

    const Rule& hot = rules[1];
    EXPECT_EQ(hot.station, "lab1");
    EXPECT_EQ(hot.name, "hot");
    EXPECT_EQ(hot.kind, Kind::above);
    EXPECT_EQ(hot.column, "T1");
    EXPECT_EQ(hot.value, 350);
    EXPECT_EQ(hot.clear, 345);
    EXPECT_EQ(hot.forSeconds, 60);
    EXPECT_EQ(hot.line, 6);

    EXPECT_EQ(rules[2].kind, Kind::below);
    EXPECT_EQ(rules[2].clear, 20); // the value when not given
    EXPECT_EQ(rules[2].forSeconds, 600);
    EXPECT_EQ(rules[3].from, "Tx");
    EXPECT_EQ(rules[3].by, 5);
    EXPECT_EQ(rules[3].forSeconds, 300);
    // The column name must come through byte for byte, letters beyond ASCII included.
    EXPECT_EQ(rules[4].column, "Odległość");
    EXPECT_EQ(rules[4].records, 3);
    EXPECT_EQ(rules[5].perMinute, 20);

    // Unnamed rules take their kind's name; the defaults.
    EXPECT_EQ(rules[6].name, "stale");
    // 1.5 h is 1.5 * 3600 = 5400 s. Giving 'after' leaves intervals at 0 instead of the default 3,
    // so a stale rule carries only one of the two limits.
    EXPECT_EQ(rules[6].afterSeconds, 5400);
    EXPECT_EQ(rules[6].intervals, 0);
    EXPECT_EQ(rules[7].name, "above");
    EXPECT_EQ(rules[7].forSeconds, 0);
    EXPECT_EQ(rules[8].records, 3);
    EXPECT_EQ(rules[9].name, "quiet");
    // A kind with nothing after its colon is accepted and takes its defaults, as "stale: {}"
    // would.
    EXPECT_EQ(rules[9].intervals, 3);
}

TEST(AlarmRules, EmptyStationListsAreNoRules)
{
    // An empty list alone would not prove acceptance, since rulesOf also returns one for a
    // refusal; the failure it records in that case tells the two apart.
    EXPECT_TRUE(rulesOf("stations: {}\n").empty());
    EXPECT_TRUE(rulesOf("stations:\n  lab1: []\n  lab2:\n").empty());
}

TEST(AlarmRules, Durations)
{
    // An empty optional stands for a refused text, which keeps "0s", a valid zero, distinct from
    // "90", refused for want of a unit.
    const struct {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {{"90s", 90}, {"5m", 300}, {"1h", 3600}, {"1.5h", 5400}, {"0s", 0},
                 {"90", {}},  {"5 m", {}}, {"m", {}},     {"-5m", {}},    {"5d", {}}, {"1e99h", {}}, {"", {}}};
    for (const auto& c : cases)
        EXPECT_EQ(parseDuration(c.text), c.seconds) << c.text;
}

TEST(AlarmRules, RefusesAFaultWithItsLineAndReason)
{
    const struct {
        const char* yaml;
        int line;
        const char* reason;
    } cases[] = {
        {"", 1, "holds no rules"},
        {"# only a comment\n", 1, "holds no rules"},
        {"stations: [a, b]\n", 1, "station names"},
        {"station:\n  lab1: []\n", 1, "unknown key 'station'"},
        {"stations:\n  lab1:\n    - hot: {column: T1}\n", 3, "unknown key 'hot' in a rule"},
        {"stations:\n  lab1:\n    - name: hot\n", 3, "names no kind"},
        {"stations:\n  lab1:\n    - above: {value: 3}\n", 3, "above needs 'column'"},
        {"stations:\n  lab1:\n    - above: {column: T1}\n", 3, "above needs 'value'"},
        {"stations:\n  lab1:\n    - above: {column: T1, value: hot}\n", 3, "'value' needs a number, not 'hot'"},
        {"stations:\n  lab1:\n    - above: {column: T1, value: .inf}\n", 3, "'value' needs a number"},
        {"stations:\n  lab1:\n    - above:\n        column: T1\n        value: 350\n        for: 60\n", 6,
         "'for' needs a time such as 90s, 5m or 1h, not '60'"},
        {"stations:\n  lab1:\n    - above: {column: T1, value: 350, clear: 355}\n", 3,
         "'clear' must be at or below the value"},
        {"stations:\n  lab1:\n    - below: {column: T1, value: 20, clear: 15}\n", 3,
         "'clear' must be at or above the value"},
        {"stations:\n  lab1:\n    - above: {column: T1, value: 1, vlaue: 2}\n", 3, "unknown key 'vlaue' in above"},
        {"stations:\n  lab1:\n    - above: {column: T1, value: 1}\n      below: {column: T1, value: 0}\n", 4,
         "one kind"},
        {"stations:\n  lab1:\n    - stale: {intervals: 3, after: 5m}\n", 3, "either 'intervals' or 'after'"},
        {"stations:\n  lab1:\n    - stale: {intervals: 0}\n", 3, "above zero"},
        {"stations:\n  lab1:\n    - missing: {column: T4, records: 2.5}\n", 3, "whole number"},
        {"stations:\n  lab1:\n    - rate: {column: T1, per_minute: 0}\n", 3, "above zero"},
        {"stations:\n  lab1:\n    - deviation: {column: T1, from: T1, by: 5}\n", 3, "same column"},
        {"stations:\n  lab1:\n    - above: {column: [T1, T2], value: 1}\n", 3, "'column' needs a single value"},
        {"stations:\n  lab1:\n    - stale: {}\n    - stale: {after: 1m}\n", 4,
         "'stale' is used twice for 'lab1' (first on line 3)"},
        {"stations:\n  lab1:\n    - name: a/b\n      stale: {}\n", 3, "goes into topics"},
        {"stations:\n  lab/1:\n    - stale: {}\n", 2, "not a station name"},
        {"stations:\n  lab1: []\n  lab1: []\n", 3, "given twice"},
        {"stations:\n  lab1:\n    stale: {}\n", 3, "are a list"},
        {"stations:\n  lab1:\n    - stale: {intervals: 3\n", 4, "not YAML"},
        {"stations:\n\tlab1: []\n", 2, "not YAML"},
    };
    for (const auto& c : cases) {
        const auto result = readRules(c.yaml);
        // get_if gives null when the text was accepted, so the ASSERT below has to come before e
        // is used.
        const auto* e = std::get_if<RulesError>(&result);
        ASSERT_NE(e, nullptr) << c.yaml;
        EXPECT_EQ(e->line, c.line) << c.yaml << e->text();
        EXPECT_NE(e->reason.find(c.reason), std::string::npos) << c.yaml << " gave: " << e->text();
    }
    // Nesting deep enough to exhaust the stack of a reader without a bound.
    const auto deep = readRules("stations: " + std::string(100000, '['));
    // The unclosed brackets make the text faulty in any case; what counts is that the reader
    // returns an error rather than crashing.
    ASSERT_TRUE(std::holds_alternative<RulesError>(deep));
    EXPECT_NE(std::get<RulesError>(deep).reason.find("not YAML"), std::string::npos);
}

// A list of rules named again and again through its alias: each use counts, and the
// station that passes the bound is refused with its line, before its rules are read.
TEST(AlarmRules, RulesAreBoundedAliasesCounted)
{
    // Builds a small text that stands for many rules: s0 spells out 100 of them under an anchor
    // and each further station repeats that list by alias. The rule names differ because a name
    // may be used only once in a station.
    const auto laughs = [](int stations) {
        std::string yaml = "stations:\n  s0: &many\n";
        for (int i = 0; i < 100; ++i)
            yaml += "    - {name: r" + std::to_string(i) + ", stale: {after: 1m}}\n";
        // Starts at 1 because s0 already counts as one of the stations.
        for (int i = 1; i < stations; ++i)
            yaml += "  s" + std::to_string(i) + ": *many\n";
        return yaml;
    };
    // 100 stations of 100 rules make exactly 10000, which is still accepted: the bound is
    // inclusive.
    const auto atBound = readRules(laughs(100));
    ASSERT_TRUE(std::holds_alternative<std::vector<Rule>>(atBound));
    EXPECT_EQ(std::get<std::vector<Rule>>(atBound).size(), maxRules);
    // Expanded in full this would be 6,000,000 rules, so the reader has to stop at the bound
    // instead of counting afterwards.
    const auto over = readRules(laughs(60000));
    const auto* e = std::get_if<RulesError>(&over);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->line, 2 + 100 + 100) << e->text(); // s100, the 101st list
    EXPECT_NE(e->reason.find("more than 10000 rules"), std::string::npos) << e->text();
}

TEST(AlarmRules, ReadsAFileAndRefusesOneItCannotRead)
{
    {
        // The unnamed stream closes at the end of this statement, so the text is on disk before it
        // is read.
        std::ofstream("rules.yaml") << "stations:\n  lab1:\n    - stale: {after: 2m}\n";
    }
    const auto read = readRulesFile("rules.yaml");
    ASSERT_TRUE(std::holds_alternative<std::vector<Rule>>(read));
    EXPECT_EQ(std::get<std::vector<Rule>>(read).at(0).afterSeconds, 120);

    const auto missing = readRulesFile("absent.yaml");
    ASSERT_TRUE(std::holds_alternative<RulesError>(missing));
    EXPECT_NE(std::get<RulesError>(missing).reason.find("cannot read absent.yaml"), std::string::npos);

    // An existing directory is no error for create_directory, so a second run in the same working
    // directory gets past this step.
    std::filesystem::create_directory("folder.yaml");
    // On Linux a directory can be opened for reading and fails only at the read itself, so
    // checking the open alone would not catch this case.
    EXPECT_TRUE(std::holds_alternative<RulesError>(readRulesFile("folder.yaml")));

    {
        // The text is valid YAML, an empty station map followed by 2 MiB of comment, so only its
        // size can be the reason for the refusal. The block closes the stream, and so writes out
        // the whole file, before it is read.
        std::ofstream big("big.yaml");
        big << "stations: {}\n";
        big << std::string(2 << 20, '#');
    }
    const auto large = readRulesFile("big.yaml");
    ASSERT_TRUE(std::holds_alternative<RulesError>(large));
    EXPECT_NE(std::get<RulesError>(large).reason.find("larger"), std::string::npos);
}
