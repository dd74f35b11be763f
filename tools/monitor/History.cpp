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

namespace monitor {
namespace {

std::int64_t daysFromCivil(int y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return std::int64_t(era) * 146097 + std::int64_t(doe) - 719468;
}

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

// The layout's shape of time stamp: "hh:mm:ss", "yyyy-mm-dd hh:mm:ss", or its own text.
enum Shape { clockShape = 0, datedShape = 1, ownShape = 2 };

int shapeOf(const HistoryRecord& r)
{
    const std::string iso = isoTimeIn(r.timeMs, r.zoneMinutes);
    if (r.time == iso.substr(11, 8))
        return clockShape;
    if (r.time == iso.substr(0, 10) + " " + iso.substr(11, 8))
        return datedShape;
    return ownShape;
}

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

std::int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const char* const sqliteSchema =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=NORMAL;"
    "CREATE TABLE IF NOT EXISTS stations(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
    "CREATE TABLE IF NOT EXISTS files(id INTEGER PRIMARY KEY, station INTEGER NOT NULL, ident TEXT NOT NULL,"
    " name TEXT NOT NULL, UNIQUE(station, ident, name));"
    "CREATE TABLE IF NOT EXISTS layouts(id INTEGER PRIMARY KEY, station INTEGER NOT NULL, columns TEXT NOT NULL,"
    " shape INTEGER NOT NULL, UNIQUE(station, columns, shape));"
    "CREATE TABLE IF NOT EXISTS measurements(station INTEGER NOT NULL, t INTEGER NOT NULL, file INTEGER NOT NULL,"
    " off INTEGER NOT NULL, layout INTEGER NOT NULL, late INTEGER NOT NULL, zone INTEGER NOT NULL, time TEXT,"
    " v BLOB NOT NULL, PRIMARY KEY(station, t, file, off)) WITHOUT ROWID;"
    "CREATE UNIQUE INDEX IF NOT EXISTS measurements_by_id ON measurements(file, off);"
    "CREATE TABLE IF NOT EXISTS runs(id INTEGER PRIMARY KEY, station INTEGER NOT NULL, file INTEGER NOT NULL,"
    " start_t INTEGER NOT NULL, end_t INTEGER NOT NULL, records INTEGER NOT NULL, interval_ms INTEGER NOT NULL,"
    " layouts TEXT NOT NULL, minmax TEXT NOT NULL, first_line TEXT NOT NULL, last_line TEXT NOT NULL,"
    " UNIQUE(station, file, start_t));"
    "CREATE INDEX IF NOT EXISTS runs_by_time ON runs(station, end_t);"
    "CREATE TABLE IF NOT EXISTS alarms(station INTEGER NOT NULL, rule TEXT NOT NULL, kind TEXT NOT NULL,"
    " since INTEGER NOT NULL, until INTEGER, PRIMARY KEY(station, rule, since));"
    "CREATE TABLE IF NOT EXISTS modules(id TEXT PRIMARY KEY, station TEXT NOT NULL, received INTEGER NOT NULL,"
    " json TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS modules_by_time ON modules(received);"
    "CREATE TABLE IF NOT EXISTS marks(station INTEGER PRIMARY KEY, thinned INTEGER NOT NULL);"
    // The records by their ids, as the history kept them before it kept them compactly.
    "CREATE VIEW IF NOT EXISTS records(id, station, kind, received) AS"
    " SELECT s.name || '/' || CASE WHEN m.off < 0 THEN f.ident ELSE f.ident || '-' || printf('%012d', m.off) END,"
    " s.name, 'measurement', m.t + m.late FROM measurements m JOIN files f ON f.id = m.file"
    " JOIN stations s ON s.id = m.station"
    " UNION ALL SELECT id, station, 'module', received FROM modules;";

const char* const postgresSchema =
    "CREATE TABLE IF NOT EXISTS stations(id BIGSERIAL PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
    "CREATE TABLE IF NOT EXISTS files(id BIGSERIAL PRIMARY KEY, station BIGINT NOT NULL, ident TEXT NOT NULL,"
    " name TEXT NOT NULL, UNIQUE(station, ident, name));"
    "CREATE TABLE IF NOT EXISTS layouts(id BIGSERIAL PRIMARY KEY, station BIGINT NOT NULL, columns TEXT NOT NULL,"
    " shape BIGINT NOT NULL, UNIQUE(station, columns, shape));"
    "CREATE TABLE IF NOT EXISTS measurements(station BIGINT NOT NULL, t BIGINT NOT NULL, file BIGINT NOT NULL,"
    " off BIGINT NOT NULL, layout BIGINT NOT NULL, late BIGINT NOT NULL, zone BIGINT NOT NULL, time TEXT,"
    " v BYTEA NOT NULL, PRIMARY KEY(station, t, file, off));"
    "CREATE UNIQUE INDEX IF NOT EXISTS measurements_by_id ON measurements(file, off);"
    "CREATE TABLE IF NOT EXISTS runs(id BIGSERIAL PRIMARY KEY, station BIGINT NOT NULL, file BIGINT NOT NULL,"
    " start_t BIGINT NOT NULL, end_t BIGINT NOT NULL, records BIGINT NOT NULL, interval_ms BIGINT NOT NULL,"
    " layouts TEXT NOT NULL, minmax TEXT NOT NULL, first_line TEXT NOT NULL, last_line TEXT NOT NULL,"
    " UNIQUE(station, file, start_t));"
    "CREATE INDEX IF NOT EXISTS runs_by_time ON runs(station, end_t);"
    "CREATE TABLE IF NOT EXISTS alarms(station BIGINT NOT NULL, rule TEXT NOT NULL, kind TEXT NOT NULL,"
    " since BIGINT NOT NULL, until BIGINT, PRIMARY KEY(station, rule, since));"
    "CREATE TABLE IF NOT EXISTS modules(id TEXT PRIMARY KEY, station TEXT NOT NULL, received BIGINT NOT NULL,"
    " json TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS modules_by_time ON modules(received);"
    "CREATE TABLE IF NOT EXISTS marks(station BIGINT PRIMARY KEY, thinned BIGINT NOT NULL);";

} // namespace

bool parseIsoTime(std::string_view s, std::int64_t& ms, int& zone)
{
    int y, mo, d, h, mi, se;
    if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
        !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != ' ') || !digits(s, 11, 2, h) || s[13] != ':' ||
        !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se) || mo < 1 || mo > 12 || d < 1 || d > 31 ||
        h > 23 || mi > 59 || se > 60)
        return false;
    std::size_t p = 19;
    int fraction = 0;
    if (p < s.size() && s[p] == '.') {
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
        zone = (s[p] == '-' ? -1 : 1) * (zh * 60 + zm);
        p += 6;
    } else {
        return false;
    }
    if (p != s.size())
        return false;
    const std::int64_t local = daysFromCivil(y, unsigned(mo), unsigned(d)) * 86400 + h * 3600 + mi * 60 + se;
    ms = (local - std::int64_t(zone) * 60) * 1000 + std::max(0, fraction);
    return true;
}

std::string isoTimeIn(std::int64_t ms, int zoneMinutes)
{
    std::int64_t seconds = ms / 1000 - (ms % 1000 < 0 ? 1 : 0) + std::int64_t(zoneMinutes) * 60;
    std::int64_t days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
    const std::int64_t second = seconds - days * 86400;
    // civil from days (proleptic Gregorian)
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = unsigned(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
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
    if (dash != std::string::npos && dash > 0 && tail >= 1 && tail <= 15 &&
        m.id.find_first_not_of("0123456789", dash + 1) == std::string::npos) {
        r.ident = m.id.substr(0, dash);
        r.offset = std::stoll(m.id.substr(dash + 1));
    } else {
        r.ident = m.id;
    }
    if (!parseIsoTime(m.timestamp, r.timeMs, r.zoneMinutes)) {
        r.timeMs = receivedMs;
        const std::string local = isoLocalTimeMs(receivedMs);
        std::int64_t ignored = 0;
        parseIsoTime(local, ignored, r.zoneMinutes);
    }
    r.time = m.time;
    for (const auto& [name, v] : m.values) {
        r.columns.push_back(name);
        r.values.push_back(v ? float(*v) : NAN);
    }
    r.line = m.line;
    return r;
}

// --- the writer: one connection, its statements, what it found of runs

class History::Writer {
public:
    Writer(std::unique_ptr<HistoryDb> db, const HistoryOptions& o) : db_(std::move(db)), o_(o) {}

    bool ready() const { return ready_; }
    std::string error() const { return lastError_; }
    bool setUp();
    bool transientFailure() const { return db_->transient(); }
    bool moving() const { return oldTable_; } // an old history's records still to move in
    std::string setUpError() const { return db_->error(); }
    // One transaction; false (nothing of it kept) when it failed.
    bool write(std::vector<Item>& items, std::uint64_t& stored);
    // One small step of the old rows' work; false when none is left.
    bool maintain(std::int64_t nowMs, long& dropped);
    // Old rows go by the records' own times: the newest one's is the history's now.
    void noteNow(std::int64_t timeMs) { newest_ = std::max(newest_, timeMs); }
    std::int64_t newest() const { return newest_; }

private:
    struct Run {
        std::int64_t id = 0, station = 0, file = 0, start = 0, end = 0, interval = 0;
        long added = 0; // records stored since it was last written
        std::set<std::int64_t> layouts;
        std::map<std::string, std::pair<double, double>> minmax;
        std::string firstLine, lastLine;
        bool touched = false;
    };
    // Runs as records come, one tracker for live records and one for an old
    // history's moved in (older than any live one).
    struct Tracker {
        std::map<std::int64_t, Run> current; // station -> its latest run
        std::vector<Run> finished;           // ended in this transaction, yet to be written
        bool loadFromDb = true;
    };

    std::unique_ptr<HistoryQuery>& q(const char* key, const std::string& sql);
    std::int64_t idOf(const char* insertKey, const char* insertSql, const char* selectKey, const char* selectSql,
                      const std::vector<std::string>& texts, const std::vector<std::int64_t>& numbers);
    bool store(const HistoryRecord& r, Tracker& tracker);
    void track(Tracker& tracker, std::int64_t station, std::int64_t file, std::int64_t layout,
               const HistoryRecord& r, bool stored);
    bool writeRun(Run& run);
    bool migrateStep();
    bool thinStep(std::int64_t cutoff, long& dropped, bool& more);

    std::unique_ptr<HistoryDb> db_;
    const HistoryOptions& o_;
    std::string lastError_;
    bool ready_ = false, oldTable_ = false;
    std::map<std::string, std::unique_ptr<HistoryQuery>> queries_;
    std::map<std::string, std::int64_t> stationIds_;
    std::map<std::tuple<std::int64_t, std::string, std::string>, std::int64_t> fileIds_;
    std::map<std::tuple<std::int64_t, std::string, int>, std::int64_t> layoutIds_;
    Tracker live_, moved_;
    std::int64_t newest_ = 0;
    long step_ = 2000; // rows per step of old rows' work, halved while a step holds too long
    std::map<std::int64_t, std::tuple<std::int64_t, std::int64_t, std::int64_t>> lastKept_; // station -> (t, file, off)
};

bool History::prepareSchema(HistoryDb& db)
{
    if (db.kind() == HistoryDb::Kind::sqlite) {
        // An old history (each record's JSON in "records") is set aside and moved in
        // step by step; its name now belongs to a view of the records' ids.
        auto old = db.prepare("SELECT type FROM sqlite_master WHERE name = 'records'");
        if (!old || !old->run())
            return false;
        if (old->row() && old->text(0) == "table") {
            old.reset();
            if (!db.exec("ALTER TABLE records RENAME TO records_old"))
                return false;
        }
        return db.exec(sqliteSchema);
    }
    return db.exec(postgresSchema);
}

bool History::Writer::setUp()
{
    if (!prepareSchema(*db_))
        return false;
    if (db_->kind() == HistoryDb::Kind::sqlite) {
        auto old = db_->prepare("SELECT 1 FROM sqlite_master WHERE name = 'records_old'");
        oldTable_ = old && old->run() && old->row();
    }
    ready_ = true;
    return true;
}

std::unique_ptr<HistoryQuery>& History::Writer::q(const char* key, const std::string& sql)
{
    auto& slot = queries_[key];
    if (!slot)
        slot = db_->prepare(sql);
    return slot;
}

// Finds a row's id by its key, making the row when missing (another lab monitor may
// make it meanwhile: the insert then does nothing and the look-up finds theirs).
std::int64_t History::Writer::idOf(const char* insertKey, const char* insertSql, const char* selectKey,
                                   const char* selectSql, const std::vector<std::string>& texts,
                                   const std::vector<std::int64_t>& numbers)
{
    for (int pass = 0; pass < 2; ++pass) {
        auto& s = pass == 0 ? q(selectKey, selectSql) : q(insertKey, insertSql);
        if (!s)
            return 0;
        int i = 1;
        for (std::int64_t n : numbers)
            s->bind(i++, n);
        for (const std::string& t : texts)
            s->bind(i++, t);
        if (!s->run())
            return 0;
        if (pass == 0 && s->row()) {
            const std::int64_t id = s->integer(0);
            while (s->row()) {
            }
            return id;
        }
    }
    auto& s = q(selectKey, selectSql);
    int i = 1;
    for (std::int64_t n : numbers)
        s->bind(i++, n);
    for (const std::string& t : texts)
        s->bind(i++, t);
    std::int64_t id = 0;
    if (s->run() && s->row())
        id = s->integer(0);
    while (s->row()) {
    }
    return id;
}

bool History::Writer::store(const HistoryRecord& r, Tracker& tracker)
{
    auto station = stationIds_.find(r.station);
    if (station == stationIds_.end()) {
        const std::int64_t id = idOf("station+", "INSERT INTO stations(name) VALUES($1) ON CONFLICT DO NOTHING",
                                     "station?", "SELECT id FROM stations WHERE name = $1", {r.station}, {});
        if (!id)
            return false;
        station = stationIds_.emplace(r.station, id).first;
    }
    const std::int64_t s = station->second;
    auto file = fileIds_.find({s, r.ident, r.file});
    if (file == fileIds_.end()) {
        const std::int64_t id =
            idOf("file+", "INSERT INTO files(station, ident, name) VALUES($1, $2, $3) ON CONFLICT DO NOTHING", "file?",
                 "SELECT id FROM files WHERE station = $1 AND ident = $2 AND name = $3", {r.ident, r.file}, {s});
        if (!id)
            return false;
        file = fileIds_.emplace(std::make_tuple(s, r.ident, r.file), id).first;
    }
    const int shape = shapeOf(r);
    std::string names;
    for (const std::string& c : r.columns)
        (names += c) += '\x1f';
    auto layout = layoutIds_.find({s, names, shape});
    if (layout == layoutIds_.end()) {
        // The names as the table keeps them: a JSON array.
        const std::string columns = jsonText(Json(r.columns));
        const std::int64_t id = idOf(
            "layout+", "INSERT INTO layouts(station, shape, columns) VALUES($1, $2, $3) ON CONFLICT DO NOTHING",
            "layout?", "SELECT id FROM layouts WHERE station = $1 AND shape = $2 AND columns = $3", {columns},
            {s, shape});
        if (!id)
            return false;
        layout = layoutIds_.emplace(std::make_tuple(s, names, shape), id).first;
    }
    auto& insert = q("measurement+", "INSERT INTO measurements(station, t, file, off, layout, late, zone, time, v)"
                                     " VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9) ON CONFLICT DO NOTHING");
    if (!insert)
        return false;
    insert->bind(1, s);
    insert->bind(2, r.timeMs);
    insert->bind(3, file->second);
    insert->bind(4, r.offset);
    insert->bind(5, layout->second);
    insert->bind(6, r.receivedMs - r.timeMs);
    insert->bind(7, std::int64_t(r.zoneMinutes));
    if (shape == ownShape)
        insert->bind(8, r.time);
    else
        insert->bindNull(8);
    insert->bindBlob(9, packValues(r.values));
    if (!insert->run())
        return false;
    // Every record marks the run's bounds (another lab monitor may have stored it),
    // only those stored here are counted by this one.
    track(tracker, s, file->second, layout->second, r, insert->changes() > 0);
    return true;
}

// A run goes on while its records come from one file without a gap longer than five
// of its intervals (the viewer breaks its line by the same rule).
void History::Writer::track(Tracker& tracker, std::int64_t station, std::int64_t file, std::int64_t layout,
                            const HistoryRecord& r, bool stored)
{
    auto it = tracker.current.find(station);
    if (it == tracker.current.end() && tracker.loadFromDb) {
        // The station's latest run, as the last start (or the other lab monitor) left it.
        auto& last = q("run?", "SELECT id, file, start_t, end_t, interval_ms, layouts, minmax, first_line, last_line"
                               " FROM runs WHERE station = $1 ORDER BY end_t DESC LIMIT 1");
        if (last) {
            last->bind(1, station);
            if (last->run() && last->row()) {
                Run run;
                run.station = station;
                run.id = last->integer(0);
                run.file = last->integer(1);
                run.start = last->integer(2);
                run.end = last->integer(3);
                run.interval = last->integer(4);
                for (const std::int64_t l : layoutList(last->text(5)))
                    run.layouts.insert(l);
                run.minmax = minmaxFromJson(last->text(6));
                run.firstLine = std::string(last->text(7));
                run.lastLine = std::string(last->text(8));
                it = tracker.current.emplace(station, std::move(run)).first;
            }
            while (last->row()) {
            }
        }
    }
    if (it != tracker.current.end()) {
        Run& run = it->second;
        const std::int64_t gap = r.timeMs - run.end;
        if (run.file == file && gap <= 5 * runGapUnit(run.interval)) {
            if (gap > 0) {
                run.interval = run.interval > 0 ? std::min(run.interval, gap) : gap;
                run.end = r.timeMs;
                run.lastLine = r.line;
            } else if (r.timeMs < run.start) {
                run.start = r.timeMs; // a record that came late, before the run's first
                run.firstLine = r.line;
            }
        } else {
            if (run.touched)
                tracker.finished.push_back(std::move(run));
            run = Run();
        }
    }
    if (it == tracker.current.end())
        it = tracker.current.emplace(station, Run()).first;
    Run& run = it->second;
    if (run.start == 0 && run.end == 0 && run.id == 0 && run.added == 0) {
        run.station = station;
        run.file = file;
        run.start = run.end = r.timeMs;
        run.firstLine = run.lastLine = r.line;
    }
    run.added += stored ? 1 : 0;
    run.touched = true;
    run.layouts.insert(layout);
    for (std::size_t i = 0; i < r.columns.size() && i < r.values.size(); ++i) {
        if (!std::isfinite(r.values[i]))
            continue;
        // The float as its shortest text says it ("22.4", not 22.399999618530273).
        char text[32];
        std::snprintf(text, sizeof text, "%.7g", double(r.values[i]));
        const double v = std::strtod(text, nullptr);
        auto [m, fresh] = run.minmax.try_emplace(r.columns[i], v, v);
        if (!fresh) {
            m->second.first = std::min(m->second.first, v);
            m->second.second = std::max(m->second.second, v);
        }
    }
}

bool History::Writer::writeRun(Run& run)
{
    const bool pg = db_->kind() == HistoryDb::Kind::postgresql;
    const std::string later = pg ? "GREATEST" : "max";
    const std::string earlier = pg ? "LEAST" : "min";
    if (run.id == 0) {
        // The run another lab monitor (or this one before a restart) began: joined.
        auto& overlap = q("run~", "SELECT id, start_t FROM runs WHERE station = $1 AND file = $2"
                                  " AND end_t >= $3 AND start_t <= $4 ORDER BY start_t LIMIT 1");
        if (!overlap)
            return false;
        const std::int64_t gap = 5 * runGapUnit(run.interval);
        overlap->bind(1, run.station);
        overlap->bind(2, run.file);
        overlap->bind(3, run.start - gap);
        overlap->bind(4, run.end + gap);
        if (!overlap->run())
            return false;
        if (overlap->row()) {
            run.id = overlap->integer(0);
            run.start = std::min(run.start, overlap->integer(1));
        }
        while (overlap->row()) {
        }
    }
    if (run.id != 0) {
        auto& update = q("run=", "UPDATE runs SET start_t = " + earlier + "(start_t, CAST($2 AS BIGINT)), end_t = " +
                                     later + "(end_t, CAST($3 AS BIGINT)), records = records + CAST($4 AS BIGINT),"
                                     " interval_ms = CASE WHEN interval_ms = 0 THEN CAST($5 AS BIGINT)"
                                     " WHEN CAST($5 AS BIGINT) = 0 THEN interval_ms ELSE " + earlier +
                                     "(interval_ms, CAST($5 AS BIGINT)) END, layouts = $6, minmax = $7,"
                                     " first_line = CASE WHEN CAST($2 AS BIGINT) < start_t THEN $8 ELSE first_line END,"
                                     " last_line = CASE WHEN CAST($3 AS BIGINT) >= end_t THEN $9 ELSE last_line END"
                                     " WHERE id = $1");
        if (!update)
            return false;
        update->bind(1, run.id);
        update->bind(2, run.start);
        update->bind(3, run.end);
        update->bind(4, std::int64_t(run.added));
        update->bind(5, run.interval);
        update->bind(6, layoutText(run.layouts));
        update->bind(7, minmaxJson(run.minmax));
        update->bind(8, run.firstLine);
        update->bind(9, run.lastLine);
        if (!update->run())
            return false;
        if (update->changes() > 0) {
            run.added = 0;
            run.touched = false;
            return true;
        }
        run.id = 0; // gone meanwhile (its years passed): made again
    }
    auto& upsert =
        q("run+", "INSERT INTO runs(station, file, start_t, end_t, records, interval_ms, layouts, minmax, first_line,"
                  " last_line) VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)"
                  " ON CONFLICT(station, file, start_t) DO UPDATE SET end_t = " +
                      later + "(runs.end_t, excluded.end_t), records = runs.records + excluded.records,"
                              " interval_ms = CASE WHEN runs.interval_ms = 0 THEN excluded.interval_ms"
                              " WHEN excluded.interval_ms = 0 THEN runs.interval_ms ELSE " +
                      earlier +
                      "(runs.interval_ms, excluded.interval_ms) END, layouts = excluded.layouts,"
                      " minmax = excluded.minmax, last_line = CASE WHEN excluded.end_t >= runs.end_t"
                      " THEN excluded.last_line ELSE runs.last_line END RETURNING id");
    if (!upsert)
        return false;
    upsert->bind(1, run.station);
    upsert->bind(2, run.file);
    upsert->bind(3, run.start);
    upsert->bind(4, run.end);
    upsert->bind(5, std::int64_t(run.added));
    upsert->bind(6, run.interval);
    upsert->bind(7, layoutText(run.layouts));
    upsert->bind(8, minmaxJson(run.minmax));
    upsert->bind(9, run.firstLine);
    upsert->bind(10, run.lastLine);
    if (!upsert->run() || !upsert->row())
        return false;
    run.id = upsert->integer(0);
    while (upsert->row()) {
    }
    run.added = 0;
    run.touched = false;
    return true;
}

bool History::Writer::write(std::vector<Item>& items, std::uint64_t& stored)
{
    if (!ready_ && !setUp()) {
        lastError_ = db_->error();
        return false;
    }
    const Tracker liveBefore = live_, movedBefore = moved_;
    const bool pg = db_->kind() == HistoryDb::Kind::postgresql;
    bool ok = db_->exec(pg ? "BEGIN" : "BEGIN IMMEDIATE");
    std::uint64_t added = 0;
    for (Item& item : items) {
        if (!ok)
            break;
        if (auto* r = std::get_if<HistoryRecord>(&item)) {
            ok = store(*r, live_);
            ++added;
        } else if (auto* m = std::get_if<Module>(&item)) {
            auto& insert = q("module+", "INSERT INTO modules(id, station, received, json) VALUES($1, $2, $3, $4)"
                                        " ON CONFLICT DO NOTHING");
            ok = bool(insert);
            if (ok) {
                insert->bind(1, m->station + "/" + m->id);
                insert->bind(2, m->station);
                insert->bind(3, m->receivedMs);
                insert->bind(4, m->json);
                ok = insert->run();
            }
            ++added;
        } else if (auto* a = std::get_if<AlarmChange>(&item)) {
            const std::int64_t s =
                idOf("station+", "INSERT INTO stations(name) VALUES($1) ON CONFLICT DO NOTHING", "station?",
                     "SELECT id FROM stations WHERE name = $1", {a->station}, {});
            ok = s != 0;
            if (ok && a->firing) {
                auto& insert = q("alarm+", "INSERT INTO alarms(station, rule, kind, since) VALUES($1, $2, $3, $4)"
                                           " ON CONFLICT DO NOTHING");
                ok = bool(insert);
                if (ok) {
                    insert->bind(1, s);
                    insert->bind(2, a->rule);
                    insert->bind(3, a->kind);
                    insert->bind(4, a->sinceMs);
                    ok = insert->run();
                }
            } else if (ok) {
                auto& end = q("alarm-", "UPDATE alarms SET until = $1 WHERE station = $2 AND rule = $3"
                                        " AND until IS NULL AND since <= $1");
                ok = bool(end);
                if (ok) {
                    end->bind(1, a->sinceMs);
                    end->bind(2, s);
                    end->bind(3, a->rule);
                    ok = end->run();
                }
            }
        }
    }
    // The runs this batch touched.
    for (Tracker* t : {&live_, &moved_}) {
        for (Run& run : t->finished)
            ok = ok && writeRun(run);
        t->finished.clear();
        for (auto& [station, run] : t->current)
            if (ok && run.touched)
                ok = writeRun(run);
    }
    ok = ok && db_->exec("COMMIT");
    if (!ok) {
        lastError_ = db_->error();
        db_->exec("ROLLBACK");
        live_ = liveBefore;
        moved_ = movedBefore;
        // What this transaction made is gone with it: its ids are looked up again.
        stationIds_.clear();
        fileIds_.clear();
        layoutIds_.clear();
        return false;
    }
    stored += added;
    return true;
}

} // namespace monitor

namespace monitor {
namespace {

// A message of an old history (its JSON) as the measurement it was.
Measurement measurementOf(const Json& o)
{
    const auto text = [&o](const char* key) {
        const auto it = o.find(key);
        return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    Measurement m;
    m.id = text("id");
    m.file = text("file");
    m.time = text("time");
    m.timestamp = text("timestamp");
    m.line = text("line");
    const auto values = o.find("values");
    const auto columns = o.find("columns");
    if (values != o.end() && values->is_object()) {
        std::vector<std::string> names;
        if (columns != o.end() && columns->is_array())
            for (const Json& n : *columns)
                if (n.is_string())
                    names.push_back(n.get<std::string>());
        if (names.empty())
            for (const auto& item : values->items())
                names.push_back(item.key());
        for (const std::string& n : names) {
            const auto v = values->find(n);
            m.values.emplace_back(n, v != values->end() && v->is_number() ? Value(v->get<double>()) : Value());
        }
    }
    return m;
}

} // namespace

// Moves one batch of an old history's records into the compact tables.
bool History::Writer::migrateStep()
{
    auto& read = q("old?", "SELECT id, station, kind, received, json FROM records_old ORDER BY received LIMIT $1");
    auto& remove = q("old-", "DELETE FROM records_old WHERE id = $1");
    if (!read || !remove)
        return false;
    read->bind(1, step_);
    if (!read->run())
        return false;
    struct Old {
        std::string id, station, kind, json;
        std::int64_t received;
    };
    std::vector<Old> rows;
    while (read->row())
        rows.push_back({std::string(read->text(0)), std::string(read->text(1)), std::string(read->text(2)),
                        std::string(read->text(4)), read->integer(3)});
    if (rows.empty()) {
        oldTable_ = false;
        return db_->exec("DROP TABLE records_old");
    }
    for (const Old& o : rows) {
        const Json j = Json::parse(o.json, nullptr, false);
        if (j.is_object() && validStationName(o.station)) {
            if (o.kind == "measurement") {
                if (!store(historyRecord(o.station, measurementOf(j), o.received), moved_))
                    return false;
            } else if (o.kind == "module") {
                auto& insert = q("module+", "INSERT INTO modules(id, station, received, json) VALUES($1, $2, $3, $4)"
                                            " ON CONFLICT DO NOTHING");
                if (!insert)
                    return false;
                insert->bind(1, o.id);
                insert->bind(2, o.station);
                insert->bind(3, o.received);
                insert->bind(4, o.json);
                if (!insert->run())
                    return false;
            }
        }
        remove->bind(1, o.id);
        if (!remove->run())
            return false;
    }
    for (Run& run : moved_.finished)
        if (!writeRun(run))
            return false;
    moved_.finished.clear();
    for (auto& [station, run] : moved_.current)
        if (run.touched && !writeRun(run))
            return false;
    return true;
}

// Keeps one record in 15 s of what is older than the days kept whole (a run's file
// changing keeps its first record too).
bool History::Writer::thinStep(std::int64_t cutoff, long& dropped, bool& more)
{
    more = false;
    auto& stations = q("stations?", "SELECT s.id, COALESCE(m.thinned, 0) FROM stations s"
                                    " LEFT JOIN marks m ON m.station = s.id WHERE COALESCE(m.thinned, 0) < $1"
                                    " ORDER BY s.id LIMIT 1");
    if (!stations)
        return false;
    stations->bind(1, cutoff);
    if (!stations->run())
        return false;
    if (!stations->row())
        return true; // none left
    const std::int64_t station = stations->integer(0), from = stations->integer(1);
    while (stations->row()) {
    }
    auto& rows = q("thin?", "SELECT t, file, off FROM measurements WHERE station = $1 AND t >= $2 AND t < $3"
                            " ORDER BY t, file, off LIMIT $4");
    auto& remove = q("thin-", "DELETE FROM measurements WHERE station = $1 AND t = $2 AND file = $3 AND off = $4");
    auto& mark = q("mark+", "INSERT INTO marks(station, thinned) VALUES($1, $2)"
                            " ON CONFLICT(station) DO UPDATE SET thinned = excluded.thinned");
    if (!rows || !remove || !mark)
        return false;
    rows->bind(1, station);
    rows->bind(2, from);
    rows->bind(3, cutoff);
    rows->bind(4, step_);
    if (!rows->run())
        return false;
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> seen;
    while (rows->row())
        seen.emplace_back(rows->integer(0), rows->integer(1), rows->integer(2));
    auto& kept = lastKept_[station];
    for (const auto& row : seen) {
        const auto& [t, file, off] = row;
        if (row == kept)
            continue;
        const auto& [keptT, keptFile, keptOff] = kept;
        if (keptT != 0 && keptFile == file && t / 15000 == keptT / 15000) {
            remove->bind(1, station);
            remove->bind(2, t);
            remove->bind(3, file);
            remove->bind(4, off);
            if (!remove->run())
                return false;
            dropped += remove->changes();
        } else {
            kept = row;
        }
        (void)keptOff;
    }
    mark->bind(1, station);
    mark->bind(2, long(seen.size()) < step_ ? cutoff : std::get<0>(seen.back()));
    more = true;
    return mark->run();
}

bool History::Writer::maintain(std::int64_t nowMs, long& dropped)
{
    if (!ready_ && !setUp())
        return false;
    const std::int64_t day = 86400000;
    const std::int64_t wholeCutoff = nowMs - o_.keepDays * day;
    const std::int64_t cutoff = nowMs - std::max(o_.keepDays, o_.keepRunsDays) * day;
    const auto started = steadyMs();
    const bool pg = db_->kind() == HistoryDb::Kind::postgresql;
    if (!db_->exec(pg ? "BEGIN" : "BEGIN IMMEDIATE"))
        return false;
    bool ok = true, more = false;
    if (oldTable_) {
        ok = migrateStep();
        more = true;
    } else {
        // Whatever is past the years kept, a batch at a time: the oldest rows first.
        auto& oldest = q("oldest?", "SELECT station, t FROM measurements WHERE t < $1 LIMIT 1");
        auto& bound = q("bound?", "SELECT t FROM measurements WHERE station = $1 AND t < $2 ORDER BY t"
                                  " LIMIT 1 OFFSET $3");
        auto& drop = q("drop-", "DELETE FROM measurements WHERE station = $1 AND t < $2");
        ok = oldest && bound && drop;
        std::int64_t station = 0;
        if (ok) {
            oldest->bind(1, cutoff);
            ok = oldest->run();
            if (ok && oldest->row())
                station = oldest->integer(0);
            while (oldest->row()) {
            }
        }
        if (ok && station) {
            bound->bind(1, station);
            bound->bind(2, cutoff);
            bound->bind(3, step_);
            std::int64_t upTo = cutoff;
            ok = bound->run();
            if (ok && bound->row())
                upTo = std::min(upTo, bound->integer(0));
            while (bound->row()) {
            }
            if (ok) {
                drop->bind(1, station);
                drop->bind(2, upTo);
                ok = drop->run();
                dropped += drop->changes();
            }
            more = true;
        } else if (ok) {
            ok = db_->exec("DELETE FROM runs WHERE end_t < " + std::to_string(cutoff)) &&
                 db_->exec("DELETE FROM alarms WHERE until IS NOT NULL AND until < " + std::to_string(cutoff)) &&
                 db_->exec("DELETE FROM modules WHERE received < " + std::to_string(wholeCutoff));
            if (ok && o_.keepRunsDays > o_.keepDays)
                ok = thinStep(wholeCutoff, dropped, more);
        }
    }
    ok = ok && db_->exec("COMMIT");
    if (!ok) {
        lastError_ = db_->error();
        db_->exec("ROLLBACK");
        stationIds_.clear();
        fileIds_.clear();
        layoutIds_.clear();
        return false;
    }
    // A step holds the database for a few ms: fewer rows the next time when it took too long.
    const auto took = steadyMs() - started;
    if (took > 25 && step_ > 100)
        step_ /= 2;
    else if (took < 5 && step_ < 4000)
        step_ += step_ / 4;
    return more;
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

bool History::open(HistoryOptions options, std::string& error)
{
    close();
    o_ = std::move(options);
    auto db = openHistoryDb(o_.target, o_.password, error);
    if (!db)
        return false;
    auto writer = std::make_unique<Writer>(std::move(db), o_);
    if (!writer->setUp() && !writer->transientFailure()) {
        error = writer->setUpError();
        return false;
    }
    lookup_ = openHistoryDb(o_.target, o_.password, error);
    if (!lookup_)
        return false;
    writer_ = std::move(writer);
    stopping_ = false;
    failing_ = false;
    thread_ = std::thread([this] { writerLoop(); });
    return true;
}

void History::close()
{
    {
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
    lastOffset_.clear();
}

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
    if (queue_.size() + inFlight_ >= o_.queueLimit) {
        ++dropped_;
        return;
    }
    // Quiet: little waiting, and the last record came a while ago (not a flood).
    const std::int64_t now = steadyMs();
    const bool quiet = queue_.size() + inFlight_ < quietQueue && now - lastPush_ >= 2;
    lastPush_ = now;
    queue_.push_back(std::move(item));
    const std::uint64_t mine = ++pushed_;
    if (queue_.size() == 1) // the writer waits for the first one only
        wake_.notify_one();
    // While records come at a lab's pace, each is stored before it is shown (a lab
    // killed then loses none it showed); in a flood they go in batches, unwaited.
    if (quiet && !stalled_)
        stalled_ = !written_.wait_for(lock, std::chrono::seconds(2),
                                      [&] { return committed_ >= mine || failing_ || stopping_; });
}

void History::writerLoop()
{
    std::unique_lock lock(mutex_);
    std::int64_t maintainedFor = 0, maintainedAt = steadyMs();
    bool maintaining = false;
    while (true) {
        if (stopping_ && (queue_.empty() || failing_))
            break;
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
                if (!failing_) {
                    problem_ = writer_->error();
                    report(problem_ + "; the page and MQTT go on, and up to " + std::to_string(o_.queueLimit) +
                           " records wait until the history can be written again");
                }
                failing_ = true;
                written_.notify_all();
                if (stopping_)
                    break;
                wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; });
                continue;
            }
            written_.notify_all();
        }
        // The old rows' work: one small step at a time, between the batches, once the
        // newest record is an hour past the last time (or when asked).
        if (failing_ || queue_.size() >= o_.batch)
            continue;
        const std::int64_t now = pruneAt_ >= 0 ? pruneAt_ : writer_->newest();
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
            const bool more = writer_->maintain(maintainedFor, dropped);
            lock.lock();
            pruned_ += std::uint64_t(dropped);
            if (!more) {
                maintaining = false;
                pruneAt_ = -1;
                written_.notify_all();
            }
        } else if (pruneAt_ >= 0) {
            pruneAt_ = -1;
            written_.notify_all();
        }
    }
    // What is left when it cannot be written is lost with the process: said once.
    if (!queue_.empty())
        report(std::to_string(queue_.size()) + " records could not be written to the history before the end");
    written_.notify_all();
}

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
            if (lastOffset_.size() > 4096)
                lastOffset_.clear();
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
    for (std::int64_t seen = newest_; seen < r.timeMs && !newest_.compare_exchange_weak(seen, r.timeMs);) {
    }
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
        const auto key = std::make_pair(station, "\x1fmodule " + id);
        if (lastOffset_.count(key))
            return false;
        if (auto q = lookup_->prepare("SELECT 1 FROM modules WHERE id = $1")) {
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
    if (state == "pending" || !o.contains("since") || !o["since"].is_string() ||
        !parseIsoTime(o["since"].get<std::string>(), a.sinceMs, zone))
        return;
    a.firing = state == "firing";
    push(std::move(a));
}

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
            m.id = row.offset < 0 ? file.first : recordId(0, row.offset).replace(0, 16, file.first);
            m.file = file.second;
            m.time = rowTime(row, layout.shape);
            m.timestamp = isoTimeIn(row.timeMs, row.zoneMinutes);
            for (std::size_t i = 0; i < layout.columns.size() && i < row.values.size(); ++i)
                m.values.emplace_back(layout.columns[i],
                                      std::isfinite(row.values[i]) ? Value(double(row.values[i])) : Value());
            each(name, "measurement", row.receivedMs, measurementJson(name, m));
        }
    }
    if (auto q = lookup_->prepare("SELECT station, received, json FROM modules WHERE received >= $1"
                                  " ORDER BY received")) {
        q->bind(1, sinceMs);
        if (q->run())
            while (q->row())
                each(std::string(q->text(0)), "module", q->integer(1), std::string(q->text(2)));
    }
}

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

    std::lock_guard lock(lookupMutex_);
    long n = 0;
    if (!lookup_)
        return n;
    if (auto q = lookup_->prepare("SELECT (SELECT count(*) FROM measurements) + (SELECT count(*) FROM modules)");
        q && q->run() && q->row())
        n = long(q->integer(0));
    return n;
}

History::Status History::status() const
{
    std::lock_guard lock(mutex_);
    return {queue_.size() + inFlight_, dropped_, stored_, failing_ ? problem_ : std::string()};
}

std::unique_ptr<HistoryDb> History::reader(std::string& error) const
{
    if (o_.target.empty()) {
        error = "no history";
        return nullptr;
    }
    return openHistoryDb(o_.target, o_.password, error);
}

} // namespace monitor
