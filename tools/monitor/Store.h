#pragma once
// What the monitor knows of every station: the latest measurement and module
// records, the trend of the last 24 h, and the stream of events for the page. The
// followers (or, with --lab, the broker) write; the HTTP threads read and wait for
// events. Every member is safe to call from any thread: one lock guards it all, and
// one condition variable tells the event streams that something happened. Answers
// are composed from a copy taken under the lock, never while holding it.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Records.h"

namespace monitor {

class Store {
public:
    static constexpr std::int64_t historyMs = 24LL * 3600 * 1000;
    // The trend keeps every line of the last hour and, before it, one line in 15 s:
    // a station measuring every second holds about 9 000 points, not 86 400.
    static constexpr std::int64_t fullDetailMs = 3600LL * 1000;
    static constexpr std::int64_t thinnedStepMs = 15LL * 1000;
    // Each station's cost is bounded, whatever a publisher on the broker sends: at most
    // this many stations (beyond them the one heard longest ago gives way, but never one
    // heard within `activeMs`: then the new name is not kept), modules, values of a line,
    // sets of column names (a line with yet another one is shown but not kept in the
    // trend) and lines of the last hour.
    static constexpr std::size_t maxStations = 256;
    static constexpr std::int64_t activeMs = 60LL * 1000;
    static constexpr std::size_t maxModules = 64;
    static constexpr std::size_t maxValues = 16;
    static constexpr std::size_t maxLayouts = 16;
    static constexpr std::size_t maxFullDetail = 4 * 3600;

    // The trend is placed and ordered by each record's own time (its timestamp; the time
    // it came where it has none), and keeps when it came beside it.
    // A measurement that came at `ms` (local clock). A live one (appended while the
    // monitor runs) becomes an event; one read from what existed at start only fills
    // the trend, unless no later one is known.
    void addMeasurement(const std::string& station, const Measurement& m, std::int64_t ms, bool live);
    // The lines of a file that existed at start, each with its place (ms), in any
    // order: merged into the trend at once, whatever their number. The station's
    // interval is taken from them.
    void addPast(const std::string& station, const std::vector<std::pair<std::int64_t, Measurement>>& past);
    void addModule(const std::string& station, const ModuleRecord& r, std::int64_t ms, bool live);
    // Told of every live measurement, after the store took it and without its lock:
    // the station, the record, when it came (ms) and the station's interval (ms, 0
    // while not known). Set before any record comes.
    using LiveObserver =
        std::function<void(const std::string& station, const Measurement& m, std::int64_t ms, std::int64_t intervalMs)>;
    void setLiveObserver(LiveObserver observer) { liveObserver_ = std::move(observer); }
    // An event of the monitor's own (an alarm's change) for the event streams.
    void addEvent(std::string json);
    // A station's latest record: its own time (ms, -1: none yet), its interval (ms, 0:
    // not known) and its values.
    struct Timing {
        std::int64_t lastMs = -1, intervalMs = 0;
        std::vector<std::pair<std::string, Value>> values;
    };
    Timing timing(const std::string& station) const;
    // Told of each station that gave way to another (after the store's lock is let go):
    // what is kept for it elsewhere (alarms, metrics, counters) goes with it.
    void addEvictionObserver(std::function<void(const std::string& station)> observer);
    // Makes a station known before its first record (so that the page lists it).
    void addStation(const std::string& station);
    // Only these stations are kept (the lab's own, --stations); empty: any.
    void setStations(const std::vector<std::string>& names);
    bool accepts(const std::string& station) const;
    // Whether a station is kept before any newcomer: one of the lab's own, or kept and
    // heard within `activeMs`.
    bool keptBeforeNewcomers(const std::string& station) const;
    void setOnline(const std::string& station, bool online);
    // The clock that tells when a station was heard (ms; the steady clock unless a test sets another).
    void setClock(std::function<std::int64_t()> clock) { clock_ = std::move(clock); }
    // The stations kept, by name.
    std::vector<std::string> names() const;

    std::string stationsJson(std::int64_t nowMs) const;
    std::optional<std::string> latestJson(const std::string& station) const;
    std::optional<std::string> seriesCsv(const std::string& station, long minutes, std::int64_t nowMs) const;

    // Events: each is one JSON text, numbered. eventsSince() hands out those from
    // `cursor` on and moves it; a reader that fell too far behind skips to the oldest
    // kept.
    std::uint64_t eventCursor() const;
    std::vector<std::string> eventsSince(std::uint64_t& cursor) const;

    // One event stream: next() hands out the events after the last it gave, waiting
    // for them at most `keepAlive` (then it gives none: time for a keep-alive), or
    // until close().
    class Listener {
    public:
        explicit Listener(Store& store) : store_(store), cursor_(store.eventCursor()) {}
        std::vector<std::string> next(std::chrono::milliseconds keepAlive);

    private:
        Store& store_;
        std::uint64_t cursor_;
    };
    // Wakes every listener for good (the server stops).
    void close();
    bool closed() const { return closed_; }

private:
    struct Point {
        std::int64_t ms = 0;       // the record's own time
        std::int64_t received = 0; // when it came
        std::uint32_t layout = 0;
        std::uint8_t count = 0;
        std::uint8_t timeLength = 0;
        std::uint8_t stampLength = 0;
        char time[22] = {};
        char stamp[26] = {}; // the ISO 8601 time stamp
        float values[maxValues] = {};
    };
    struct Station {
        std::uint64_t heard = 0; // when it was last heard, in the store's own count
        std::int64_t heardAt = 0; // and on the steady clock (ms)
        std::string file;
        std::string recordTime; // the latest measurement's time as its file has it
        std::int64_t lastMs = -1;       // the latest record's own time
        std::int64_t lastReceived = -1; // when it came
        std::int64_t intervalMs = 0;    // the median of the last gaps between its lines
        std::array<std::int64_t, 5> gaps{}; // the last gaps, the newest at gapCount % 5
        std::size_t gapCount = 0;
        std::vector<std::pair<std::string, Value>> lastValues;
        std::optional<bool> online;
        std::optional<std::string> latest;
        std::map<std::string, std::string> modules; // module -> its latest record's JSON
        std::vector<std::vector<std::string>> layouts; // the names of each line layout
        std::deque<Point> older;   // before the last hour, thinned
        std::deque<Point> history; // the last hour, every line
    };
    Station* station(const std::string& name);
    std::int64_t clockMs() const; // when a station is heard: clock_, else the steady clock
    bool addMeasurementLocked(const std::string& name, const Measurement& m, std::int64_t ms, bool live,
                              std::int64_t& interval);
    static std::optional<Point> point(Station& s, const Measurement& m, std::int64_t ms, std::int64_t received);
    void addPastLocked(const std::string& name, Station& s,
                       const std::vector<std::pair<std::int64_t, Measurement>>& past);
    void latest(const std::string& name, Station& s, const Measurement& m, std::int64_t ms, std::int64_t received);
    void tellEvicted(); // without the lock
    static void thin(Station& s);
    void pushEvent(std::string json); // under the lock
    std::vector<std::string> eventsSinceLocked(std::uint64_t& cursor) const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Station> stations_;
    std::vector<std::string> allowed_;
    std::uint64_t heard_ = 0;
    std::vector<std::string> evicted_; // not yet told
    std::vector<std::function<void(const std::string&)>> evictionObservers_;
    std::function<std::int64_t()> clock_;
    std::deque<std::string> events_;
    std::uint64_t firstEvent_ = 0; // sequence number of events_.front()
    std::atomic<bool> closed_{false};
    LiveObserver liveObserver_;
};

} // namespace monitor
