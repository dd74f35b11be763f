#pragma once
// Reading the history back: its runs, a station's records over a range (every one,
// streamed, or thinned by min/max decimation for a plot), each as it was stored.
// Each reader has a connection of its own. Logic without Qt.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "HistoryDb.h"

namespace monitor {

// A run's gap rule: five of its intervals (a minute while its interval is not known).
inline std::int64_t runGapUnit(std::int64_t intervalMs)
{
    return intervalMs > 0 ? intervalMs : 60000;
}
std::vector<std::int64_t> layoutList(std::string_view text);
std::string layoutText(const std::set<std::int64_t>& layouts);
using MinMax = std::map<std::string, std::pair<double, double>>;
MinMax minmaxFromJson(std::string_view text);
std::string minmaxJson(const MinMax& minmax);

struct HistoryRow {
    std::int64_t timeMs = 0, receivedMs = 0, file = 0, offset = 0, layout = 0;
    int zoneMinutes = 0;
    std::string time; // as its line had it
    std::vector<float> values; // in its layout's order
};

// The column names and time stamp's shape of each layout, read once.
class Layouts {
public:
    struct Layout {
        std::vector<std::string> columns;
        int shape = 0;
    };
    const Layout& of(HistoryDb& db, std::int64_t id);
    // All of a station's, before a long read holds the connection (PostgreSQL's does).
    void preload(HistoryDb& db, std::int64_t station);

private:
    std::map<std::int64_t, Layout> known_;
};

struct RunInfo {
    std::int64_t id = 0, stationId = 0, startMs = 0, endMs = 0, intervalMs = 0;
    long records = 0;
    bool going = false; // the station's latest run, and its gap not yet passed
    std::string station, file, firstLine, lastLine;
    std::vector<std::int64_t> layouts;
    std::vector<std::string> columns;
    MinMax minmax;
    struct Alarm {
        std::string rule, kind;
        std::int64_t sinceMs = 0, untilMs = -1; // -1: still firing
    };
    std::vector<Alarm> alarms;
};

std::int64_t stationId(HistoryDb& db, const std::string& name); // 0: not in the history
// The station's runs that overlap [fromMs, toMs), newest first, at most `limit`.
std::vector<RunInfo> readRuns(HistoryDb& db, const std::string& station, std::int64_t fromMs, std::int64_t toMs,
                              long limit, std::int64_t nowMs);
std::optional<RunInfo> readRun(HistoryDb& db, std::int64_t id, std::int64_t nowMs);
std::string runsJson(const std::vector<RunInfo>& runs);

// A station's records in [fromMs, toMs), oldest first. With `points` > 0 and more
// records than that, the range is cut into points/2 equal slices of time, and each
// slice gives the records with the smallest and the largest value of each column
// (the first column's first): every row a real record, no spike lost.
class SeriesReader {
public:
    SeriesReader(HistoryDb& db, std::int64_t station, std::int64_t fromMs, std::int64_t toMs, long points,
                 long expectedRecords);
    bool next(HistoryRow& row);
    bool failed() const { return failed_; }
    Layouts& layouts() { return layouts_; }

private:
    bool raw(HistoryRow& row);
    void closeSlice();

    HistoryDb& db_;
    std::unique_ptr<HistoryQuery> q_;
    Layouts layouts_;
    std::int64_t from_, span_;
    long slices_ = 0; // 0: every record
    bool failed_ = false, ended_ = false;
    long slice_ = -1;
    struct Extreme {
        HistoryRow row;
        float value = 0;
        bool set = false;
    };
    std::vector<std::pair<Extreme, Extreme>> extremes_; // each column's (min, max) of the slice
    std::map<std::string, int> slotOfName_;
    std::map<std::int64_t, std::vector<int>> slotsOf_; // layout -> the slot of each of its columns
    std::vector<HistoryRow> out_;
    std::size_t outAt_ = 0;
};

// The series as CSV ("received", "time", "timestamp", the columns), made a piece at a
// time: never the whole range in memory.
class SeriesCsv {
public:
    // Nothing with `error` when the station is not in the history.
    static std::unique_ptr<SeriesCsv> open(std::unique_ptr<HistoryDb> db, const std::string& station,
                                           std::int64_t fromMs, std::int64_t toMs, long points, std::string& error);
    // The next piece; empty at the end.
    std::string next();

private:
    SeriesCsv() = default;
    std::unique_ptr<HistoryDb> db_;
    std::unique_ptr<SeriesReader> reader_;
    std::vector<std::string> columns_;
    std::map<std::int64_t, std::vector<int>> columnOf_; // layout -> place of each of its columns
    bool headerDone_ = false;
};

// The time text of a stored row, as its line had it.
std::string rowTime(const HistoryRow& row, int shape);

} // namespace monitor
