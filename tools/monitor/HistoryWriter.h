#pragma once
// The history's writer: its one connection, its statements and what it found of runs,
// used by History (History.cpp) on its writer thread. Private to the history.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "History.h"

namespace monitor {
namespace historydetail {

// The layout's shape of time stamp: "hh:mm:ss", "yyyy-mm-dd hh:mm:ss", or its own text.
enum Shape { clockShape = 0, datedShape = 1, ownShape = 2 };
int shapeOf(const HistoryRecord& r);
// The values as the table keeps them: 4-byte floats, little-endian.
std::string packValues(const std::vector<float>& values);
std::int64_t steadyMs();

} // namespace historydetail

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

} // namespace monitor
