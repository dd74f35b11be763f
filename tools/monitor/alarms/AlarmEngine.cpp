#include "AlarmEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace alarms {
namespace {

// As the page marks a station stale: no record for three of its intervals. A station
// back after such a break starts its timers again, as nothing is known of the time
// between.
constexpr double breakIntervals = 3;
constexpr double rateSpan = 60; // s: a rate is measured over a minute at least

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

const std::optional<double>* lookup(const Values& values, const std::string& column)
{
    for (const auto& [name, value] : values)
        if (name == column)
            return &value;
    return nullptr;
}

// The column's value, when the record has one.
std::optional<double> valueOf(const Values& values, const std::string& column)
{
    const auto* v = lookup(values, column);
    return v ? *v : std::nullopt;
}

bool active(State s)
{
    return s == State::pending || s == State::firing;
}

} // namespace

std::string_view stateName(State state)
{
    switch (state) {
    case State::ok: return "ok";
    case State::pending: return "pending";
    case State::firing: return "firing";
    case State::resolved: return "resolved";
    }
    return "ok";
}

AlarmEngine::AlarmEngine(std::vector<Rule> rules) : rules_(std::move(rules)) {}

std::vector<AlarmEngine::Watch> AlarmEngine::watchesFor(const std::string& station) const
{
    // The "*" rules first, except those the station's own rules replace by name.
    std::vector<Watch> watches;
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        const Rule& r = rules_[i];
        if (r.station != "*")
            continue;
        const bool replaced = std::any_of(rules_.begin(), rules_.end(),
                                          [&](const Rule& o) { return o.station == station && o.name == r.name; });
        if (!replaced)
            watches.emplace_back(i);
    }
    for (std::size_t i = 0; i < rules_.size(); ++i)
        if (rules_[i].station == station)
            watches.emplace_back(i);
    return watches;
}

void AlarmEngine::enter(const Station& st, const Rule& r, Watch& watch, State to, std::optional<double> value,
                        Time at, std::vector<Change>& changes)
{
    const State previous = watch.state;
    watch.state = to;
    watch.value = value;
    watch.since = at;
    changes.push_back({{st.name, r.name, r.kind, to, value, at}, previous});
}

// A limit (above, below, deviation): pending while it is beyond for less than its
// time, firing after, resolved once it is back past the clearing level.
void AlarmEngine::judgeLevel(const Station& st, Watch& watch, bool beyond, bool held, double value, Time t,
                             std::vector<Change>& changes) const
{
    const Rule& r = rules_[watch.rule];
    const double forSeconds = r.forSeconds;
    switch (watch.state) {
    case State::firing:
        if (!held)
            enter(st, r, watch, State::resolved, value, t, changes);
        return;
    case State::pending:
        if (!beyond)
            enter(st, r, watch, State::ok, value, t, changes);
        else if (seconds(t - watch.pendingSince) >= forSeconds)
            enter(st, r, watch, State::firing, value, t, changes);
        return;
    case State::ok:
    case State::resolved:
        if (!beyond)
            return;
        watch.pendingSince = t;
        enter(st, r, watch, forSeconds > 0 ? State::pending : State::firing, value, t, changes);
        return;
    }
}

void AlarmEngine::judge(Station& st, Watch& watch, Time t, const Values& values, std::vector<Change>& changes) const
{
    const Rule& r = rules_[watch.rule];
    switch (r.kind) {
    case Kind::stale:
        if (watch.state == State::firing)
            enter(st, r, watch, State::resolved, seconds(t - st.last), t, changes);
        return;
    case Kind::above:
    case Kind::below: {
        const auto v = valueOf(values, r.column);
        if (!v)
            return; // a gap tells nothing about a limit; `missing` watches gaps
        const bool up = r.kind == Kind::above;
        judgeLevel(st, watch, up ? *v > r.value : *v < r.value, up ? *v > r.clear : *v < r.clear, *v, t, changes);
        return;
    }
    case Kind::deviation: {
        const auto v = valueOf(values, r.column);
        const auto from = valueOf(values, r.from);
        if (!v || !from)
            return;
        const double d = *v - *from;
        judgeLevel(st, watch, std::abs(d) > r.by, std::abs(d) > r.by, d, t, changes);
        return;
    }
    case Kind::missing: {
        const auto* v = lookup(values, r.column);
        if (v && !*v) {
            ++watch.gaps;
            if (watch.gaps >= r.records && watch.state != State::firing)
                enter(st, r, watch, State::firing, std::nullopt, t, changes);
            else if (watch.gaps < r.records && !active(watch.state))
                enter(st, r, watch, State::pending, std::nullopt, t, changes);
            return;
        }
        // A value again, or the column no longer written (its sensor switched off).
        watch.gaps = 0;
        if (active(watch.state))
            enter(st, r, watch, watch.state == State::firing ? State::resolved : State::ok, v ? *v : std::nullopt, t,
                  changes);
        return;
    }
    case Kind::rate: {
        const auto v = valueOf(values, r.column);
        if (!v)
            return;
        auto& w = watch.window;
        w.emplace_back(t, *v);
        // Keep one value at least a minute old, and nothing older than it.
        while (w.size() > 2 && seconds(t - w[1].first) >= rateSpan)
            w.pop_front();
        const double span = seconds(t - w.front().first);
        if (span < rateSpan)
            return;
        const double perMinute = (*v - w.front().second) / span * 60;
        const bool beyond = std::abs(perMinute) > r.perMinute;
        if (beyond && watch.state != State::firing)
            enter(st, r, watch, State::firing, perMinute, t, changes);
        else if (!beyond && watch.state == State::firing)
            enter(st, r, watch, State::resolved, perMinute, t, changes);
        return;
    }
    }
}

AlarmEngine::Station& AlarmEngine::stationFor(std::string_view station, Time time)
{
    auto it = stations_.find(station);
    if (it == stations_.end()) {
        Station st{std::string(station), time, 0, watchesFor(std::string(station))};
        for (Watch& watch : st.watches)
            watch.since = time;
        it = stations_.emplace(st.name, std::move(st)).first;
    }
    return it->second;
}

void AlarmEngine::addStation(std::string_view station, Time lastRecord, double intervalSeconds)
{
    Station& st = stationFor(station, lastRecord);
    if (st.interval <= 0 && intervalSeconds > 0)
        st.interval = intervalSeconds;
}

std::vector<Change> AlarmEngine::record(std::string_view station, Time time, const Values& values,
                                        double intervalSeconds)
{
    std::vector<Change> changes;
    const bool known = stations_.find(station) != stations_.end();
    Station& st = stationFor(station, time);
    const bool back = known && st.interval > 0 && seconds(time - st.last) > breakIntervals * st.interval;
    if (intervalSeconds > 0)
        st.interval = intervalSeconds;
    for (Watch& watch : st.watches) {
        if (back) {
            watch.pendingSince = time;
            watch.window.clear();
        }
        judge(st, watch, time, values, changes);
    }
    st.last = std::max(st.last, time);
    return changes;
}

double AlarmEngine::staleAfter(const Station& st, const Rule& rule) const
{
    if (rule.intervals > 0)
        return st.interval > 0 ? rule.intervals * st.interval : -1;
    return rule.afterSeconds;
}

std::vector<Change> AlarmEngine::tick(Time now)
{
    std::vector<Change> changes;
    for (auto& [name, st] : stations_)
        for (Watch& watch : st.watches) {
            const Rule& r = rules_[watch.rule];
            if (r.kind != Kind::stale || watch.state == State::firing)
                continue;
            const double after = staleAfter(st, r);
            const double age = seconds(now - st.last);
            if (after > 0 && age > after)
                enter(st, r, watch, State::firing, age, now, changes);
        }
    return changes;
}

std::vector<Change> AlarmEngine::setRules(std::vector<Rule> rules, Time now)
{
    std::vector<Change> changes;
    std::vector<Rule> old = std::move(rules_);
    rules_ = std::move(rules);
    const auto sameRule = [](const Rule& a, const Rule& b) {
        return a.station == b.station && a.name == b.name && a.kind == b.kind && a.column == b.column &&
               a.from == b.from;
    };
    for (auto& [name, st] : stations_) {
        std::vector<Watch> watches = watchesFor(name);
        for (Watch& fresh : watches) {
            const auto kept = std::find_if(st.watches.begin(), st.watches.end(), [&](const Watch& s) {
                return s.rule != SIZE_MAX && sameRule(old[s.rule], rules_[fresh.rule]);
            });
            if (kept == st.watches.end()) {
                fresh.since = now;
                continue;
            }
            const std::size_t index = fresh.rule;
            fresh = std::move(*kept);
            fresh.rule = index;
            kept->rule = SIZE_MAX; // taken
        }
        // The rules that are gone end their alarms, told with their old names.
        for (Watch& s : st.watches)
            if (s.rule != SIZE_MAX && active(s.state))
                enter(st, old[s.rule], s, s.state == State::firing ? State::resolved : State::ok, s.value, now,
                      changes);
        st.watches = std::move(watches);
    }
    return changes;
}

std::vector<Alarm> AlarmEngine::alarms() const
{
    std::vector<Alarm> list;
    for (const auto& [name, st] : stations_)
        for (const Watch& watch : st.watches) {
            const Rule& r = rules_[watch.rule];
            list.push_back({name, r.name, r.kind, watch.state, watch.value, watch.since});
        }
    return list;
}

std::size_t AlarmEngine::firingCount() const
{
    std::size_t n = 0;
    for (const auto& [name, st] : stations_)
        for (const Watch& watch : st.watches)
            n += watch.state == State::firing;
    return n;
}

std::variant<std::vector<Change>, RulesError> reloadRules(AlarmEngine& engine, const std::string& path, Time now)
{
    auto read = readRulesFile(path);
    if (auto* error = std::get_if<RulesError>(&read))
        return std::move(*error);
    return engine.setRules(std::get<std::vector<Rule>>(std::move(read)), now);
}

} // namespace alarms
