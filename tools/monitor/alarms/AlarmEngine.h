#pragma once
// Applies the rules to each station's records and to the clock. Each kind only reads:
// from a record or the clock it tells whether its alarm is beyond its limit, whether a
// firing one is still held (not yet back past `clear`) and with what value. One state
// machine then takes every alarm (one per station and rule) ok -> pending (its `for`
// not yet run out) -> firing -> resolved (after `keep_firing_for`), keeping the value
// at its last change and the time of that change. Logic without Qt: the caller feeds
// records and clock ticks and gets the changes back.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "AlarmRules.h"

namespace alarms {

using Clock = std::chrono::system_clock;
using Time = Clock::time_point;
// A record's values by header name, in line order; empty for a gap ("  00").
using Values = std::vector<std::pair<std::string, std::optional<double>>>;

enum class State { ok, pending, firing, resolved };
std::string_view stateName(State state);

struct Alarm {
    std::string station;
    std::string rule;
    Kind kind = Kind::stale;
    State state = State::ok;
    std::optional<double> value; // what brought the current state (stale: the record's age in s,
                                 // deviation: column minus from, rate: change per minute)
    Time since{};                // when the current state began
    std::string note;            // why it cannot judge ("no column Tx"), or empty
    std::string written;         // the value as its line wrote it ("21.0"); empty for one
                                 // worked out (stale, deviation, rate) or none
};

struct Change {
    Alarm alarm;                 // as it is after the change
    State previous = State::ok;
};

class AlarmEngine {
public:
    explicit AlarmEngine(std::vector<Rule> rules = {});

    // A record of `station` written at `time`; `intervalSeconds` is the station's own
    // measuring interval (0: not known yet). `written`: each value's text as the line
    // has it, beside `values` (or none at all).
    std::vector<Change> record(std::string_view station, Time time, const Values& values, double intervalSeconds,
                               const std::vector<std::string>& written = {});
    // A station the monitor follows, known before any record of it comes here: stale
    // counts from `lastRecord` (its last record's time, or the monitor's start when it
    // has none). Nothing changes for a station already known.
    void addStation(std::string_view station, Time lastRecord, double intervalSeconds);
    // The clock: stations that stopped writing go stale, alarms kept firing past their
    // clearing resolve once `keep_firing_for` has run out, and a resolved alarm is
    // forgotten (ok again, without a change told) after `resolvedKept`.
    std::vector<Change> tick(Time now);
    // A station the monitor no longer keeps: its alarms go without a change told. The
    // rules' names its alarms had, for the caller to clear what it published of them.
    std::vector<std::string> forgetStation(std::string_view station);
    // What the engine noticed once since last asked ("lab1/drift: no column Tx").
    std::vector<std::string> takeNotices();
    // New rules (a reloaded file). An alarm whose rule is still there (same station,
    // name, kind and columns) keeps its state and its timers and is judged by the new
    // limits from the next record; the alarms of rules that are gone end: a firing one
    // as resolved, a pending one as ok.
    std::vector<Change> setRules(std::vector<Rule> rules, Time now);

    // Every station's alarms, stations by name, each station's in the file's order.
    std::vector<Alarm> alarms() const;
    std::size_t firingCount() const;
    std::size_t stationCount() const { return stations_.size(); }

    static constexpr std::chrono::minutes resolvedKept{15};

private:
    // What a kind reads from a record or from the clock.
    struct Reading {
        bool beyond = false;  // past its limit
        bool held = false;    // a firing alarm is not yet back past its clearing level
        bool due = true;      // the kind's own count is met (missing: its gaps in a row)
        std::optional<double> value;
        std::string written;
    };
    struct Watch {
        explicit Watch(std::size_t r) : rule(r) {}
        std::size_t rule;        // index into rules_
        State state = State::ok;
        std::optional<double> value;
        std::string written;
        Time since{};
        Time pendingSince{};     // beyond since then
        std::optional<Time> clearedSince; // firing, but back within its limit since then
        std::optional<double> lastValue;  // the latest reading's
        std::string lastWritten;
        int gaps = 0;            // missing: gaps in a row
        std::vector<std::pair<Time, double>> window; // rate: the last minute's values (none
                                                     // held by the other kinds)
        std::string note;
    };
    struct Station {
        std::string name;
        Time last{};
        double interval = 0;
        std::vector<Watch> watches;
    };

    void index();
    std::vector<Watch> watchesFor(const std::string& station) const;
    Station& stationFor(std::string_view station, Time time);
    static void enter(const Station& st, const Rule& r, Watch& watch, State to, std::optional<double> value,
                      const std::string& written, Time at, std::vector<Change>& changes);
    void apply(const Station& st, Watch& watch, const Reading& reading, Time t, std::vector<Change>& changes) const;
    std::optional<Reading> read(const Station& st, Watch& watch, Time t, const Values& values,
                                const std::vector<std::string>& written);
    std::optional<Reading> readClock(const Station& st, const Watch& watch, Time now) const;
    double staleAfter(const Station& st, const Rule& rule) const;

    std::vector<Rule> rules_;
    std::vector<std::size_t> everyStation_;                          // the "*" rules
    std::map<std::string, std::vector<std::size_t>, std::less<>> own_; // each station's own
    std::map<std::string, Station, std::less<>> stations_;
    std::vector<std::string> notices_;
};

// Reads the rules file again (on SIGHUP). A file refused leaves the engine and its
// rules as they were; the error says why.
std::variant<std::vector<Change>, RulesError> reloadRules(AlarmEngine& engine, const std::string& path, Time now);

} // namespace alarms
