#include "Store.h"

#include <QDateTime>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>

namespace monitor {
namespace {

constexpr std::size_t keptEvents = 1024;

std::string csvCell(std::string_view s)
{
    if (s.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(s);
    std::string out = "\"";
    for (char c : s)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + '"';
}

// Floats are kept for the trend; written in their own shortest form ("22.4").
std::string floatCell(float v)
{
    if (std::isnan(v))
        return {};
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string localIsoTime(std::int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
}

} // namespace

Store::Station* Store::station(const std::string& name)
{
    auto it = stations_.find(name);
    if (it != stations_.end())
        return &it->second;
    if (stations_.size() >= maxStations)
        return nullptr;
    return &stations_[name];
}

void Store::addStation(const std::string& name)
{
    std::lock_guard lock(mutex_);
    station(name);
}

void Store::addMeasurement(const std::string& name, const Measurement& m, std::int64_t ms, bool live)
{
    std::string event;
    {
        std::lock_guard lock(mutex_);
        Station* s = station(name);
        if (!s)
            return;
        // The trend: one point per line, the names of its layout kept once.
        std::vector<std::string> names;
        for (const auto& [n, v] : m.values)
            names.push_back(n);
        if (names.size() > maxValues)
            names.resize(maxValues);
        auto layout = std::find(s->layouts.begin(), s->layouts.end(), names);
        if (layout == s->layouts.end())
            layout = s->layouts.insert(s->layouts.end(), names);
        Point p;
        p.ms = ms;
        p.layout = std::uint32_t(layout - s->layouts.begin());
        p.count = std::uint8_t(names.size());
        p.timeLength = std::uint8_t(std::min(m.time.size(), sizeof p.time));
        std::memcpy(p.time, m.time.data(), p.timeLength);
        for (std::size_t i = 0; i < p.count; ++i)
            p.values[i] = m.values[i].second ? float(*m.values[i].second) : NAN;
        if (s->history.empty() || s->history.back().ms <= ms)
            s->history.push_back(p);
        else
            s->history.insert(std::upper_bound(s->history.begin(), s->history.end(), ms,
                                               [](std::int64_t t, const Point& q) { return t < q.ms; }),
                              p);
        const std::int64_t newest = s->history.back().ms;
        while (s->history.front().ms < newest - fullDetailMs) {
            const Point old = s->history.front();
            s->history.pop_front();
            const auto at = std::upper_bound(s->older.begin(), s->older.end(), old.ms,
                                             [](std::int64_t t, const Point& q) { return t < q.ms; });
            const bool roomBefore = at == s->older.begin() || std::prev(at)->ms + thinnedStepMs <= old.ms;
            const bool roomAfter = at == s->older.end() || old.ms + thinnedStepMs <= at->ms;
            if (roomBefore && roomAfter)
                s->older.insert(at, old);
        }
        while (!s->older.empty() && s->older.front().ms < newest - historyMs)
            s->older.pop_front();

        if (ms >= s->lastMs) {
            if (s->lastMs >= 0)
                s->intervalMs = ms - s->lastMs;
            s->lastMs = ms;
            s->latest = measurementJson(name, m);
            s->file = m.file;
            s->recordTime = m.time;
        }
        if (live)
            event = "{\"kind\":\"measurement\",\"station\":" + jsonString(name) + ",\"received\":" +
                    std::to_string(ms) + ",\"interval\":" + std::to_string(s->intervalMs) +
                    ",\"record\":" + measurementJson(name, m) + '}';
    }
    if (!event.empty())
        pushEvent(std::move(event));
}

void Store::addModule(const std::string& name, const ModuleRecord& r, std::int64_t ms, bool live)
{
    std::string event;
    {
        std::lock_guard lock(mutex_);
        Station* s = station(name);
        if (!s)
            return;
        const std::string json = moduleJson(name, r);
        if (s->modules.count(r.module) || s->modules.size() < maxModules)
            s->modules[r.module] = json;
        if (live)
            event = "{\"kind\":\"module\",\"station\":" + jsonString(name) + ",\"received\":" + std::to_string(ms) +
                    ",\"record\":" + json + '}';
    }
    if (!event.empty())
        pushEvent(std::move(event));
}

void Store::setOnline(const std::string& name, bool online)
{
    {
        std::lock_guard lock(mutex_);
        Station* s = station(name);
        if (!s)
            return;
        s->online = online;
    }
    pushEvent("{\"kind\":\"status\",\"station\":" + jsonString(name) + ",\"online\":" + (online ? "true" : "false") +
              '}');
}

std::string Store::stationsJson(std::int64_t nowMs) const
{
    std::lock_guard lock(mutex_);
    std::string out = "[";
    for (const auto& [name, s] : stations_) {
        if (out.size() > 1)
            out += ',';
        out += "{\"name\":" + jsonString(name) + ",\"file\":" + jsonString(s.file);
        out += ",\"time\":" + (s.lastMs >= 0 ? jsonString(localIsoTime(s.lastMs)) : std::string("null"));
        out += ",\"record_time\":" + (s.lastMs >= 0 ? jsonString(s.recordTime) : std::string("null"));
        out += ",\"age\":" + (s.lastMs >= 0 ? std::to_string(std::max<std::int64_t>(0, nowMs - s.lastMs)) : "null");
        out += ",\"interval\":" + std::to_string(s.intervalMs);
        out += ",\"online\":" + (s.online ? std::string(*s.online ? "true" : "false") : "null");
        out += ",\"modules\":[";
        bool first = true;
        for (const auto& [module, json] : s.modules) {
            if (!first)
                out += ',';
            first = false;
            out += json;
        }
        out += "]}";
    }
    return out + ']';
}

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
    std::lock_guard lock(mutex_);
    const auto it = stations_.find(name);
    if (it == stations_.end())
        return std::nullopt;
    const Station& s = it->second;
    const std::int64_t from = nowMs - std::int64_t(minutes) * 60000;
    const auto after = [](const std::deque<Point>& d, std::int64_t t) {
        return std::lower_bound(d.begin(), d.end(), t, [](const Point& p, std::int64_t x) { return p.ms < x; });
    };
    // The points of the window, oldest first.
    std::vector<const Point*> points;
    for (const std::deque<Point>* d : {&s.older, &s.history})
        for (auto p = after(*d, from); p != d->end(); ++p)
            points.push_back(&*p);
    // The columns: every name of the layouts in the window, in order of appearance.
    std::vector<std::string> names;
    std::vector<std::vector<std::size_t>> columnOf(s.layouts.size());
    std::vector<bool> seen(s.layouts.size());
    for (const Point* p : points) {
        if (seen[p->layout])
            continue;
        seen[p->layout] = true;
        for (const std::string& n : s.layouts[p->layout]) {
            auto at = std::find(names.begin(), names.end(), n);
            if (at == names.end())
                at = names.insert(names.end(), n);
            columnOf[p->layout].push_back(std::size_t(at - names.begin()));
        }
    }
    std::string out = "received,time";
    for (const std::string& n : names)
        out += ',' + csvCell(n);
    out += "\r\n";
    std::vector<std::string> cells;
    for (const Point* p : points) {
        cells.assign(names.size(), std::string());
        for (std::size_t i = 0; i < p->count; ++i)
            cells[columnOf[p->layout][i]] = floatCell(p->values[i]);
        out += localIsoTime(p->ms) + ',' + csvCell(std::string_view(p->time, p->timeLength));
        for (std::string& c : cells)
            out += ',' + c;
        out += "\r\n";
    }
    return out;
}

void Store::pushEvent(std::string json)
{
    {
        std::unique_lock lock(eventsMutex_);
        events_.push_back(std::move(json));
        if (events_.size() > keptEvents) {
            events_.pop_front();
            ++firstEvent_;
        }
    }
    tick();
}

std::uint64_t Store::eventCursor() const
{
    std::shared_lock lock(eventsMutex_);
    return firstEvent_ + events_.size();
}

std::vector<std::string> Store::eventsSince(std::uint64_t& cursor) const
{
    std::vector<std::string> out;
    std::shared_lock lock(eventsMutex_);
    if (cursor < firstEvent_)
        cursor = firstEvent_;
    for (; cursor < firstEvent_ + events_.size(); ++cursor)
        out.push_back(events_[std::size_t(cursor - firstEvent_)]);
    return out;
}

void Store::tick()
{
    std::lock_guard lock(listenersMutex_);
    for (Listener* l : listeners_) {
        {
            std::lock_guard own(l->mutex_);
            l->woken_ = true;
        }
        l->wake_.notify_one();
    }
}

void Store::close()
{
    closed_ = true;
    tick();
}

Store::Listener::Listener(Store& store) : store_(store), cursor_(store.eventCursor())
{
    std::lock_guard lock(store_.listenersMutex_);
    store_.listeners_.insert(this);
}

Store::Listener::~Listener()
{
    std::lock_guard lock(store_.listenersMutex_);
    store_.listeners_.erase(this);
}

std::vector<std::string> Store::Listener::next()
{
    {
        std::lock_guard lock(mutex_);
        woken_ = false;
    }
    auto out = store_.eventsSince(cursor_);
    if (!out.empty() || store_.closed())
        return out;
    {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return woken_; });
    }
    return store_.eventsSince(cursor_);
}

} // namespace monitor
