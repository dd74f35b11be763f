#pragma once
// The history's database, the same to its users whether SQLite (one PC) or PostgreSQL
// (a lab that shares one server): statements written once with $1, $2 … in order of
// first use, bound by number, stepped row by row (a long read is never held in memory
// whole). One connection is used by one thread at a time. Logic without Qt.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace monitor {

class HistoryQuery {
public:
    virtual ~HistoryQuery() = default;
    virtual void bind(int index, std::int64_t value) = 0;
    virtual void bind(int index, std::string_view text) = 0;
    virtual void bindBlob(int index, std::string_view bytes) = 0;
    virtual void bindNull(int index) = 0;
    // Runs it (again, from the start); then row() while there are rows. False when it
    // failed (the database's error() says why).
    virtual bool run() = 0;
    virtual bool row() = 0;
    virtual bool isNull(int column) = 0;
    virtual std::int64_t integer(int column) = 0;
    virtual std::string_view text(int column) = 0;
    virtual std::string_view blob(int column) = 0;
    // Rows the last run inserted, changed or deleted.
    virtual long changes() = 0;
};

class HistoryDb {
public:
    enum class Kind { sqlite, postgresql };
    virtual ~HistoryDb() = default;
    virtual Kind kind() const = 0;
    virtual bool exec(const std::string& sql) = 0;
    virtual std::unique_ptr<HistoryQuery> prepare(const std::string& sql) = 0;
    // The last failure, as the operator reads it.
    virtual std::string error() const = 0;
    // The last failure will pass by itself (locked, full, a lost connection): retry.
    // Otherwise (damaged, refused) it needs the operator.
    virtual bool transient() const = 0;
    // Another connection to the same database, for another thread.
    virtual std::unique_ptr<HistoryDb> another(std::string& error) const = 0;
};

// `target`: a file's path, or "postgresql://…" (libpq's URI; the password from
// `password` when not empty, else from ~/.pgpass). Nothing when it cannot be opened.
std::unique_ptr<HistoryDb> openHistoryDb(const std::string& target, const std::string& password, std::string& error);
std::unique_ptr<HistoryDb> openSqlite(const std::string& path, std::string& error);
std::unique_ptr<HistoryDb> openPostgres(const std::string& uri, const std::string& password, std::string& error);
bool isPostgresTarget(const std::string& target);

} // namespace monitor
