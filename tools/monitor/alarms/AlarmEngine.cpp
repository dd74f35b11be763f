#include "AlarmEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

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

AlarmEngine::AlarmEngine(std::vector<Rule> rules) : rules_(std::move(rules))
{
    index();
}

void AlarmEngine::index()
{
    everyStation_.clear();
    own_.clear();
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        if (rules_[i].station == "*")
            everyStation_.push_back(i);
        else
            own_[rules_[i].station].push_back(i);
    }
}

std::vector<AlarmEngine::Watch> AlarmEngine::watchesFor(const std::string& station) const
{
    // The "*" rules first, except those the station's own rules replace by name.
    std::vector<Watch> watches;
    const auto own = own_.find(station);
    std::set<std::string_view> replaced;
    if (own != own_.end())
        for (const std::size_t i : own->second)
            replaced.insert(rules_[i].name);
    for (const std::size_t i : everyStation_)
        if (!replaced.count(rules_[i].name))
            watches.emplace_back(i);
    if (own != own_.end())
        for (const std::size_t i : own->second)
            watches.emplace_back(i);
    return watches;
}

void AlarmEngine::enter(const Station& st, const Rule& r, Watch& watch, State to, std::optional<double> value,
                        const std::string& written, Time at, std::vector<Change>& changes)
{
    const State previous = watch.state;
    watch.state = to;
    watch.value = value;
    watch.written = value ? written : std::string();
    watch.since = at;
    watch.clearedSince.reset();
    changes.push_back({{st.name, r.name, r.kind, to, value, at, watch.note, watch.written}, previous});
}

// The one state machine, whatever the kind: beyond for `for` (and the kind's own count)
// fires, back within it before that is ok again; a firing alarm resolves once it is no
// longer held, `keep_firing_for` after that when the rule gives one.
void AlarmEngine::apply(const Station& st, Watch& watch, const Reading& reading, Time t,
                        std::vector<Change>& changes) const
{
    const Rule& r = rules_[watch.rule];
    watch.lastValue = reading.value;
    watch.lastWritten = reading.written;
    switch (watch.state) {
    case State::firing:
        if (reading.held) {
            watch.clearedSince.reset();
        } else if (r.keepFiringSeconds <= 0 || (watch.clearedSince && seconds(t - *watch.clearedSince) >= r.keepFiringSeconds)) {
            enter(st, r, watch, State::resolved, reading.value, reading.written, t, changes);
        } else if (!watch.clearedSince) {
            watch.clearedSince = t;
        }
        return;
    case State::pending:
        if (!reading.beyond)
            enter(st, r, watch, State::ok, reading.value, reading.written, t, changes);
        else if (reading.due && seconds(t - watch.pendingSince) >= r.forSeconds)
            enter(st, r, watch, State::firing, reading.value, reading.written, t, changes);
        return;
    case State::ok:
    case State::resolved:
        if (!reading.beyond)
            return;
        watch.pendingSince = t;
        enter(st, r, watch, reading.due && r.forSeconds <= 0 ? State::firing : State::pending, reading.value,
              reading.written, t, changes);
        return;
    }
}

// What a record tells of one rule; nothing when it tells nothing (a gap in a limit's
// column, a rate's first minute). A column the record does not have is noted.
std::optional<AlarmEngine::Reading> AlarmEngine::read(const Station& st, Watch& watch, Time t, const Values& values,
                                                      const std::vector<std::string>& written)
{
    const Rule& r = rules_[watch.rule];
    std::string note;
    const auto column = [&](const std::string& name) {
        const auto* v = lookup(values, name);
        if (!v && note.empty())
            note = "no column " + name;
        return v;
    };
    // A column's value as its line wrote it.
    const auto text = [&](const std::string& name) {
        for (std::size_t i = 0; written.size() == values.size() && i < values.size(); ++i)
            if (values[i].first == name)
                return written[i];
        return std::string();
    };
    std::optional<Reading> reading;
    switch (r.kind) {
    case Kind::stale:
        // A record: the station writes again.
        reading = Reading{false, false, true, seconds(t - st.last), {}};
        break;
    case Kind::above:
    case Kind::below: {
        const auto* v = column(r.column);
        if (!v || !*v)
            break; // a gap tells nothing about a limit; `missing` watches gaps
        const bool up = r.kind == Kind::above;
        reading = Reading{up ? **v > r.value : **v < r.value, up ? **v > r.clear : **v < r.clear, true, **v,
                          text(r.column)};
        break;
    }
    case Kind::deviation: {
        const auto* v = column(r.column);
        const auto* from = column(r.from);
        if (!v || !from || !*v || !*from)
            break;
        const double d = **v - **from;
        const bool beyond = std::abs(d) > r.by;
        reading = Reading{beyond, beyond, true, d, {}};
        break;
    }
    case Kind::missing: {
        const auto* v = column(r.column);
        if (v && !*v) {
            ++watch.gaps;
            reading = Reading{true, true, watch.gaps >= r.records, std::nullopt, {}};
        } else {
            // A value again, or the column no longer written (its sensor switched off).
            watch.gaps = 0;
            reading = Reading{false, false, true, v ? *v : std::nullopt, text(r.column)};
        }
        break;
    }
    case Kind::rate: {
        const auto* v = column(r.column);
        if (!v || !*v)
            break;
        auto& w = watch.window;
        w.emplace_back(t, **v);
        // Keep one value at least a minute old, and nothing older than it.
        std::size_t old = 0;
        while (w.size() - old > 2 && seconds(t - w[old + 1].first) >= rateSpan)
            ++old;
        w.erase(w.begin(), w.begin() + std::ptrdiff_t(old));
        const double span = seconds(t - w.front().first);
        if (span < rateSpan)
            break;
        const double perMinute = (**v - w.front().second) / span * 60;
        const bool beyond = std::abs(perMinute) > r.perMinute;
        reading = Reading{beyond, beyond, true, perMinute, {}};
        break;
    }
    }
    if (note != watch.note) {
        if (!note.empty())
            notices_.push_back(st.name + "/" + r.name + ": " + note);
        watch.note = std::move(note);
    }
    return reading;
}

// What the clock tells of one rule: only `stale` is judged by it.
std::optional<AlarmEngine::Reading> AlarmEngine::readClock(const Station& st, const Watch& watch, Time now) const
{
    const Rule& r = rules_[watch.rule];
    if (r.kind != Kind::stale)
        return std::nullopt;
    const double after = staleAfter(st, r);
    if (after <= 0)
        return std::nullopt;
    const double age = seconds(now - st.last);
    return Reading{age > after, age > after, true, age, {}};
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
                                        double intervalSeconds, const std::vector<std::string>& written)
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
        if (const auto reading = read(st, watch, time, values, written))
            apply(st, watch, *reading, time, changes);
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
            if (const auto reading = readClock(st, watch, now)) {
                apply(st, watch, *reading, now, changes);
            } else if (watch.state == State::firing && watch.clearedSince) {
                // Back within its limit at the last record: resolved once its time to
                // keep firing has run out, records or not.
                apply(st, watch, Reading{false, false, true, watch.lastValue, watch.lastWritten}, now, changes);
            }
            if (watch.state == State::resolved && now - watch.since >= resolvedKept) {
                watch.state = State::ok;
                watch.value.reset();
                watch.written.clear();
            }
        }
    return changes;
}

std::vector<std::string> AlarmEngine::forgetStation(std::string_view station)
{
    std::vector<std::string> names;
    const auto it = stations_.find(station);
    if (it == stations_.end())
        return names;
    for (const Watch& watch : it->second.watches)
        names.push_back(rules_[watch.rule].name);
    stations_.erase(it);
    return names;
}

std::vector<std::string> AlarmEngine::takeNotices()
{
    return std::exchange(notices_, {});
}

std::vector<Change> AlarmEngine::setRules(std::vector<Rule> rules, Time now)
{
    std::vector<Change> changes;
    std::vector<Rule> old = std::move(rules_);
    rules_ = std::move(rules);
    index();
    const auto sameRule = [](const Rule& a, const Rule& b) {
        return a.station == b.station && a.name == b.name && a.kind == b.kind && a.column == b.column &&
               a.from == b.from;
    };
    for (auto& [name, st] : stations_) {
        // A station's alarms have a name each: the old ones by name, to be taken over.
        std::map<std::string_view, Watch*> before;
        for (Watch& s : st.watches)
            before.emplace(old[s.rule].name, &s);
        std::vector<Watch> watches = watchesFor(name);
        for (Watch& fresh : watches) {
            const auto kept = before.find(rules_[fresh.rule].name);
            if (kept == before.end() || kept->second->rule == SIZE_MAX ||
                !sameRule(old[kept->second->rule], rules_[fresh.rule])) {
                fresh.since = now;
                continue;
            }
            const std::size_t index = fresh.rule;
            fresh = std::move(*kept->second);
            fresh.rule = index;
            kept->second->rule = SIZE_MAX; // taken
        }
        // The rules that are gone end their alarms, told with their old names.
        for (Watch& s : st.watches)
            if (s.rule != SIZE_MAX && active(s.state))
                enter(st, old[s.rule], s, s.state == State::firing ? State::resolved : State::ok, s.value, s.written,
                      now, changes);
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
            list.push_back({name, r.name, r.kind, watch.state, watch.value, watch.since, watch.note, watch.written});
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
