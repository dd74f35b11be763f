#pragma once
// --lab: every record heard, kept for the lab's years. A measurement is stored
// compactly (its station, time, the file's identity and offset that make its id, the
// values packed, the column names once per layout), once by its id (QoS 1 may repeat
// a message; two lab monitors may share one PostgreSQL database). Runs are found as
// the records come. Records go in batches from a writer thread of the history's own:
// a history that cannot be written holds them in order in a bounded queue, reports
// why once, and stores them when it can again. After `keepDays` each run is thinned
// to one record in 15 s, after `keepRunsDays` it goes; old rows go in small batches.
// Logic without Qt.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

#include "HistoryDb.h"
#include "Records.h"

namespace monitor {

// One measurement as the history keeps it.
struct HistoryRecord {
    std::string station, file;
    std::string ident;          // the file's identity, the id's part before its offset
    std::int64_t offset = -1;   // -1: the id is `ident` whole (not a file and an offset)
    std::int64_t timeMs = 0;    // its time stamp (ms since 1970), else when it came
    std::int64_t receivedMs = 0;
    int zoneMinutes = 0;        // its time stamp's zone
    std::string time;           // as its line has it
    std::vector<std::string> columns;
    std::vector<float> values;  // NaN: no value
    std::string line;
};
HistoryRecord historyRecord(const std::string& station, const Measurement& m, std::int64_t receivedMs);

// "yyyy-mm-ddThh:mm:ss[.fff](+hh:mm|Z)" -> ms since 1970 and the zone's minutes.
bool parseIsoTime(std::string_view text, std::int64_t& ms, int& zoneMinutes);
// A moment in the given zone: "yyyy-mm-ddThh:mm:ss+hh:mm".
std::string isoTimeIn(std::int64_t ms, int zoneMinutes);

struct HistoryOptions {
    std::string target;          // a file, or "postgresql://USER@HOST/DB"
    std::string password;        // PostgreSQL's, when not from ~/.pgpass
    int keepDays = 30;
    int keepRunsDays = 365;
    std::size_t queueLimit = 200000;
    std::size_t batch = 5000;    // records in one transaction at most
    std::function<void(const std::string&)> log; // for the operator (stderr when unset)
};

class History {
public:
    History();
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // Opens (or makes) the history and starts its writer. False with `error` when it
    // cannot be used at all (not a database, refused); one that is merely locked or
    // full opens and is written when it can be.
    bool open(HistoryOptions options, std::string& error);
    // A file kept for `keepDays`, no thinned years.
    bool open(const std::string& path, int keepDays, std::string& error);
    // Writes what is queued (one try) and stops the writer.
    void close();
    bool isOpen() const { return bool(lookup_); }

    // From the broker's thread. False for a repeat of an id stored before.
    bool addMeasurement(const std::string& station, const Measurement& m, std::int64_t receivedMs);
    bool addModule(const std::string& id, const std::string& station, std::int64_t receivedMs,
                   const std::string& json);
    // "kelvario/NAME/alarm/RULE"'s message: the alarm's state and since when.
    void addAlarm(const std::string& station, const std::string& payload);

    // The records received from `sinceMs` on, oldest first per station.
    void recent(std::int64_t sinceMs,
                const std::function<void(const std::string& station, const std::string& kind, std::int64_t receivedMs,
                                         const std::string& json)>& each);
    // Thins and drops what is older than the days kept before `nowMs`, in small
    // batches; the number of rows dropped.
    long prune(std::int64_t nowMs);
    // Waits until what was queued is written (or the history cannot be written).
    void flush();
    // Measurements and module records stored (after a flush).
    long count();

    struct Status {
        std::size_t queued = 0;
        std::uint64_t dropped = 0, stored = 0;
        std::string problem; // empty while it is written
    };
    Status status() const;

    // A connection for a reader of its own (the HTTP thread); nothing when closed.
    std::unique_ptr<HistoryDb> reader(std::string& error) const;
    const HistoryOptions& options() const { return o_; }

    // The schema on `db` (made when missing, an old history's table set aside).
    static bool prepareSchema(HistoryDb& db);

private:
    struct Module {
        std::string id, station, json;
        std::int64_t receivedMs = 0;
    };
    struct AlarmChange {
        std::string station, rule, kind;
        bool firing = false;
        std::int64_t sinceMs = 0;
    };
    using Item = std::variant<HistoryRecord, Module, AlarmChange>;
    class Writer;

    void push(Item item);
    void writerLoop();
    void report(const std::string& message);

    HistoryOptions o_;
    std::unique_ptr<HistoryDb> lookup_; // repeats' look-ups, under lookupMutex_
    std::mutex lookupMutex_;
    std::map<std::pair<std::string, std::string>, std::int64_t> lastOffset_; // (station, ident) -> offset

    mutable std::mutex mutex_;
    std::condition_variable wake_, written_;
    std::deque<Item> queue_;
    std::size_t inFlight_ = 0;
    bool stopping_ = false, flushWanted_ = false, failing_ = false;
    std::int64_t pruneAt_ = -1; // a prune asked for, at this time
    std::uint64_t dropped_ = 0, droppedTold_ = 0, stored_ = 0, pruned_ = 0;
    std::atomic<std::int64_t> newest_{0}; // the newest record's own time
    std::uint64_t pushed_ = 0, committed_ = 0; // items queued and stored, in their order
    static constexpr std::size_t quietQueue = 64;
    std::int64_t lastPush_ = 0; // ms of a steady clock
    bool stalled_ = false; // a wait for a commit ran out: none until one is done
    std::string problem_;
    std::unique_ptr<Writer> writer_;
    std::thread thread_;
};

} // namespace monitor
