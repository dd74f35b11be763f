/*
 * Writes the history: batches of records, modules and alarm changes go into compact tables, and
 * small maintenance steps move an old history over, delete what is too old and thin what is kept
 * for longer. Each batch and each step is one transaction that is committed whole or rolled back.
 * Storing a record finds or makes the ids of its station, file and layout, inserts it, and then
 * extends the station's current run in memory; the changed runs are written before the commit. The
 * ids, the prepared queries and the run trackers live in the writer between calls, so those a
 * rollback undoes must be dropped or put back.
 */
#include "HistoryWriter.h"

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

// Run at every start, so each statement must do nothing when its object exists. The measurements
// lie in the order of their primary key, which is how a station's time range is read and deleted.
// The unique index on (file, off) makes a record stored twice a conflict, even if its time came
// out differently. In the view an offset of 1234 becomes the file's ident with "-000000001234",
// and a negative one the ident alone.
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

// The same tables and keys as for SQLite, so that the queries fit both; a change to one schema
// belongs in the other. BIGINT is needed because PostgreSQL's INTEGER has 32 bits, too few for
// times in milliseconds. The view of the records' ids is made for SQLite only.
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

using namespace historydetail;

bool History::prepareSchema(HistoryDb& db)
{
    if (db.kind() == HistoryDb::Kind::sqlite) {
        // An old history (each record's JSON in "records") is set aside and moved in
        // step by step; its name now belongs to a view of the records' ids.
        auto old = db.prepare("SELECT type FROM sqlite_master WHERE name = 'records'");
        if (!old || !old->run())
            return false;
        // The type tells the two apart: a table is the old history, a view is the one made below,
        // so a later start renames nothing. The query is closed first, since an open read would
        // stand in the way of the rename.
        if (old->row() && old->text(0) == "table") {
            old.reset();
            if (!db.exec("ALTER TABLE records RENAME TO records_old"))
                return false;
        }
        return db.exec(sqliteSchema);
    }
    return db.exec(postgresSchema);
}

// Called by write() and maintain() until it succeeds once: ready_ is set last, so a database that
// could not be reached is tried again with the next call.
bool History::Writer::setUp()
{
    if (!prepareSchema(*db_))
        return false;
    if (db_->kind() == HistoryDb::Kind::sqlite) {
        // Looked up rather than remembered from the rename, because the moving may have begun in
        // an earlier start and not be finished.
        auto old = db_->prepare("SELECT 1 FROM sqlite_master WHERE name = 'records_old'");
        oldTable_ = old && old->run() && old->row();
    }
    ready_ = true;
    return true;
}

// Prepares a query at its first use and keeps it under its key. The SQL of later calls is ignored,
// so a key must stand for one text only; "module+" and "station+" are used in two places with the
// same one. When preparing fails the slot stays empty and the next call tries again. Callers hold
// several of these references at once, so adding a slot must not move the others.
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
    // Look up, insert, look up again; the first look-up is the usual way out. Both statements get
    // the same values, numbers before texts, so their SQL must number the parameters that way: a
    // layout has station $1, shape $2 and columns $3. 0 means failure.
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
            // The kept query is read to its end before its next use and before others run on the
            // connection.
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

// Stores one record and adds it to its station's run in `tracker`: live_ for new records, moved_
// for those of an old history. The three ids come from memory after their first look-up, so a
// usual record costs a single insert. It must run inside the caller's transaction; on false the
// caller rolls back.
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
    // A key for the memory only, cheaper than making the JSON for every record. The mark after
    // each name keeps the lists apart: "a", "b" and "ab" would otherwise give the same key.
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
    // A record already there is no failure: the insert does nothing, and changes() tells track()
    // not to count it.
    auto& insert = q("measurement+", "INSERT INTO measurements(station, t, file, off, layout, late, zone, time, v)"
                                     " VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9) ON CONFLICT DO NOTHING");
    if (!insert)
        return false;
    insert->bind(1, s);
    insert->bind(2, r.timeMs);
    insert->bind(3, file->second);
    insert->bind(4, r.offset);
    insert->bind(5, layout->second);
    // Kept as the delay after the record's own time; the reader adds it back, so 350 here means
    // received 350 ms after it.
    insert->bind(6, r.receivedMs - r.timeMs);
    insert->bind(7, std::int64_t(r.zoneMinutes));
    // The time's text is stored only for the shape that cannot be rebuilt; for the others the
    // reader makes it from the time and the zone.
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
    // Joins the record to the station's current run or begins a new one, in memory only;
    // writeRun() brings it to the database. A station has one current run at a time, and a run
    // that a new one replaces waits in finished until the batch ends.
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
        // Negative for a record older than the run's end. With an interval of 2000 ms and an end
        // at 10000, a record at 20000 still belongs to the run (10000 <= 5 * 2000), one at 20001
        // begins another. An older record of the same file always passes the test.
        const std::int64_t gap = r.timeMs - run.end;
        if (run.file == file && gap <= 5 * runGapUnit(run.interval)) {
            if (gap > 0) {
                // The interval is the smallest step seen so far, 0 until there is a second time. A
                // pause within a run therefore does not widen its gap rule.
                run.interval = run.interval > 0 ? std::min(run.interval, gap) : gap;
                run.end = r.timeMs;
                run.lastLine = r.line;
            } else if (r.timeMs < run.start) {
                run.start = r.timeMs; // a record that came late, before the run's first
                run.firstLine = r.line;
            }
        } else {
            // Only a run with changes not yet written needs to wait for writing; one that was just
            // loaded is in the database as it stands.
            if (run.touched)
                tracker.finished.push_back(std::move(run));
            // Left blank on purpose: the test for zeros below recognizes it, as it does a newly
            // added one, and fills it from this record.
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
    // The count holds only what was stored since the last write, because writeRun() adds it to the
    // number in the table. touched is set for a duplicate as well, since it may still move the
    // run's bounds.
    run.added += stored ? 1 : 0;
    run.touched = true;
    run.layouts.insert(layout);
    // NaN and infinity are left out, so a column without any finite value gets no entry at all.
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

// Writes a run's changes: the row is updated when its id is known or an overlapping run is found,
// else inserted. Numbers are combined inside the SQL, not read and written back, so a bound or
// count that another monitor wrote meanwhile is not lost. On success added and touched are
// cleared, so the next write brings only what is new.
bool History::Writer::writeRun(Run& run)
{
    const bool pg = db_->kind() == HistoryDb::Kind::postgresql;
    // SQLite's max and min take two values in one row; PostgreSQL has GREATEST and LEAST for that
    // and keeps max and min for whole groups.
    const std::string later = pg ? "GREATEST" : "max";
    const std::string earlier = pg ? "LEAST" : "min";
    if (run.id == 0) {
        // The run another lab monitor (or this one before a restart) began: joined.
        auto& overlap = q("run~", "SELECT id, start_t FROM runs WHERE station = $1 AND file = $2"
                                  " AND end_t >= $3 AND start_t <= $4 ORDER BY start_t LIMIT 1");
        if (!overlap)
            return false;
        // Widened by the gap rule on both sides, as two runs closer than that are one. With an
        // interval of 1000 ms, a run from 50000 to 60000 joins one of the same file that ended at
        // 45000 or later, or began at 65000 or earlier.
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
        // The right-hand sides see the row as it was before the update, so the first and last line
        // are compared with the old bounds although start_t and end_t change in the same
        // statement. An interval of 0 means not known and must not win as the smaller one, hence
        // the CASE. The casts tell PostgreSQL the type of the bound numbers.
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
        // No row changed means there is no longer a run with this id. added is still unspent then,
        // so the insert below starts with it.
        if (update->changes() > 0) {
            run.added = 0;
            run.touched = false;
            return true;
        }
        run.id = 0; // gone meanwhile (its years passed): made again
    }
    // The same station, file and start may have been inserted meanwhile; the conflict then merges
    // into that row. RETURNING gives the id in both cases, which lets the next write take the
    // update.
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

// Stores a batch as one transaction. The items are not changed, so after false the same batch can
// be given again. `stored` grows only after the commit, by the records and modules handled,
// counting those that were there already but not the alarm changes.
bool History::Writer::write(std::vector<Item>& items, std::uint64_t& stored)
{
    if (!ready_ && !setUp()) {
        lastError_ = db_->error();
        return false;
    }
    // Copies to go back to: track() and writeRun() change the trackers before it is known whether
    // the commit succeeds.
    const Tracker liveBefore = live_, movedBefore = moved_;
    const bool pg = db_->kind() == HistoryDb::Kind::postgresql;
    // In SQLite, IMMEDIATE takes the write lock at the start, so a database locked by another
    // writer shows here and not halfway through the batch.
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
            // A firing alarm is a row without an end; the same start reported again is ignored
            // through the primary key.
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
                // For an alarm that ends, sinceMs is the time it stopped. It closes the rule's
                // open rows that began by then; rows with an end keep it.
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
        // Finished runs go first, then the current ones that changed. The list is cleared even
        // after a failure, as the copy put back below still holds it.
        for (Run& run : t->finished)
            ok = ok && writeRun(run);
        t->finished.clear();
        for (auto& [station, run] : t->current)
            if (ok && run.touched)
                ok = writeRun(run);
    }
    ok = ok && db_->exec("COMMIT");
    if (!ok) {
        // Read before the ROLLBACK, which is a statement of its own and may change what the
        // database reports.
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

namespace {

// A message of an old history (its JSON) as the measurement it was.
Measurement measurementOf(const Json& o)
{
    // A missing field and one that is not text both give an empty text, so an incomplete message
    // is still moved.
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
        // "columns" gives the order of the names; a message without it falls back on the keys of
        // "values".
        if (names.empty())
            for (const auto& item : values->items())
                names.push_back(item.key());
        for (const std::string& n : names) {
            const auto v = values->find(n);
            // A column whose value is missing or not a number keeps its place with an empty Value,
            // so the names and values stay in step.
            m.values.emplace_back(n, v != values->end() && v->is_number() ? Value(v->get<double>()) : Value());
        }
    }
    return m;
}

} // namespace

// Moves one batch of an old history's records into the compact tables.
bool History::Writer::migrateStep()
{
    // Runs inside maintain()'s transaction, so a record is copied and deleted together: a step
    // that is broken off leaves it in the old table, and none is lost or left in both. The oldest
    // come first, which lets moved_ build their runs in about the order they happened.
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
    // The whole batch is read before anything is written, because the rows are deleted from the
    // same table. The braces follow the fields of Old, so json (column 4) stands before received
    // (column 3).
    while (read->row())
        rows.push_back({std::string(read->text(0)), std::string(read->text(1)), std::string(read->text(2)),
                        std::string(read->text(4)), read->integer(3)});
    // An empty batch means everything is moved: the table goes, and later maintenance turns to
    // deleting and thinning.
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
        // Deleted whether it was moved or not. A record with broken JSON, a station name that is
        // not valid or another kind would otherwise be read again in each step, and the moving
        // would not end.
        remove->bind(1, o.id);
        if (!remove->run())
            return false;
    }
    // The runs are written in the same transaction as their records, as write() does for a batch.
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
    // Thins one batch of one station. marks holds how far each station is done, 0 when it has no
    // mark, and a station is picked while its mark lies before the cutoff. `more` stays false only
    // when no such station is left or a query before the deleting fails.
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
    // Read fully before the deletes, which change the same table.
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> seen;
    while (rows->row())
        seen.emplace_back(rows->integer(0), rows->integer(1), rows->integer(2));
    // The last record kept is remembered between steps, so a 15 s slot cut in two by the end of a
    // batch still keeps one record. After a restart it is empty, and the first record from the
    // mark on is kept.
    auto& kept = lastKept_[station];
    for (const auto& row : seen) {
        // The batch starts at the mark itself, so the record kept last can come again; without
        // this test it would fall into its own slot and be deleted.
        const auto& [t, file, off] = row;
        if (row == kept)
            continue;
        const auto& [keptT, keptFile, keptOff] = kept;
        // Slots are fixed stretches of time, not distances from the last record kept. In one file,
        // 30000 and 34000 both give 2, so the second goes; 45000 gives 3 and stays. A time of 0
        // means that nothing was kept yet.
        if (keptT != 0 && keptFile == file && t / 15000 == keptT / 15000) {
            remove->bind(1, station);
            remove->bind(2, t);
            remove->bind(3, file);
            remove->bind(4, off);
            if (!remove->run())
                return false;
            // The run's row is not touched: it keeps the count, minimum and maximum of all its
            // records.
            dropped += remove->changes();
        } else {
            kept = row;
        }
        (void)keptOff;
    }
    mark->bind(1, station);
    // A batch that is not full has reached the cutoff. A full one goes on from its last time,
    // which is read again because other records may share it.
    mark->bind(2, long(seen.size()) < step_ ? cutoff : std::get<0>(seen.back()));
    more = true;
    return mark->run();
}

// Does one short step in a transaction of its own and returns true while there is more to do, so
// that the caller can store new records between steps. False means finished or failed. Moving an
// old history comes first; only then are records deleted, and thinned last.
bool History::Writer::maintain(std::int64_t nowMs, long& dropped)
{
    if (!ready_ && !setUp())
        return false;
    const std::int64_t day = 86400000;
    // With 30 days whole and 365 days of runs, records stay complete for 30 days, are thinned from
    // then on and deleted after 365. If the second number is not larger, records are deleted at
    // the first limit and nothing is thinned.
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
        // Finds the time at which a batch ends: with step_ at 1000 it is that of the 1001st oldest
        // record, and deleting what lies before it takes at most 1000. With fewer records there is
        // no such row, and everything up to the cutoff goes.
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
        // Station ids start at 1, so 0 means that no measurement is past the cutoff.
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
            // Reached only when no measurement is past the cutoff, so a run's row goes after its
            // records. An alarm without an end stays however old it is. Modules follow the shorter
            // limit, as they are not thinned.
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
        // Ids made in this transaction by moving old records are gone with it, as after a failed
        // write().
        stationIds_.clear();
        fileIds_.clear();
        layoutIds_.clear();
        return false;
    }
    // A step holds the database for a few ms: fewer rows the next time when it took too long.
    const auto took = steadyMs() - started;
    // 1000 rows in 30 ms become 500 the next time, and 500 in under 5 ms become 625; between 5 and
    // 25 ms the size stays. The time includes waiting for the transaction to begin. The limits are
    // tested before the change, so the size can end a little beyond them.
    if (took > 25 && step_ > 100)
        step_ /= 2;
    else if (took < 5 && step_ < 4000)
        step_ += step_ / 4;
    return more;
}

} // namespace monitor
