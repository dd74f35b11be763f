#pragma once
// The alarm rules a lab writes in its rules file (YAML), and their reader. Logic
// without Qt; texts are UTF-8.
//
//   stations:
//     "*":                                 # every station
//       - stale: {intervals: 3}            # or {after: 5m}
//     lab1:
//       - name: hot
//         above: {column: T1, value: 350, for: 60s, clear: 345}
//       - below: {column: T1, value: 20, for: 10m}
//       - deviation: {column: T1, from: Tx, by: 5, for: 5m}
//       - missing: {column: "Odległość", records: 3}
//       - rate: {column: T1, per_minute: 20}
//
// Every kind also takes `for` (how long beyond before it fires) and `keep_firing_for`
// (how long a firing alarm stays firing once back within its limit).
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace alarms {

enum class Kind { stale, above, below, deviation, missing, rate };
std::string_view kindName(Kind kind);

struct Rule {
    std::string station;     // "*" for every station, or a station's name
    std::string name;        // the kind's name when the file gives none
    Kind kind = Kind::stale;
    std::string column;      // above, below, deviation, missing, rate
    std::string from;        // deviation: the column it is measured against
    double value = 0;        // above, below: the limit
    double clear = 0;        // above, below: where a firing alarm resolves (the limit by default)
    double by = 0;           // deviation: the largest distance still fine
    double perMinute = 0;    // rate: the fastest change still fine
    double forSeconds = 0;   // how long beyond before it fires
    double keepFiringSeconds = 0; // how long it stays firing once back within its limit
    double intervals = 0;    // stale: in the station's own intervals (0: `after` counts)
    double afterSeconds = 0; // stale: a fixed time
    int records = 0;         // missing: gaps in a row
    int line = 0;            // where the file defines it, for messages
};

struct RulesError {
    int line = 0;            // 1-based; 0 when the whole file is meant
    std::string reason;
    std::string text() const; // "line 7: …"
};

using RulesResult = std::variant<std::vector<Rule>, RulesError>;

// The most rules a file may give, every station's and "*" counted once.
constexpr std::size_t maxRules = 10000;

// Reads a rules file's text. Every fault is refused with its line and what is wrong,
// never by a crash, whatever the bytes.
RulesResult readRules(std::string_view yaml);
// Reads the file; a file that cannot be read, or one larger than a rules file can
// sensibly be, is refused the same way.
RulesResult readRulesFile(const std::string& path);

// "90s", "5m", "1h", "1.5h" -> seconds; nothing for anything else.
std::optional<double> parseDuration(std::string_view text);

} // namespace alarms
