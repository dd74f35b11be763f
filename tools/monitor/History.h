#pragma once
// --lab: every record heard, kept in SQLite, so that a restarted lab page shows the
// last day at once. A record is stored once by its id (QoS 1 may repeat a message);
// records older than `keepDays` are dropped. One connection, used by one thread at a
// time. Logic without Qt.
#include <cstdint>
#include <functional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace monitor {

class History {
public:
    History() = default;
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // Opens (or makes) the file. False with `error` when it cannot be used.
    bool open(const std::string& path, int keepDays, std::string& error);
    // Stores a record; false when its id is already there (a repeat) or it cannot be
    // stored (`error` then says why).
    bool add(const std::string& id, const std::string& station, const std::string& kind, std::int64_t receivedMs,
             const std::string& json, std::string& error);
    // The records received from `sinceMs` on, oldest first.
    void recent(std::int64_t sinceMs,
                const std::function<void(const std::string& station, const std::string& kind, std::int64_t receivedMs,
                                         const std::string& json)>& each);
    // Drops what is older than the days kept before `nowMs`; the number dropped.
    long prune(std::int64_t nowMs);
    long count();

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    int keepDays_ = 30;
    std::int64_t lastPrune_ = 0;
};

} // namespace monitor
