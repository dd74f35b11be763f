/*
 * Takes measurements, modules and alarm changes from callers and has one thread write them to the
 * database in batches. The add calls turn away what is already known, then push() queues the rest
 * for writerLoop(), which also clears old rows in small steps between batches. mutex_ guards the
 * queue, its counters and the flags; lookupMutex_ guards the second connection, lookup_, and the
 * cache lastOffset_. Callers wait on written_ and the thread on wake_. open() must succeed before
 * anything is stored, and close() lets the thread finish the queue unless writing fails.
 */
#include "History.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>

#include "HistoryRead.h"
#include "Store.h"
#include "HistoryWriter.h"

namespace monitor {
namespace {

// Days since 1970-01-01. Years are counted from March, so the leap day comes last, and in eras of
// 400 years, each 146097 days long. 1970-01-01 becomes year 1969, era 4, year 369 of it, day 306:
// 584388 + 135080 - 719468 = 0.
std::int64_t daysFromCivil(int y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return std::int64_t(era) * 146097 + std::int64_t(doe) - 719468;
}

// The length is checked before any character is read, so short text is simply refused. After a
// false, `out` may hold part of a number.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out)
{
    if (at + n > s.size())
        return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

} // namespace

namespace historydetail {

// Tells whether the time text can be rebuilt from the timestamp. For 2024-05-01T12:34:56 in the
// record's own zone, "12:34:56" is the clock shape and "2024-05-01 12:34:56" the dated one; other
// text has its own shape.
int shapeOf(const HistoryRecord& r)
{
    const std::string iso = isoTimeIn(r.timeMs, r.zoneMinutes);
    if (r.time == iso.substr(11, 8))
        return clockShape;
    if (r.time == iso.substr(0, 10) + " " + iso.substr(11, 8))
        return datedShape;
    return ownShape;
}

// Four bytes a value, the lowest first on every machine: 1.0 has the bits 3f800000 and is stored
// as 00 00 80 3f. The bits are copied, not converted, so a NaN survives.
std::string packValues(const std::vector<float>& values)
{
    std::string out(values.size() * 4, '\0');
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &values[i], 4);
        for (int b = 0; b < 4; ++b)
            out[i * 4 + std::size_t(b)] = char((bits >> (8 * b)) & 0xff);
    }
    return out;
}

// Not moved by changes of the wall clock. Only differences between two calls mean anything.
std::int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace historydetail

using historydetail::steadyMs;

// The zone is required: either Z or an offset such as +02:00. `ms` is set only on success, while
// `zone` may already have changed when false is returned.
bool parseIsoTime(std::string_view s, std::int64_t& ms, int& zone)
{
    int y, mo, d, h, mi, se;
    // The test for 19 characters stands before the first s[4], so no index runs past the end. A
    // second of 60 is let through and counts into the next minute.
    if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
        !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != ' ') || !digits(s, 11, 2, h) || s[13] != ':' ||
        !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se) || mo < 1 || mo > 12 || d < 1 || d > 31 ||
        h > 23 || mi > 59 || se > 60)
        return false;
    std::size_t p = 19;
    int fraction = 0;
    if (p < s.size() && s[p] == '.') {
        // The scale runs 100, 10, 1, 0, so ".25" gives 250 ms and in ".1239" the 9 adds nothing.
        int scale = 100;
        for (++p; p < s.size() && s[p] >= '0' && s[p] <= '9'; ++p, scale /= 10)
            fraction += (s[p] - '0') * scale;
    }
    zone = 0;
    if (p < s.size() && s[p] == 'Z') {
        ++p;
    } else if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
        int zh, zm;
        if (!digits(s, p + 1, 2, zh) || s.size() < p + 6 || s[p + 3] != ':' || !digits(s, p + 4, 2, zm) || zh > 18)
            return false;
        // Minutes east of UTC: +02:00 is 120 and -03:30 is -210.
        zone = (s[p] == '-' ? -1 : 1) * (zh * 60 + zm);
        p += 6;
    } else {
        return false;
    }
    if (p != s.size())
        return false;
    // The text is local time, so the zone is taken off: 1970-01-01T02:00:00+02:00 is 7200 s local,
    // less 120 minutes, which is 0 ms.
    const std::int64_t local = daysFromCivil(y, unsigned(mo), unsigned(d)) * 86400 + h * 3600 + mi * 60 + se;
    ms = (local - std::int64_t(zone) * 60) * 1000 + std::max(0, fraction);
    return true;
}

std::string isoTimeIn(std::int64_t ms, int zoneMinutes)
{
    // Division in C++ rounds towards zero, so times before 1970 need one less: -1 ms is second -1,
    // day -1, and comes out as 23:59:59 on 1969-12-31. Milliseconds are cut off.
    std::int64_t seconds = ms / 1000 - (ms % 1000 < 0 ? 1 : 0) + std::int64_t(zoneMinutes) * 60;
    std::int64_t days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
    const std::int64_t second = seconds - days * 86400;
    // civil from days (proleptic Gregorian)
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = unsigned(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March here, so 10 and 11 are January and February, and the year below goes
    // up by one for them.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const long long y = (long long)yoe + era * 400 + (m <= 2);
    const int z = std::abs(zoneMinutes);
    char out[64];
    std::snprintf(out, sizeof out, "%04lld-%02u-%02uT%02d:%02d:%02d%c%02d:%02d", y, m, d, int(second / 3600),
                  int(second / 60 % 60), int(second % 60), zoneMinutes < 0 ? '-' : '+', z / 60, z % 60);
    return out;
}

HistoryRecord historyRecord(const std::string& station, const Measurement& m, std::int64_t receivedMs)
{
    HistoryRecord r;
    r.station = station;
    r.file = m.file;
    r.receivedMs = receivedMs;
    // The id: the file's identity and the line's offset ("…-000000001234").
    const auto dash = m.id.rfind('-');
    const std::size_t tail = dash == std::string::npos ? 0 : m.id.size() - dash - 1;
    // Up to 15 digits always fit in 64 bits, so stoll cannot overflow. "abc-000000001234" gives
    // the ident "abc" and the offset 1234; any other id becomes the ident whole and the offset
    // keeps its default.
    if (dash != std::string::npos && dash > 0 && tail >= 1 && tail <= 15 &&
        m.id.find_first_not_of("0123456789", dash + 1) == std::string::npos) {
        r.ident = m.id.substr(0, dash);
        r.offset = std::stoll(m.id.substr(dash + 1));
    } else {
        r.ident = m.id;
    }
    if (!parseIsoTime(m.timestamp, r.timeMs, r.zoneMinutes)) {
        // A timestamp that cannot be read is replaced by the time of receipt, with the lab's zone
        // at that moment. The second parse is there for the zone alone.
        r.timeMs = receivedMs;
        const std::string local = isoLocalTimeMs(receivedMs);
        std::int64_t ignored = 0;
        parseIsoTime(local, ignored, r.zoneMinutes);
    }
    r.time = m.time;
    for (const auto& [name, v] : m.values) {
        r.columns.push_back(name);
        // A missing value is kept as NaN so that columns and values stay the same length; recent()
        // turns it back into an empty one.
        r.values.push_back(v ? float(*v) : NAN);
    }
    r.line = m.line;
    return r;
}

// --- the history

History::History() = default;

History::~History()
{
    close();
}

bool History::open(const std::string& path, int keepDays, std::string& error)
{
    HistoryOptions o;
    o.target = path;
    o.keepDays = keepDays;
    o.keepRunsDays = keepDays;
    return open(std::move(o), error);
}

// An open history is closed first. The thread gets a connection of its own and callers share
// lookup_, so a slow write does not hold up the search for repeats.
bool History::open(HistoryOptions options, std::string& error)
{
    close();
    o_ = std::move(options);
    auto db = openHistoryDb(o_.target, o_.password, error);
    if (!db)
        return false;
    auto writer = std::make_unique<Writer>(std::move(db), o_);
    // A passing failure does not stop the opening: the thread starts anyway and records wait in
    // the queue. Only a lasting one is returned as an error.
    if (!writer->setUp() && !writer->transientFailure()) {
        error = writer->setUpError();
        return false;
    }
    lookup_ = openHistoryDb(o_.target, o_.password, error);
    if (!lookup_)
        return false;
    // Set before the thread starts, because writerLoop() uses writer_ without a lock. A failed
    // lookup_ above leaves no thread behind.
    writer_ = std::move(writer);
    stopping_ = false;
    failing_ = false;
    thread_ = std::thread([this] { writerLoop(); });
    return true;
}

void History::close()
{
    {
        // Held only to set the flag: the thread needs mutex_ to finish, so joining under it would
        // hang.
        std::lock_guard lock(mutex_);
        if (!thread_.joinable())
            return;
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    writer_.reset();
    std::lock_guard lock(lookupMutex_);
    lookup_.reset();
    // The cache belongs to the database just closed; after another open() the offsets are asked
    // for again.
    lastOffset_.clear();
}

// writerLoop() calls this while holding mutex_, so o_.log must not call back into push(),
// status(), flush() or prune().
void History::report(const std::string& message)
{
    if (o_.log)
        o_.log(message);
    else
        std::fprintf(stderr, "kelvario-monitor: %s\n", message.c_str());
}

void History::push(Item item)
{
    std::unique_lock lock(mutex_);
    // Records being written count too, since a failed batch comes back to the queue. With the
    // limit reached, the new record is the one dropped.
    if (queue_.size() + inFlight_ >= o_.queueLimit) {
        ++dropped_;
        return;
    }
    // Quiet: little waiting, and the last record came a while ago (not a flood).
    const std::int64_t now = steadyMs();
    const bool quiet = queue_.size() + inFlight_ < quietQueue && now - lastPush_ >= 2;
    lastPush_ = now;
    queue_.push_back(std::move(item));
    // Records are written in the order they were queued, so committed_ reaching this number means
    // that this record is stored.
    const std::uint64_t mine = ++pushed_;
    if (queue_.size() == 1) // the writer waits for the first one only
        wake_.notify_one();
    // While records come at a lab's pace, each is stored before it is shown (a lab
    // killed then loses none it showed); in a flood they go in batches, unwaited.
    if (quiet && !stalled_)
        stalled_ = !written_.wait_for(lock, std::chrono::seconds(2),
                                      [&] { return committed_ >= mine || failing_ || stopping_; });
}

// Holds mutex_ except while waiting or working on the database, so callers can queue records
// during a slow write.
void History::writerLoop()
{
    std::unique_lock lock(mutex_);
    std::int64_t maintainedFor = 0, maintainedAt = steadyMs();
    bool maintaining = false;
    while (true) {
        // When stopping, the queue is still written out, unless writing fails; then the thread
        // ends with records left over.
        if (stopping_ && (queue_.empty() || failing_))
            break;
        // The half second lets old rows be worked on when no records come. It also spaces the
        // steps of that work while idle, unless prune() asked for it.
        wake_.wait_for(lock, std::chrono::milliseconds(500), [this] {
            return stopping_ || pruneAt_ >= 0 || !queue_.empty();
        });
        if (!queue_.empty()) {
            const std::size_t n = std::min(queue_.size(), o_.batch);
            std::vector<Item> items;
            items.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                items.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
            // The batch has left queue_ but is not stored yet; without this count flush() could
            // return too early and the limit would be too generous.
            inFlight_ = n;
            lock.unlock();
            for (const Item& item : items)
                if (const auto* r = std::get_if<HistoryRecord>(&item))
                    writer_->noteNow(r->timeMs);
            std::uint64_t stored = 0;
            const bool ok = writer_->write(items, stored);
            lock.lock();
            inFlight_ = 0;
            if (ok) {
                stored_ += stored;
                // Counts the whole batch, as push() waits for it, while stored_ adds only the
                // number the writer reports.
                committed_ += n;
                stalled_ = false;
                if (failing_) {
                    failing_ = false;
                    report("the history is written again" +
                           (dropped_ > droppedTold_
                                ? "; " + std::to_string(dropped_ - droppedTold_) +
                                      " records were dropped while it could not be (more than " +
                                      std::to_string(o_.queueLimit) + " waited)"
                                : std::string()));
                    droppedTold_ = dropped_;
                }
            } else {
                // Kept in order at the front, written when the history can be again.
                for (auto it = items.rbegin(); it != items.rend(); ++it)
                    queue_.push_front(std::move(*it));
                // Said once for each outage, not at every retry.
                if (!failing_) {
                    problem_ = writer_->error();
                    report(problem_ + "; the page and MQTT go on, and up to " + std::to_string(o_.queueLimit) +
                           " records wait until the history can be written again");
                }
                failing_ = true;
                // Callers in push(), flush() and prune() are let go now, as the outage may last.
                written_.notify_all();
                if (stopping_)
                    break;
                // One try a second. New records do not shorten the pause, only closing does.
                wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; });
                continue;
            }
            written_.notify_all();
        }
        // The old rows' work: one small step at a time, between the batches, once the
        // newest record is an hour past the last time (or when asked).
        if (failing_ || queue_.size() >= o_.batch)
            continue;
        // Age is measured from the time prune() was given, or else from the newest time the writer
        // knows, not from the lab's clock.
        const std::int64_t now = pruneAt_ >= 0 ? pruneAt_ : writer_->newest();
        // Starts when asked, when the writer still has rows to move, when that newest time is over
        // an hour (3600000 ms) past the last round, or after ten minutes (600000 ms) of running
        // time.
        if (!maintaining && (now > 0 || writer_->moving()) &&
            (pruneAt_ >= 0 || writer_->moving() || now - maintainedFor > 3600000 ||
             steadyMs() - maintainedAt > 600000)) {
            maintaining = true;
            maintainedFor = now;
            maintainedAt = steadyMs();
        }
        if (maintaining) {
            long dropped = 0;
            lock.unlock();
            // One step with the lock released. While it reports more to do, the next pass of the
            // loop goes on with the same time, after any waiting batch.
            const bool more = writer_->maintain(maintainedFor, dropped);
            lock.lock();
            pruned_ += std::uint64_t(dropped);
            if (!more) {
                maintaining = false;
                pruneAt_ = -1;
                written_.notify_all();
            }
        } else if (pruneAt_ >= 0) {
            // A request with nothing to work on, such as prune(0) on an empty history, is still
            // answered here; otherwise its caller would wait on.
            pruneAt_ = -1;
            written_.notify_all();
        }
    }
    // What is left when it cannot be written is lost with the process: said once.
    if (!queue_.empty())
        report(std::to_string(queue_.size()) + " records could not be written to the history before the end");
    written_.notify_all();
}

// False means a repeat. True means the record was not known, also when no history is open and
// nothing is stored.
bool History::addMeasurement(const std::string& station, const Measurement& m, std::int64_t receivedMs)
{
    HistoryRecord r = historyRecord(station, m, receivedMs);
    if (r.ident.empty())
        r.ident = "t" + std::to_string(receivedMs) + "." + std::to_string(std::hash<std::string>()(m.line));
    {
        // A repeat: an offset of its file at or before the last one stored.
        std::lock_guard lock(lookupMutex_);
        if (!lookup_)
            return true;
        const auto key = std::make_pair(station, r.ident);
        auto it = lastOffset_.find(key);
        if (it == lastOffset_.end()) {
            // Emptying the whole cache only costs new queries, since the highest offset can be
            // read from the database again.
            if (lastOffset_.size() > 4096)
                lastOffset_.clear();
            // Below every offset read from an id, so the first record of an unknown file passes.
            // With 1234 stored last, 1234 is refused and 1300 accepted.
            std::int64_t last = -2;
            if (auto q = lookup_->prepare("SELECT max(m.off) FROM measurements m JOIN files f ON f.id = m.file"
                                          " JOIN stations s ON s.id = f.station WHERE s.name = $1 AND f.ident = $2")) {
                q->bind(1, station);
                q->bind(2, r.ident);
                if (q->run() && q->row() && !q->isNull(0))
                    last = q->integer(0);
                while (q->row()) {
                }
            }
            it = lastOffset_.emplace(key, last).first;
        }
        if (r.offset <= it->second)
            return false;
        it->second = r.offset;
    }
    // Raises newest_ and never lowers it. A failed exchange reloads `seen`, so the loop ends when
    // another thread has set a later time.
    for (std::int64_t seen = newest_; seen < r.timeMs && !newest_.compare_exchange_weak(seen, r.timeMs);) {
    }
    // After lookupMutex_ is released, because push() may wait up to two seconds.
    push(std::move(r));
    return true;
}

bool History::addModule(const std::string& id, const std::string& station, std::int64_t receivedMs,
                        const std::string& json)
{
    {
        std::lock_guard lock(lookupMutex_);
        if (!lookup_)
            return true;
        // Modules share the cache with files; the control character in front keeps a module's key
        // apart from an ordinary ident.
        const auto key = std::make_pair(station, "\x1fmodule " + id);
        if (lastOffset_.count(key))
            return false;
        if (auto q = lookup_->prepare("SELECT 1 FROM modules WHERE id = $1")) {
            // The station is part of the stored id, so two stations may use the same module id.
            q->bind(1, station + "/" + id);
            const bool there = q->run() && q->row();
            while (q->row()) {
            }
            if (there)
                return false;
        }
        if (lastOffset_.size() > 4096)
            lastOffset_.clear();
        lastOffset_.emplace(key, 0);
    }
    push(Module{id, station, json, receivedMs});
    return true;
}

// Payloads that are not JSON, or lack a text for state or rule, are passed over in silence. Each
// key is looked for before it is read, as reading a missing one from a const object is not
// allowed.
void History::addAlarm(const std::string& station, const std::string& payload)
{
    const Json o = Json::parse(payload, nullptr, false);
    if (!o.is_object() || !o.contains("state") || !o["state"].is_string() || !o.contains("rule") ||
        !o["rule"].is_string())
        return;
    AlarmChange a;
    a.station = station;
    a.rule = o["rule"].get<std::string>().substr(0, 200);
    a.kind = o.contains("kind") && o["kind"].is_string() ? o["kind"].get<std::string>().substr(0, 32) : "";
    const std::string state = o["state"].get<std::string>();
    int zone = 0;
    // A pending alarm is not a change worth keeping, and one without a readable start has no place
    // in time. Any other state than "firing" is stored as not firing.
    if (state == "pending" || !o.contains("since") || !o["since"].is_string() ||
        !parseIsoTime(o["since"].get<std::string>(), a.sinceMs, zone))
        return;
    a.firing = state == "firing";
    push(std::move(a));
}

// Waits for queued records first so that they are included. `each` runs under lookupMutex_, so it
// must not call addMeasurement(), addModule(), count() or recent().
void History::recent(std::int64_t sinceMs,
                     const std::function<void(const std::string&, const std::string&, std::int64_t,
                                              const std::string&)>& each)
{
    flush();
    std::lock_guard lock(lookupMutex_);
    if (!lookup_)
        return;
    std::vector<std::pair<std::int64_t, std::string>> stations;
    if (auto q = lookup_->prepare("SELECT id, name FROM stations ORDER BY name"); q && q->run())
        while (q->row())
            stations.emplace_back(q->integer(0), std::string(q->text(1)));
    std::map<std::int64_t, std::pair<std::string, std::string>> files; // id -> (ident, name)
    for (const auto& [id, name] : stations) {
        // By their own times (the index's order): the station's last day and an hour,
        // then those that came since `sinceMs` (a station's clock may be far off the lab's).
        std::int64_t newest = 0;
        if (auto q = lookup_->prepare("SELECT max(t) FROM measurements WHERE station = $1")) {
            q->bind(1, id);
            if (q->run() && q->row())
                newest = q->integer(0);
            while (q->row()) {
            }
        }
        if (auto q = lookup_->prepare("SELECT id, ident, name FROM files WHERE station = $1")) {
            q->bind(1, id);
            if (q->run())
                while (q->row())
                    files[q->integer(0)] = {std::string(q->text(1)), std::string(q->text(2))};
        }
        SeriesReader rows(*lookup_, id, newest - Store::historyMs - 3600000,
                          std::numeric_limits<std::int64_t>::max() / 2, 0, 0);
        HistoryRow row;
        while (rows.next(row)) {
            if (row.receivedMs < sinceMs)
                continue;
            const auto& file = files[row.file];
            const auto& layout = rows.layouts().of(*lookup_, row.layout);
            Measurement m;
            // The first 16 characters made by recordId give way to the stored ident, and the
            // offset part stays. A row with a negative offset uses its ident as the whole id.
            m.id = row.offset < 0 ? file.first : recordId(0, row.offset).replace(0, 16, file.first);
            m.file = file.second;
            m.time = rowTime(row, layout.shape);
            m.timestamp = isoTimeIn(row.timeMs, row.zoneMinutes);
            // Stops at the shorter of the two lists, so a row with fewer values than its layout
            // has columns is read without running past the end.
            for (std::size_t i = 0; i < layout.columns.size() && i < row.values.size(); ++i)
                m.values.emplace_back(layout.columns[i],
                                      std::isfinite(row.values[i]) ? Value(double(row.values[i])) : Value());
            each(name, "measurement", row.receivedMs, measurementJson(name, m));
        }
    }
    // Modules follow after all the measurements, in order of receipt; the two kinds are not merged
    // by time.
    if (auto q = lookup_->prepare("SELECT station, received, json FROM modules WHERE received >= $1"
                                  " ORDER BY received")) {
        q->bind(1, sinceMs);
        if (q->run())
            while (q->row())
                each(std::string(q->text(0)), "module", q->integer(1), std::string(q->text(2)));
    }
}

// Hands the time to the thread and waits until pruneAt_ is negative again, so nowMs must be 0 or
// more to count as a request. A failure or the closing ends the wait early, and the number is then
// what was dropped so far.
long History::prune(std::int64_t nowMs)
{
    std::unique_lock lock(mutex_);
    if (!thread_.joinable())
        return 0;
    const std::uint64_t before = pruned_;
    pruneAt_ = nowMs;
    wake_.notify_all();
    written_.wait(lock, [this] { return pruneAt_ < 0 || failing_ || stopping_; });
    return long(pruned_ - before);
}

// Returns when nothing is queued or in flight, but also when writing fails or the history closes,
// so a return alone does not prove that all is stored.
void History::flush()
{
    std::unique_lock lock(mutex_);
    if (!thread_.joinable())
        return;
    flushWanted_ = true;
    wake_.notify_all();
    written_.wait(lock, [this] { return (queue_.empty() && inFlight_ == 0) || failing_ || stopping_; });
    flushWanted_ = false;
}

long History::count()
{
    flush();
    prune(newest_); // the old rows' work the last records made due

    // Taken only now: the waits above can last, and would block every search for repeats.
    std::lock_guard lock(lookupMutex_);
    long n = 0;
    if (!lookup_)
        return n;
    if (auto q = lookup_->prepare("SELECT (SELECT count(*) FROM measurements) + (SELECT count(*) FROM modules)");
        q && q->run() && q->row())
        n = long(q->integer(0));
    return n;
}

// Waiting records include the batch being written. The problem text is given only while the
// failure lasts.
History::Status History::status() const
{
    std::lock_guard lock(mutex_);
    return {queue_.size() + inFlight_, dropped_, stored_, failing_ ? problem_ : std::string()};
}

// A separate connection owned by the caller, so long reads need neither lock of this class.
std::unique_ptr<HistoryDb> History::reader(std::string& error) const
{
    if (o_.target.empty()) {
        error = "no history";
        return nullptr;
    }
    return openHistoryDb(o_.target, o_.password, error);
}

} // namespace monitor
