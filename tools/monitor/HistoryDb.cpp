/*
 * Gives the history one interface over two databases, SQLite through its C library and PostgreSQL
 * through libpq. openHistoryDb picks by the target; the connection it returns prepares queries,
 * which are bound, run and read row by row. In both, `run` already fetches the first result, so a
 * failure shows there, and `row` hands that row out before it fetches more. Parameters count from
 * 1, columns from 0. A query borrows its connection and must be destroyed before it, and views
 * from `text` or `blob` last only until the query moves on.
 */
#include "HistoryDb.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace monitor {
namespace {

// --- SQLite

class SqliteQuery : public HistoryQuery {
public:
    SqliteQuery(sqlite3* db, sqlite3_stmt* s) : db_(db), s_(s) {}
    // An unfinalized statement would make the sqlite3_close in SqliteDb's destructor fail and
    // leave the database open.
    ~SqliteQuery() override { sqlite3_finalize(s_); }
    // A statement stepped is reset before it takes new values.
    void bind(int i, std::int64_t v) override { sqlite3_bind_int64(fresh(), i, v); }
    void bind(int i, std::string_view t) override
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not last until `run`.
        sqlite3_bind_text(fresh(), i, t.data(), int(t.size()), SQLITE_TRANSIENT);
    }
    void bindBlob(int i, std::string_view b) override
    {
        sqlite3_bind_blob(fresh(), i, b.data(), int(b.size()), SQLITE_TRANSIENT);
    }
    void bindNull(int i) override { sqlite3_bind_null(fresh(), i); }
    bool run() override
    {
        // A reset keeps the bound values, so `run` can be repeated with the same ones.
        sqlite3_reset(fresh());
        stepped_ = true;
        pending_ = sqlite3_step(s_);
        // The count belongs to the connection, so it is taken before another statement's write
        // replaces it. A run that stopped at a row counts 0.
        changes_ = pending_ == SQLITE_DONE ? sqlite3_changes(db_) : 0;
        return pending_ == SQLITE_ROW || pending_ == SQLITE_DONE;
    }
    // With two rows, `run` steps to the first; the first call takes it and sets -1, the second
    // steps to the next, the third meets SQLITE_DONE and gives false. Later calls do not step
    // again, as that would start the statement over. An error midway ends the rows with false too.
    bool row() override
    {
        if (pending_ == SQLITE_ROW) {
            pending_ = -1;
            return true;
        }
        if (pending_ != -1)
            return false;
        const int rc = sqlite3_step(s_);
        if (rc == SQLITE_ROW)
            return true;
        pending_ = rc;
        return false;
    }
    bool isNull(int c) override { return sqlite3_column_type(s_, c) == SQLITE_NULL; }
    std::int64_t integer(int c) override { return sqlite3_column_int64(s_, c); }
    std::string_view text(int c) override
    {
        // The text is fetched before its length, as fetching may convert the value and change the
        // byte count.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, c));
        return p ? std::string_view(p, std::size_t(sqlite3_column_bytes(s_, c))) : std::string_view();
    }
    std::string_view blob(int c) override
    {
        // SQLite gives a null pointer for an empty blob as well as for NULL; `isNull` tells them
        // apart.
        const auto* p = static_cast<const char*>(sqlite3_column_blob(s_, c));
        return p ? std::string_view(p, std::size_t(sqlite3_column_bytes(s_, c))) : std::string_view();
    }
    long changes() override { return changes_; }

private:
    // SQLite refuses a bind on a statement that has been stepped, so the first bind after a run
    // resets it. Values not bound again keep what they had.
    sqlite3_stmt* fresh()
    {
        if (stepped_)
            sqlite3_reset(s_);
        stepped_ = false;
        return s_;
    }

    sqlite3* db_;
    sqlite3_stmt* s_;
    bool stepped_ = false;
    int pending_ = SQLITE_DONE; // SQLITE_ROW: a row stepped to and not yet taken; -1: taken
    long changes_ = 0;
};

class SqliteDb : public HistoryDb {
public:
    SqliteDb(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    ~SqliteDb() override { sqlite3_close(db_); }
    Kind kind() const override { return Kind::sqlite; }
    bool exec(const std::string& sql) override
    {
        char* message = nullptr;
        const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
        // The message is not needed, as `error` asks the connection itself; freeing null does
        // nothing.
        sqlite3_free(message);
        return rc == SQLITE_OK;
    }
    std::unique_ptr<HistoryQuery> prepare(const std::string& sql) override
    {
        sqlite3_stmt* s = nullptr;
        // The persistent flag tells SQLite that the statement will be kept and used many times.
        if (sqlite3_prepare_v3(db_, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
            return nullptr;
        return std::make_unique<SqliteQuery>(db_, s);
    }
    std::string error() const override
    {
        return "the history " + path_ + ": " + sqlite3_errmsg(db_);
    }
    bool transient() const override
    {
        // Judges the connection's latest result, so ask before another call replaces it. The mask
        // keeps the primary code: 267, a kind of corruption, & 0xff gives 11, SQLITE_CORRUPT. A
        // locked or full database counts as passing.
        const int rc = sqlite3_errcode(db_) & 0xff;
        return rc != SQLITE_CORRUPT && rc != SQLITE_NOTADB;
    }
    std::unique_ptr<HistoryDb> another(std::string& error) const override { return openSqlite(path_, error); }

private:
    sqlite3* db_;
    std::string path_;
};

// --- PostgreSQL: one prepared statement each, binary results, rows one by one.

class PgQuery : public HistoryQuery {
public:
    // Parameters start as NULL until bound. `error` points into the PgDb, which therefore must
    // outlive the query.
    PgQuery(PGconn* c, std::string name, int params, std::string* error)
        : c_(c), name_(std::move(name)), values_(std::size_t(params)), isNull_(std::size_t(params), true),
          formats_(std::size_t(params), 0), error_(error)
    {
    }
    ~PgQuery() override
    {
        // Unread results go first, since the connection has to be idle before the statement is
        // dropped on the server.
        drain();
        PQclear(PQexec(c_, ("DEALLOCATE " + name_).c_str()));
    }
    // Integers go as text (format 0), so the server reads them in whatever width the parameter
    // has; blobs go as raw bytes (format 1) and need no escaping.
    void bind(int i, std::int64_t v) override { set(i, std::to_string(v), 0); }
    void bind(int i, std::string_view t) override { set(i, std::string(t), 0); }
    void bindBlob(int i, std::string_view b) override { set(i, std::string(b), 1); }
    void bindNull(int i) override
    {
        if (i >= 1 && std::size_t(i) <= values_.size())
            isNull_[std::size_t(i - 1)] = true;
    }
    bool run() override
    {
        // Rows left from the last run would keep the connection busy and the send would fail. So
        // only one query of a connection can be in the middle of its rows.
        drain();
        changes_ = 0;
        std::vector<const char*> values(values_.size());
        std::vector<int> lengths(values_.size());
        for (std::size_t i = 0; i < values_.size(); ++i) {
            // A null pointer is libpq's NULL. Text values need their closing zero, which
            // std::string's data has; their lengths are ignored.
            values[i] = isNull_[i] ? nullptr : values_[i].data();
            lengths[i] = int(values_[i].size());
        }
        if (!PQsendQueryPrepared(c_, name_.c_str(), int(values.size()), values.data(), lengths.data(),
                                 formats_.data(), 1)) {
            *error_ = PQerrorMessage(c_);
            return false;
        }
        // Has to follow the send directly, before any result is fetched; otherwise libpq would
        // gather the whole result in memory.
        PQsetSingleRowMode(c_);
        busy_ = true;
        return fetch();
    }
    bool row() override
    {
        if (pending_) {
            pending_ = false;
            return true;
        }
        PQclear(current_);
        current_ = nullptr;
        // `fetch` is also true at the end of the rows, so only a set `pending_` means a row, and
        // it is taken at once.
        return busy_ && fetch() && (pending_ ? (pending_ = false, true) : false);
    }
    bool isNull(int c) override { return !current_ || PQgetisnull(current_, 0, c); }
    std::int64_t integer(int c) override
    {
        if (isNull(c))
            return 0;
        // Binary integers come with the highest byte first, 2, 4 or 8 of them. The column must be
        // of an integer type: a numeric, such as the sum of bigints, is laid out differently and
        // needs a cast in the SQL.
        const auto* p = reinterpret_cast<const unsigned char*>(PQgetvalue(current_, 0, c));
        const int n = PQgetlength(current_, 0, c);
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | p[i];
        // An int4 of -2 comes as FF FF FF FE and would read as 4294967294; filling the upper 32
        // bits gives -2. Eight bytes are complete already, and a shift by 64 would be undefined.
        if (n < 8 && n > 0 && (p[0] & 0x80))
            v |= ~std::uint64_t(0) << (8 * n); // a negative int2 or int4
        return std::int64_t(v);
    }
    std::string_view text(int c) override
    {
        return isNull(c) ? std::string_view()
                         : std::string_view(PQgetvalue(current_, 0, c), std::size_t(PQgetlength(current_, 0, c)));
    }
    // In binary results text and bytea are both the plain bytes.
    std::string_view blob(int c) override { return text(c); }
    long changes() override { return changes_; }

private:
    void set(int i, std::string v, int format)
    {
        // An index outside the statement's parameters is ignored without an error.
        if (i < 1 || std::size_t(i) > values_.size())
            return;
        values_[std::size_t(i - 1)] = std::move(v);
        isNull_[std::size_t(i - 1)] = false;
        formats_[std::size_t(i - 1)] = format;
    }
    // The next result: a row (pending_), the end, or a failure (false).
    bool fetch()
    {
        // Null means the command is over and the connection free for the next one.
        PGresult* r = PQgetResult(c_);
        if (!r) {
            busy_ = false;
            return true;
        }
        switch (PQresultStatus(r)) {
        case PGRES_SINGLE_TUPLE:
            current_ = r;
            pending_ = true;
            return true;
        // In single-row mode an empty PGRES_TUPLES_OK follows the last row; a command without rows
        // ends with PGRES_COMMAND_OK.
        case PGRES_TUPLES_OK:
        case PGRES_COMMAND_OK: {
            // The count is text inside `r`, so it is read before the clear; it is empty for
            // commands that count nothing.
            const char* n = PQcmdTuples(r);
            changes_ = n && *n ? std::atol(n) : 0;
            PQclear(r);
            drain();
            return true;
        }
        default:
            *error_ = PQresultErrorMessage(r);
            PQclear(r);
            drain();
            return false;
        }
    }
    // libpq takes no new query until PQgetResult has given null, so the rest is read and thrown
    // away. A large result left half read is still received to its end.
    void drain()
    {
        PQclear(current_);
        current_ = nullptr;
        pending_ = false;
        while (busy_) {
            PGresult* r = PQgetResult(c_);
            if (!r)
                busy_ = false;
            PQclear(r);
        }
    }

    PGconn* c_;
    std::string name_;
    std::vector<std::string> values_;
    std::vector<bool> isNull_;
    std::vector<int> formats_;
    std::string* error_;
    PGresult* current_ = nullptr;
    bool pending_ = false, busy_ = false;
    long changes_ = 0;
};

class PgDb : public HistoryDb {
public:
    PgDb(PGconn* c, std::string uri, std::string password)
        : c_(c), uri_(std::move(uri)), password_(std::move(password))
    {
    }
    ~PgDb() override { PQfinish(c_); }
    Kind kind() const override { return Kind::postgresql; }
    bool exec(const std::string& sql) override
    {
        PGresult* r = PQexec(c_, sql.c_str());
        const auto status = PQresultStatus(r);
        const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (!ok)
            error_ = PQresultErrorMessage(r);
        PQclear(r);
        // Prepared statements end with the old connection, so queries made before a reset have to
        // be prepared again.
        if (!ok && PQstatus(c_) == CONNECTION_BAD)
            PQreset(c_); // the next try on a connection made again
        return ok;
    }
    std::unique_ptr<HistoryQuery> prepare(const std::string& sql) override
    {
        if (PQstatus(c_) == CONNECTION_BAD)
            PQreset(c_);
        // A name of its own for each statement, so that several queries can exist on one
        // connection.
        const std::string name = "q" + std::to_string(++statements_);
        PGresult* r = PQprepare(c_, name.c_str(), sql.c_str(), 0, nullptr);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok)
            error_ = PQresultErrorMessage(r);
        PQclear(r);
        if (!ok)
            return nullptr;
        int params = 0;
        // The highest number after a "$" is the parameter count: "$1, $2, $10" gives 10, and a
        // "$1" used twice counts once.
        for (std::size_t i = 0; i + 1 < sql.size(); ++i)
            if (sql[i] == '$')
                params = std::max(params, std::atoi(sql.c_str() + i + 1));
        return std::make_unique<PgQuery>(c_, name, params, &error_);
    }
    std::string error() const override
    {
        // `error_` holds the last failure and is not cleared by a later success, so ask only after
        // something failed.
        std::string e = error_.empty() ? PQerrorMessage(c_) : error_;
        while (!e.empty() && (e.back() == '\n' || e.back() == ' '))
            e.pop_back();
        return "the history on PostgreSQL: " + e;
    }
    bool transient() const override { return true; }
    std::unique_ptr<HistoryDb> another(std::string& error) const override
    {
        return openPostgres(uri_, password_, error);
    }

private:
    PGconn* c_;
    std::string uri_, password_;
    std::string error_;
    long statements_ = 0;
};

} // namespace

bool isPostgresTarget(const std::string& target)
{
    return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

std::unique_ptr<HistoryDb> openSqlite(const std::string& path, std::string& error)
{
    sqlite3* db = nullptr;
    // NOMUTEX leaves out SQLite's own locking: one connection must not be used by two threads at
    // once. A file that is no database usually opens here and fails at its first statement.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        error = "the history " + path + ": " + (db ? sqlite3_errmsg(db) : "cannot open");
        // A failed open can still leave a handle, which gives the message and must be closed;
        // closing null does nothing.
        sqlite3_close(db);
        return nullptr;
    }
    // A short wait for another writer; a longer one would hold the records back.
    sqlite3_busy_timeout(db, 1000);
    sqlite3_extended_result_codes(db, 0);
    return std::make_unique<SqliteDb>(db, path);
}

std::unique_ptr<HistoryDb> openPostgres(const std::string& uri, const std::string& password, std::string& error)
{
    // The password goes beside the URI, never inside it (nor on a command line).
    const char* keys[] = {"dbname", password.empty() ? nullptr : "password", nullptr};
    // A null key ends the list, so without a password libpq looks for one itself, as in ~/.pgpass.
    // The final 1 of the call lets "dbname" hold a whole URI.
    const char* values[] = {uri.c_str(), password.empty() ? nullptr : password.c_str(), nullptr};
    PGconn* c = PQconnectdbParams(keys, values, 1);
    if (!c || PQstatus(c) != CONNECTION_OK) {
        std::string e = c ? PQerrorMessage(c) : "out of memory";
        while (!e.empty() && (e.back() == '\n' || e.back() == ' '))
            e.pop_back();
        error = "the history on PostgreSQL: " + e;
        // A connection that failed must be finished as well; null is accepted.
        PQfinish(c);
        return nullptr;
    }
    // A lock held elsewhere fails a write after a while (then tried again), never holds it for good.
    PQclear(PQexec(c, "SET client_min_messages = warning; SET lock_timeout = '2s'"));
    return std::make_unique<PgDb>(c, uri, password);
}

std::unique_ptr<HistoryDb> openHistoryDb(const std::string& target, const std::string& password, std::string& error)
{
    return isPostgresTarget(target) ? openPostgres(target, password, error) : openSqlite(target, error);
}

} // namespace monitor
