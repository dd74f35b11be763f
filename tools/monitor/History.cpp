#include "History.h"

#include <sqlite3.h>

namespace monitor {

History::~History()
{
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
}

bool History::open(const std::string& path, int keepDays, std::string& error)
{
    keepDays_ = keepDays;
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        error = "the history " + path + ": " + (db_ ? sqlite3_errmsg(db_) : "cannot open");
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    sqlite3_busy_timeout(db_, 2000);
    // WAL: a record costs an append, not a rewrite; a crash loses at most the last ones.
    const char* schema = "PRAGMA journal_mode=WAL;"
                         "PRAGMA synchronous=NORMAL;"
                         "CREATE TABLE IF NOT EXISTS records(id TEXT PRIMARY KEY, station TEXT NOT NULL,"
                         " kind TEXT NOT NULL, received INTEGER NOT NULL, json TEXT NOT NULL) WITHOUT ROWID;"
                         "CREATE INDEX IF NOT EXISTS records_by_time ON records(received);";
    char* message = nullptr;
    if (sqlite3_exec(db_, schema, nullptr, nullptr, &message) != SQLITE_OK ||
        sqlite3_prepare_v2(db_,
                           "INSERT OR IGNORE INTO records(id, station, kind, received, json) VALUES(?1,?2,?3,?4,?5)",
                           -1, &insert_, nullptr) != SQLITE_OK) {
        error = "the history " + path + ": " + (message ? message : sqlite3_errmsg(db_));
        sqlite3_free(message);
        sqlite3_finalize(insert_);
        insert_ = nullptr;
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    return true;
}

bool History::add(const std::string& id, const std::string& station, const std::string& kind,
                  std::int64_t receivedMs, const std::string& json, std::string& error)
{
    if (!insert_)
        return true;
    sqlite3_reset(insert_);
    sqlite3_bind_text(insert_, 1, id.data(), int(id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert_, 2, station.data(), int(station.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert_, 3, kind.data(), int(kind.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert_, 4, receivedMs);
    sqlite3_bind_text(insert_, 5, json.data(), int(json.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(insert_) != SQLITE_DONE) {
        error = std::string("the history: ") + sqlite3_errmsg(db_);
        return false;
    }
    const bool added = sqlite3_changes(db_) > 0;
    if (receivedMs - lastPrune_ > 3600 * 1000)
        prune(receivedMs);
    return added;
}

void History::recent(std::int64_t sinceMs,
                     const std::function<void(const std::string&, const std::string&, std::int64_t,
                                              const std::string&)>& each)
{
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT station, kind, received, json FROM records WHERE received >= ?1 "
                                "ORDER BY received",
                           -1, &q, nullptr) != SQLITE_OK)
        return;
    sqlite3_bind_int64(q, 1, sinceMs);
    const auto text = [q](int column) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(q, column));
        return p ? std::string(p, std::size_t(sqlite3_column_bytes(q, column))) : std::string();
    };
    while (sqlite3_step(q) == SQLITE_ROW)
        each(text(0), text(1), sqlite3_column_int64(q, 2), text(3));
    sqlite3_finalize(q);
}

long History::prune(std::int64_t nowMs)
{
    lastPrune_ = nowMs;
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(db_, "DELETE FROM records WHERE received < ?1", -1, &q, nullptr) != SQLITE_OK)
        return 0;
    sqlite3_bind_int64(q, 1, nowMs - std::int64_t(keepDays_) * 86400 * 1000);
    sqlite3_step(q);
    sqlite3_finalize(q);
    return sqlite3_changes(db_);
}

long History::count()
{
    sqlite3_stmt* q = nullptr;
    long n = 0;
    if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM records", -1, &q, nullptr) == SQLITE_OK &&
        sqlite3_step(q) == SQLITE_ROW)
        n = long(sqlite3_column_int64(q, 0));
    sqlite3_finalize(q);
    return n;
}

} // namespace monitor
