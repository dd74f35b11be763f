/*
 * Keeps in memory what the monitor knows of its stations: a trend in full detail for the recent
 * past and thinned before it, the latest measurement, the latest record of its modules, and a
 * short queue of live events. The add methods and setOnline() find or make the station with
 * station(), change it under mutex_, and queue their live events with pushEvent(), which wakes the
 * listeners. Readers copy what they need under the same lock; the longer texts are built after it
 * is released. Helpers ending in Locked, and station(), point(), thin(), latest() and pushEvent(),
 * expect the caller to hold the lock. Stations that lose their place are collected in evicted_ and
 * reported by tellEvicted() once the lock is free.
 */
#include "Store.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "reader/CsvWriter.h"

namespace monitor {
namespace {

// Events kept for listeners that lag behind; one further behind than this loses the oldest ones.
constexpr std::size_t keptEvents = 1024;

// Orders by the record's own time alone. With upper_bound, a point of equal time therefore goes
// after those already there.
bool earlier(const auto& a, const auto& b)
{
    return a.ms < b.ms;
}

// A clock that setting the system's time does not move. It only measures how long ago a station
// was heard and is not comparable with the wall-clock times of the records.
std::int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The clock set in clock_ takes the place of the steady one; it must count in milliseconds too, as
// activeMs is added to its values.
std::int64_t Store::clockMs() const
{
    return clock_ ? clock_() : steadyMs();
}

// Finds the station, or makes it when the name is allowed and there is room; null otherwise, so
// callers must check. Each successful call counts as hearing the station. A call may erase another
// station, so a pointer from an earlier call must not be kept across it.
Store::Station* Store::station(const std::string& name)
{
    auto it = stations_.find(name);
    if (it == stations_.end()) {
        if (!allowed_.empty() && std::find(allowed_.begin(), allowed_.end(), name) == allowed_.end())
            return nullptr;
        if (stations_.size() >= maxStations) {
            // The one heard longest ago gives way, unless it was heard within the last
            // minute: a station that speaks now never gives way to names heard once,
            // and the lab's own (--stations) never do.
            const std::int64_t now = clockMs();
            // Compared by the counter heard, not by heardAt: two stations heard in the same
            // millisecond still have an order.
            auto oldest = stations_.end();
            for (auto s = stations_.begin(); s != stations_.end(); ++s)
                if (s->second.heardAt + activeMs <= now &&
                    std::find(allowed_.begin(), allowed_.end(), s->first) == allowed_.end() &&
                    (oldest == stations_.end() || s->second.heard < oldest->second.heard))
                    oldest = s;
            if (oldest == stations_.end())
                return nullptr;
            // Only noted here, since the lock is held; the caller runs tellEvicted() after
            // releasing it.
            evicted_.push_back(oldest->first);
            stations_.erase(oldest);
        }
        it = stations_.emplace(name, Station()).first;
    }
    it->second.heard = ++heard_;
    it->second.heardAt = clockMs();
    return &it->second;
}

// Tells only whether the name is allowed. An accepted name can still be refused by station() when
// the table is full and no station may give way.
bool Store::accepts(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    return allowed_.empty() || std::find(allowed_.begin(), allowed_.end(), name) != allowed_.end();
}

bool Store::keptBeforeNewcomers(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    if (std::find(allowed_.begin(), allowed_.end(), name) != allowed_.end())
        return true;
    // The exact opposite of the age test in station(): at activeMs after it was last heard a
    // station loses this protection, not a millisecond later.
    const auto it = stations_.find(name);
    return it != stations_.end() && it->second.heardAt + activeMs > clockMs();
}

// Replaces the list of allowed names. An empty list admits every name and removes no station;
// otherwise stations outside the list are erased and reported as evicted, and the listed ones
// exist before they send anything.
void Store::setStations(const std::vector<std::string>& names)
{
    {
        std::lock_guard lock(mutex_);
        // Set before the calls of station() below, which would otherwise judge the new names by
        // the old list.
        allowed_ = names;
        for (auto s = stations_.begin(); !names.empty() && s != stations_.end();) {
            if (std::find(names.begin(), names.end(), s->first) == names.end()) {
                evicted_.push_back(s->first);
                s = stations_.erase(s);
            } else {
                ++s;
            }
        }
        for (const std::string& n : names)
            station(n);
    }
    tellEvicted();
}

void Store::addStation(const std::string& name)
{
    {
        std::lock_guard lock(mutex_);
        station(name);
    }
    tellEvicted();
}

void Store::addEvictionObserver(std::function<void(const std::string&)> observer)
{
    std::lock_guard lock(mutex_);
    evictionObservers_.push_back(std::move(observer));
}

// Takes the lock itself, so it is called after the caller's own lock has ended. Names and
// observers are taken out under the lock and the observers run without it, so they may call the
// store. The swap empties evicted_, so that an eviction is reported once even when two threads
// arrive together.
void Store::tellEvicted()
{
    std::vector<std::string> names;
    std::vector<std::function<void(const std::string&)>> observers;
    {
        std::lock_guard lock(mutex_);
        if (evicted_.empty())
            return;
        names.swap(evicted_);
        observers = evictionObservers_;
    }
    for (const std::string& n : names)
        for (const auto& o : observers)
            o(n);
}

// Turns a measurement into a point of fixed size; ms is its place in the trend, received the time
// it came. Returns nothing when its names form a new layout and the station already has maxLayouts
// of them.
std::optional<Store::Point> Store::point(Station& s, const Measurement& m, std::int64_t ms, std::int64_t received)
{
    // One point per line, the names of its layout kept once.
    std::vector<std::string> names;
    for (const auto& [n, v] : m.values)
        names.push_back(n);
    if (names.size() > maxValues)
        names.resize(maxValues);
    // The same names in another order are another layout. Layouts are only appended, so the index
    // stored in a point stays valid as long as the station exists.
    auto layout = std::find(s.layouts.begin(), s.layouts.end(), names);
    if (layout == s.layouts.end()) {
        if (s.layouts.size() >= maxLayouts)
            return std::nullopt;
        layout = s.layouts.insert(s.layouts.end(), names);
    }
    Point p;
    p.ms = ms;
    p.received = received;
    p.layout = std::uint32_t(layout - s.layouts.begin());
    p.count = std::uint8_t(names.size());
    // The copies below rely on both texts being no longer than their fields. They are not ended by
    // a zero; the stored lengths tell where they stop.
    const std::string time(utf8Prefix(m.time, sizeof p.time)), stamp(utf8Prefix(m.timestamp, sizeof p.stamp));
    p.timeLength = std::uint8_t(time.size());
    std::memcpy(p.time, time.data(), p.timeLength);
    p.stampLength = std::uint8_t(stamp.size());
    std::memcpy(p.stamp, stamp.data(), p.stampLength);
    // A value that is missing becomes NAN, so that the position of a value still matches its name
    // in the layout.
    for (std::size_t i = 0; i < p.count; ++i)
        p.values[i] = m.values[i].second ? float(*m.values[i].second) : NAN;
    return p;
}

// The last hour whole; before it one line in 15 s, for a day.
void Store::thin(Station& s)
{
    if (s.history.empty())
        return;
    // Ages are counted from the newest record, not from the clock, so a station that has stopped
    // keeps its trend. This needs history sorted, with the newest at the back.
    const std::int64_t newest = s.history.back().ms;
    while (s.history.front().ms < newest - fullDetailMs || s.history.size() > maxFullDetail) {
        const Point old = s.history.front();
        s.history.pop_front();
        const auto at = std::upper_bound(s.older.begin(), s.older.end(), old, earlier<Point, Point>);
        // A point leaving the full detail is kept only if it stands a whole step from both
        // neighbours. With a step of 15 s and points at 0 s and 30 s, one at 15 s goes in, while
        // one at 16 s is only 14 s from the next and is dropped. A second point of the same time
        // is dropped too.
        const bool roomBefore = at == s.older.begin() || std::prev(at)->ms + thinnedStepMs <= old.ms;
        const bool roomAfter = at == s.older.end() || old.ms + thinnedStepMs <= at->ms;
        if (roomBefore && roomAfter)
            s.older.insert(at, old);
    }
    while (!s.older.empty() && s.older.front().ms < newest - historyMs)
        s.older.pop_front();
}

void Store::addMeasurement(const std::string& name, const Measurement& m, std::int64_t ms, bool live)
{
    std::int64_t interval = 0;
    const bool kept = addMeasurementLocked(name, m, ms, live, interval);
    tellEvicted();
    if (!kept)
        return;
    // Called without the lock, with the interval copied out while it was held: by now the station
    // may have been evicted. The observer also gets measurements whose point was not kept for want
    // of a layout.
    if (live && liveObserver_)
        liveObserver_(name, m, ms, interval);
}

void Store::addEvent(std::string json)
{
    std::lock_guard lock(mutex_);
    pushEvent(std::move(json));
}

Store::Timing Store::timing(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    const auto it = stations_.find(name);
    if (it == stations_.end())
        return {};
    return {it->second.lastMs, it->second.intervalMs, it->second.lastValues};
}

// The station's latest measurement, when `m` (of its own time `ms`) is not older.
void Store::latest(const std::string& name, Station& s, const Measurement& m, std::int64_t ms, std::int64_t received)
{
    if (ms < s.lastMs)
        return;
    // A negative lastMs means no measurement yet, so the first gives no gap. One of equal time
    // replaces the latest record without adding a gap of zero.
    if (s.lastMs >= 0 && ms > s.lastMs) {
        // The median of the last few gaps: one line taken late (a loaded machine, a single
        // measurement beside the series) or one pause neither shortens nor stretches the
        // interval by which the station is judged silent.
        // Until three gaps are known none is the usual one: the newest counts.
        s.gaps[s.gapCount++ % s.gaps.size()] = ms - s.lastMs;
        // The ring fills from its start, so its first n entries are the valid ones. Gaps of 10,
        // 10, 60, 10 and 11 s sort to 10, 10, 10, 11, 60 and give 10 s; with four gaps the larger
        // of the middle two is taken.
        const std::size_t n = std::min(s.gapCount, s.gaps.size());
        std::array<std::int64_t, 5> sorted = s.gaps;
        std::sort(sorted.begin(), sorted.begin() + std::ptrdiff_t(n));
        s.intervalMs = n < 3 ? ms - s.lastMs : sorted[n / 2];
    }
    s.lastMs = ms;
    s.lastReceived = received;
    s.latest = measurementJson(name, m);
    s.file = m.file;
    s.recordTime = m.time;
    s.lastValues = m.values;
}

bool Store::addMeasurementLocked(const std::string& name, const Measurement& m, std::int64_t ms, bool live,
                                 std::int64_t& interval)
{
    std::lock_guard lock(mutex_);
    Station* s = station(name);
    if (!s)
        return false;
    const std::int64_t at = recordMs(m.timestamp, ms);
    // Without a point the trend lacks this line, but the latest measurement and the event below
    // still carry it.
    if (const auto p = point(*s, m, at, ms)) {
        // Lines usually come in order and are appended; a late one is put at its place, since
        // thin() and seriesCsv() search by time.
        if (s->history.empty() || s->history.back().ms <= at)
            s->history.push_back(*p);
        else
            s->history.insert(std::upper_bound(s->history.begin(), s->history.end(), *p, earlier<Point, Point>), *p);
        thin(*s);
    }
    // Before the event is built, because the event carries the interval worked out here.
    latest(name, *s, m, at, ms);
    if (live) {
        Json event;
        event["kind"] = "measurement";
        event["station"] = name;
        event["received"] = ms;
        event["interval"] = s->intervalMs;
        event["record"] = measurementObject(name, m);
        pushEvent(jsonText(event));
    }
    interval = s->intervalMs;
    return true;
}

void Store::addPast(const std::string& name, const std::vector<std::pair<std::int64_t, Measurement>>& past)
{
    // addPastLocked() reads past[last] and so needs at least one line.
    if (past.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        if (Station* s = station(name))
            addPastLocked(name, *s, past);
    }
    tellEvicted();
}

void Store::addPastLocked(const std::string& name, Station& st,
                          const std::vector<std::pair<std::int64_t, Measurement>>& past)
{
    Station* s = &st;
    // All of them at once: one sort, not an insertion in the middle for each.
    std::vector<Point> points(s->older.begin(), s->older.end());
    points.insert(points.end(), s->history.begin(), s->history.end());
    std::vector<std::int64_t> at(past.size());
    std::size_t last = 0, before = past.size();
    for (std::size_t i = 0; i < past.size(); ++i) {
        at[i] = recordMs(past[i].second.timestamp, past[i].first);
        if (at[i] >= at[last])
            last = i;
        if (const auto p = point(*s, past[i].second, at[i], past[i].first))
            points.push_back(*p);
    }
    // The newest line strictly older than the last one; equal times would give no gap. For times
    // 100, 110, 110, 105 last is index 2 and before is index 3, so the gap is 5. If all times are
    // equal, before stays past.size() and is skipped.
    for (std::size_t i = 0; i < past.size(); ++i)
        if (at[i] < at[last] && (before == past.size() || at[i] >= at[before]))
            before = i;
    std::stable_sort(points.begin(), points.end(), earlier<Point, Point>);
    // Everything goes back into history, and thin() divides it anew, so past lines and points
    // already kept are spaced by the same rule.
    s->older.clear();
    s->history.assign(points.begin(), points.end());
    thin(*s);
    // The station's own interval: between its two latest lines.
    if (before < past.size())
        latest(name, *s, past[before].second, at[before], past[before].first);
    // The older of the two went first: latest() ignores a line older than the one it holds. For
    // the same reason neither replaces a newer live measurement.
    latest(name, *s, past[last].second, at[last], past[last].first);
}

void Store::addModule(const std::string& name, const ModuleRecord& r, std::int64_t ms, bool live)
{
    // Both texts are written before the lock is taken: the readers wait on it.
    Json record = moduleObject(name, r);
    // The text is made before the record is moved into the event.
    std::string recordText = jsonText(record), eventText;
    if (live) {
        Json event;
        event["kind"] = "module";
        event["station"] = name;
        event["received"] = ms;
        event["record"] = std::move(record);
        eventText = jsonText(event);
    }
    {
        std::lock_guard lock(mutex_);
        Station* s = station(name);
        if (!s)
            return;
        // A known module is updated even when the table is full; only a new one is turned away,
        // and its live event still goes out.
        if (s->modules.count(r.module) || s->modules.size() < maxModules)
            s->modules[r.module] = std::move(recordText);
        if (live)
            pushEvent(std::move(eventText));
    }
    tellEvicted();
}

// A status counts as hearing the station, whether online or offline, and can create it. A refused
// station gets no event.
void Store::setOnline(const std::string& name, bool online)
{
    Json event;
    event["kind"] = "status";
    event["station"] = name;
    event["online"] = online;
    std::string eventText = jsonText(event);
    {
        std::lock_guard lock(mutex_);
        Station* s = station(name);
        if (!s)
            return;
        s->online = online;
        pushEvent(std::move(eventText));
    }
    tellEvicted();
}

std::vector<std::string> Store::names() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [name, s] : stations_)
        out.push_back(name);
    return out;
}

std::string Store::stationsJson(std::int64_t nowMs) const
{
    struct Row {
        std::string name, file, recordTime;
        std::int64_t lastMs, lastReceived, intervalMs;
        std::optional<bool> online;
        std::vector<std::string> modules;
    };
    std::vector<Row> rows;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [name, s] : stations_) {
            Row r{name, s.file, s.recordTime, s.lastMs, s.lastReceived, s.intervalMs, s.online, {}};
            for (const auto& [module, json] : s.modules)
                r.modules.push_back(json);
            rows.push_back(std::move(r));
        }
    }
    Json out = Json::array();
    for (const Row& r : rows) {
        Json j;
        const bool heard = r.lastMs >= 0;
        j["name"] = r.name;
        j["file"] = r.file;
        j["time"] = heard ? Json(isoLocalTimeMs(r.lastReceived)) : Json(nullptr);
        j["record_time"] = heard ? Json(r.recordTime) : Json(nullptr);
        // Counted from the record's own time, which may lie ahead of nowMs; the age is then 0
        // rather than negative.
        j["age"] = heard ? Json(std::max<std::int64_t>(0, nowMs - r.lastMs)) : Json(nullptr);
        j["interval"] = r.intervalMs;
        j["online"] = r.online ? Json(*r.online) : Json(nullptr);
        Json modules = Json::array();
        // The modules are kept as text and parsed here, outside the lock, so that they nest as
        // objects and not as strings. The last argument makes a parse failure give a discarded
        // value instead of an exception.
        for (const std::string& m : r.modules)
            modules.push_back(Json::parse(m, nullptr, false));
        j["modules"] = std::move(modules);
        out.push_back(std::move(j));
    }
    return jsonText(out);
}

// Nothing both for an unknown station and for one without a measurement so far.
std::optional<std::string> Store::latestJson(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    const auto it = stations_.find(name);
    if (it == stations_.end() || !it->second.latest)
        return std::nullopt;
    return it->second.latest;
}

std::optional<std::string> Store::seriesCsv(const std::string& name, long minutes, std::int64_t nowMs) const
{
    // The points of the window, oldest first, and the layouts: copied under the lock,
    // written without it.
    std::vector<Point> points;
    std::vector<std::vector<std::string>> layouts;
    {
        std::lock_guard lock(mutex_);
        const auto it = stations_.find(name);
        if (it == stations_.end())
            return std::nullopt;
        const Station& s = it->second;
        const std::int64_t from = nowMs - std::int64_t(minutes) * 60000;
        // Points enter older only from the front of history, so taking older first keeps the rows
        // in order of time.
        for (const std::deque<Point>* d : {&s.older, &s.history}) {
            auto p = std::lower_bound(d->begin(), d->end(), from, [](const Point& q, std::int64_t x) { return q.ms < x; });
            points.insert(points.end(), p, d->end());
        }
        layouts = s.layouts;
    }
    // The columns: every name of the layouts in the window, in order of appearance.
    std::vector<std::string> names;
    // For each layout, the column of each of its values. With layouts T1, T2 and T2, P the columns
    // are T1, T2, P, and the second layout maps to columns 1 and 2. A layout without a point in
    // the window adds no column.
    std::vector<std::vector<std::size_t>> columnOf(layouts.size());
    std::vector<bool> seen(layouts.size());
    for (const Point& p : points) {
        if (seen[p.layout])
            continue;
        seen[p.layout] = true;
        for (const std::string& n : layouts[p.layout]) {
            auto at = std::find(names.begin(), names.end(), n);
            if (at == names.end())
                at = names.insert(names.end(), n);
            columnOf[p.layout].push_back(std::size_t(at - names.begin()));
        }
    }
    // Served as UTF-8: so it is, whatever bytes a name or a time brought.
    std::vector<std::string> cells{"received", "time", "timestamp"};
    for (const std::string& n : names)
        cells.push_back(validUtf8(n));
    std::string out = viewer::csvRow(cells);
    for (const Point& p : points) {
        // Cleared for each row: a column that the row's layout lacks must stay empty, not show the
        // value of the row before.
        cells.assign(3 + names.size(), std::string());
        cells[0] = isoLocalTimeMs(p.received);
        cells[1] = validUtf8(std::string_view(p.time, p.timeLength));
        cells[2] = validUtf8(std::string_view(p.stamp, p.stampLength));
        // Floats are kept for the trend; written in their own shortest form ("22.4").
        for (std::size_t i = 0; i < p.count; ++i)
            viewer::appendCsvNumber(cells[3 + columnOf[p.layout][i]], p.values[i]);
        out += viewer::csvRow(cells);
    }
    return out;
}

// firstEvent_ is the running number of the oldest event kept, so cursors stay valid when old
// events go. Counting from 0, after 1030 events it is 6, and a reader at 2 continues at 6, having
// missed four.
void Store::pushEvent(std::string json)
{
    events_.push_back(std::move(json));
    if (events_.size() > keptEvents) {
        events_.pop_front();
        ++firstEvent_;
    }
    changed_.notify_all();
}

// The number the next event will get: a reader that starts here sees only what comes later.
std::uint64_t Store::eventCursor() const
{
    std::lock_guard lock(mutex_);
    return firstEvent_ + events_.size();
}

std::vector<std::string> Store::eventsSinceLocked(std::uint64_t& cursor) const
{
    std::vector<std::string> out;
    if (cursor < firstEvent_)
        cursor = firstEvent_;
    for (; cursor < firstEvent_ + events_.size(); ++cursor)
        out.push_back(events_[std::size_t(cursor - firstEvent_)]);
    return out;
}

std::vector<std::string> Store::eventsSince(std::uint64_t& cursor) const
{
    std::lock_guard lock(mutex_);
    return eventsSinceLocked(cursor);
}

void Store::close()
{
    // Set under the lock, so a listener between its test and its wait cannot miss it.
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

// Waits for events after the cursor and returns them, moving the cursor on. An empty result means
// that keepAlive ran out or the store was closed. After close() it no longer waits, so a caller's
// loop must end by itself or it would spin.
std::vector<std::string> Store::Listener::next(std::chrono::milliseconds keepAlive)
{
    std::unique_lock lock(store_.mutex_);
    store_.changed_.wait_for(lock, keepAlive, [&] {
        return store_.closed_ || store_.firstEvent_ + store_.events_.size() > cursor_;
    });
    return store_.eventsSinceLocked(cursor_);
}

} // namespace monitor
