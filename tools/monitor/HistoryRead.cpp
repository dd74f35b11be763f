/*
 * Reads back what the history's tables hold, as structures, JSON or CSV. Runs are read from their
 * own table, then completed with column names, alarms and whether they are still going.
 * Measurements come from one query that stays open between calls, row by row or thinned slice by
 * slice. The CSV uses both: the runs give its header and the record count that decides on
 * thinning, the open query gives its rows. A layout id ties a row's bare values to column names,
 * so layouts are cached by id.
 */
#include "HistoryRead.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "History.h"
#include "Records.h"
#include "reader/CsvWriter.h"

namespace monitor {

// Collects groups of digits; any other character only separates, so "3,17,,4" gives 3, 17 and 4.
// The last number has no separator after it and is pushed after the loop.
std::vector<std::int64_t> layoutList(std::string_view text)
{
    std::vector<std::int64_t> out;
    std::int64_t n = 0;
    bool any = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            n = n * 10 + (c - '0');
            any = true;
        } else {
            if (any)
                out.push_back(n);
            n = 0;
            any = false;
        }
    }
    if (any)
        out.push_back(n);
    return out;
}

// The set gives the ids ascending and once each, so equal sets give equal texts: 17 and 3 become
// "3,17", which layoutList reads back.
std::string layoutText(const std::set<std::int64_t>& layouts)
{
    std::string out;
    for (const std::int64_t l : layouts)
        out += (out.empty() ? "" : ",") + std::to_string(l);
    return out;
}

MinMax minmaxFromJson(std::string_view text)
{
    MinMax out;
    // With exceptions off, a text that is not JSON gives a discarded value, which is not an object
    // either, so both cases end as an empty map. An entry that is not a pair of numbers is left
    // out without losing the others.
    const Json j = Json::parse(text, nullptr, false);
    if (!j.is_object())
        return out;
    for (const auto& [name, v] : j.items())
        if (v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number())
            out[name] = {v[0].get<double>(), v[1].get<double>()};
    return out;
}

std::string minmaxJson(const MinMax& minmax)
{
    Json j = Json::object();
    for (const auto& [name, v] : minmax)
        j[name] = Json::array({v.first, v.second});
    return jsonText(j);
}

namespace {
// Needs the JSON array of names at `column` and the shape right after it; both queries of Layouts
// select them side by side.
Layouts::Layout layoutFrom(HistoryQuery& q, int column)
{
    Layouts::Layout l;
    const Json names = Json::parse(q.text(column), nullptr, false);
    if (names.is_array())
        for (const Json& n : names)
            if (n.is_string())
                l.columns.push_back(n.get<std::string>());
    l.shape = int(q.integer(column + 1));
    return l;
}
} // namespace

const Layouts::Layout& Layouts::of(HistoryDb& db, std::int64_t id)
{
    const auto it = known_.find(id);
    if (it != known_.end())
        return it->second;
    // An id that is not found is remembered too, as a layout without columns and of shape 0. The
    // returned reference stays valid while others are added, since a std::map does not move its
    // entries.
    Layout l;
    if (auto q = db.prepare("SELECT columns, shape FROM layouts WHERE id = $1")) {
        q->bind(1, id);
        if (q->run() && q->row())
            l = layoutFrom(*q, 0);
        // Read to its end, so that this query does not stay open on a connection that others use
        // next.
        while (q->row()) {
        }
    }
    return known_.emplace(id, std::move(l)).first->second;
}

void Layouts::preload(HistoryDb& db, std::int64_t station)
{
    if (auto q = db.prepare("SELECT id, columns, shape FROM layouts WHERE station = $1")) {
        q->bind(1, station);
        if (q->run())
            while (q->row())
                known_[q->integer(0)] = layoutFrom(*q, 1);
    }
}

// Only shape 2 takes the text stored with the row; the others are rebuilt from the time and its
// zone. In YYYY-MM-DDTHH:MM:SS the first 10 characters are the date and the 8 from position 11 the
// time of day: shape 0 gives the time alone, any other shape both with a space between.
std::string rowTime(const HistoryRow& row, int shape)
{
    if (shape == 2)
        return row.time;
    const std::string iso = isoTimeIn(row.timeMs, row.zoneMinutes);
    return shape == 0 ? iso.substr(11, 8) : iso.substr(0, 10) + " " + iso.substr(11, 8);
}

// A query that fails gives 0 as well, so callers cannot tell it from an unknown name. The database
// numbers the stations itself, from 1, which leaves 0 free for this.
std::int64_t stationId(HistoryDb& db, const std::string& name)
{
    auto q = db.prepare("SELECT id FROM stations WHERE name = $1");
    if (!q)
        return 0;
    q->bind(1, name);
    std::int64_t id = 0;
    if (q->run() && q->row())
        id = q->integer(0);
    while (q->row()) {
    }
    return id;
}

namespace {

// runFrom reads these columns by position, so the two change together. The text ends in a space
// because callers append their WHERE to it.
const char* const runColumns = "SELECT r.id, r.station, s.name, f.name, r.start_t, r.end_t, r.records, r.interval_ms,"
                               " r.layouts, r.minmax, r.first_line, r.last_line FROM runs r"
                               " JOIN stations s ON s.id = r.station JOIN files f ON f.id = r.file ";

RunInfo runFrom(HistoryQuery& q)
{
    RunInfo r;
    r.id = q.integer(0);
    r.stationId = q.integer(1);
    r.station = std::string(q.text(2));
    r.file = std::string(q.text(3));
    r.startMs = q.integer(4);
    r.endMs = q.integer(5);
    r.records = long(q.integer(6));
    r.intervalMs = q.integer(7);
    r.layouts = layoutList(q.text(8));
    r.minmax = minmaxFromJson(q.text(9));
    r.firstLine = std::string(q.text(10));
    r.lastLine = std::string(q.text(11));
    return r;
}

// Its columns, its alarms, and whether it is still going.
void complete(HistoryDb& db, RunInfo& r, std::int64_t nowMs, Layouts& layouts)
{
    // The union of the layouts' columns, in the order they are first met: layouts (a, b) and (b,
    // c) give a, b, c.
    for (const std::int64_t l : r.layouts)
        for (const std::string& c : layouts.of(db, l).columns)
            if (std::find(r.columns.begin(), r.columns.end(), c) == r.columns.end())
                r.columns.push_back(c);
    // An alarm belongs to the run when their times overlap: it began before the run ended, and
    // either still fires or ended after the run began. A missing end becomes -1.
    if (auto q = db.prepare("SELECT rule, kind, since, until FROM alarms WHERE station = $1 AND since <= $2"
                            " AND (until IS NULL OR until >= $3) ORDER BY since")) {
        q->bind(1, r.stationId);
        q->bind(2, r.endMs);
        q->bind(3, r.startMs);
        if (q->run())
            while (q->row())
                r.alarms.push_back({std::string(q->text(0)), std::string(q->text(1)), q->integer(2),
                                    q->isNull(3) ? -1 : q->integer(3)});
    }
    // Going needs both: no run of the station ends later, and the gap that would end this one has
    // not passed. With an interval of 2000 ms that is 10 s after its last record, with an unknown
    // interval 5 minutes.
    if (auto q = db.prepare("SELECT max(end_t) FROM runs WHERE station = $1")) {
        q->bind(1, r.stationId);
        if (q->run() && q->row())
            r.going = q->integer(0) == r.endMs && nowMs - r.endMs <= 5 * runGapUnit(r.intervalMs);
        while (q->row()) {
        }
    }
}

} // namespace

std::vector<RunInfo> readRuns(HistoryDb& db, const std::string& station, std::int64_t fromMs, std::int64_t toMs,
                              long limit, std::int64_t nowMs)
{
    std::vector<RunInfo> out;
    const std::int64_t id = stationId(db, station);
    if (!id)
        return out;
    // A run that only reaches into the range counts too. Newest first matters for the limit: what
    // it cuts off is the oldest.
    auto q = db.prepare(std::string(runColumns) +
                        "WHERE r.station = $1 AND r.end_t >= $2 AND r.start_t < $3 ORDER BY r.end_t DESC LIMIT $4");
    if (!q)
        return out;
    q->bind(1, id);
    q->bind(2, fromMs);
    q->bind(3, toMs);
    q->bind(4, std::int64_t(limit));
    if (q->run())
        while (q->row())
            out.push_back(runFrom(*q));
    // The query is given up before complete() runs others on the same connection. One Layouts
    // serves the whole list, so a layout shared by many runs is read once.
    q.reset();
    Layouts layouts;
    for (RunInfo& r : out)
        complete(db, r, nowMs, layouts);
    return out;
}

std::optional<RunInfo> readRun(HistoryDb& db, std::int64_t id, std::int64_t nowMs)
{
    auto q = db.prepare(std::string(runColumns) + "WHERE r.id = $1");
    if (!q)
        return std::nullopt;
    q->bind(1, id);
    std::optional<RunInfo> r;
    if (q->run() && q->row())
        r = runFrom(*q);
    while (q->row()) {
    }
    q.reset();
    if (r) {
        Layouts layouts;
        complete(db, *r, nowMs, layouts);
    }
    return r;
}

std::string runsJson(const std::vector<RunInfo>& runs)
{
    Json out = Json::array();
    for (const RunInfo& r : runs) {
        Json j;
        j["run"] = r.id;
        j["station"] = r.station;
        j["file"] = r.file;
        j["start"] = isoLocalTimeMs(r.startMs);
        // A run still going has no end yet: null here, though endMs holds its last record's time.
        j["end"] = r.going ? Json(nullptr) : Json(isoLocalTimeMs(r.endMs));
        j["records"] = r.records;
        j["interval_ms"] = r.intervalMs;
        j["columns"] = r.columns;
        // A column that never had a finite value has no entry in minmax and is missing from both
        // objects, while "columns" still names it.
        Json min = Json::object(), max = Json::object();
        for (const std::string& c : r.columns)
            if (const auto it = r.minmax.find(c); it != r.minmax.end()) {
                min[c] = it->second.first;
                max[c] = it->second.second;
            }
        j["min"] = std::move(min);
        j["max"] = std::move(max);
        Json alarms = Json::array();
        for (const RunInfo::Alarm& a : r.alarms)
            alarms.push_back({{"rule", a.rule},
                              {"kind", a.kind},
                              {"since", isoLocalTimeMs(a.sinceMs)},
                              {"until", a.untilMs < 0 ? Json(nullptr) : Json(isoLocalTimeMs(a.untilMs))}});
        j["alarms"] = std::move(alarms);
        out.push_back(std::move(j));
    }
    return jsonText(out);
}

// --- the rows

SeriesReader::SeriesReader(HistoryDb& db, std::int64_t station, std::int64_t fromMs, std::int64_t toMs, long points,
                           long expectedRecords)
    : db_(db), from_(fromMs), span_(std::max<std::int64_t>(1, toMs - fromMs))
{
    // Half as many slices as points, since a column gives up to two rows a slice: 1000 points for
    // 10000 records make 500 slices. A single point still makes one slice, as 0 would mean no
    // thinning.
    if (points > 0 && expectedRecords > points)
        slices_ = std::max(1L, points / 2);
    layouts_.preload(db, station);
    // The order is that of the table's primary key within a station. next() relies on it: a slice
    // is finished as soon as a record of another one comes.
    q_ = db.prepare("SELECT t, late, zone, time, v, file, off, layout FROM measurements"
                    " WHERE station = $1 AND t >= $2 AND t < $3 ORDER BY t, file, off");
    if (!q_) {
        failed_ = true;
        return;
    }
    q_->bind(1, station);
    q_->bind(2, fromMs);
    q_->bind(3, toMs);
    failed_ = !q_->run();
}

// Steps the open query by one record. Once it has ended or failed, ended_ keeps later calls from
// stepping it again.
bool SeriesReader::raw(HistoryRow& row)
{
    if (failed_ || ended_ || !q_->row()) {
        ended_ = true;
        return false;
    }
    row.timeMs = q_->integer(0);
    row.receivedMs = row.timeMs + q_->integer(1);
    row.zoneMinutes = int(q_->integer(2));
    row.time = q_->isNull(3) ? std::string() : std::string(q_->text(3));
    const std::string_view v = q_->blob(4);
    row.values.resize(v.size() / 4);
    // A value is a 4-byte float, lowest byte first, put together by shifts so that the PC's own
    // byte order does not matter: 00 00 80 3F gives 0x3F800000, which is 1.0.
    for (std::size_t i = 0; i < row.values.size(); ++i) {
        std::uint32_t bits = 0;
        for (int b = 0; b < 4; ++b)
            bits |= std::uint32_t(static_cast<unsigned char>(v[i * 4 + std::size_t(b)])) << (8 * b);
        std::memcpy(&row.values[i], &bits, 4);
    }
    row.file = q_->integer(5);
    row.offset = q_->integer(6);
    row.layout = q_->integer(7);
    return true;
}

// Turns the slice's extremes into the rows to hand out and frees the slots for the next slice.
// next() calls it only when the rows of the slice before are all handed out, so clearing out_
// loses none.
void SeriesReader::closeSlice()
{
    out_.clear();
    outAt_ = 0;
    for (auto& e : extremes_)
        for (Extreme* x : {&e.first, &e.second})
            if (x->set) {
                // One record is often the extreme of several columns; it goes out once.
                const bool again = std::any_of(out_.begin(), out_.end(), [&](const HistoryRow& r) {
                    return r.file == x->row.file && r.offset == x->row.offset && r.timeMs == x->row.timeMs;
                });
                if (!again)
                    out_.push_back(x->row);
                x->set = false;
            }
    // The extremes were gathered column by column; this brings them back into the query's order.
    std::sort(out_.begin(), out_.end(), [](const HistoryRow& a, const HistoryRow& b) {
        return std::tie(a.timeMs, a.file, a.offset) < std::tie(b.timeMs, b.file, b.offset);
    });
}

bool SeriesReader::next(HistoryRow& row)
{
    if (!slices_)
        return raw(row);
    // Hands out the finished slice first, then reads on until another is complete. At the end of
    // the query the last slice is closed and handed out too, and only then does ended_ end the
    // loop.
    for (;;) {
        if (outAt_ < out_.size()) {
            row = std::move(out_[outAt_++]);
            return true;
        }
        if (ended_)
            return false;
        HistoryRow r;
        if (!raw(r)) {
            closeSlice();
            continue;
        }
        // For a span of 3600000 ms and 500 slices, a record 9000 ms after the start gives 9000 *
        // 500 / 3600000 = 1. span_ is at least 1, so an empty range cannot divide by zero.
        const long slice = long((r.timeMs - from_) * slices_ / span_);
        // The record just read already belongs to the new slice: the old one is closed first, then
        // this record fills the freed slots. Slices without records give nothing.
        if (slice != slice_ && slice_ >= 0)
            closeSlice();
        slice_ = slice;
        if (extremes_.empty())
            extremes_.emplace_back(); // slot 0: a record without any value
        auto slots = slotsOf_.find(r.layout);
        if (slots == slotsOf_.end()) {
            std::vector<int> at;
            for (const std::string& n : layouts_.of(db_, r.layout).columns) {
                // Slots go by name, not by place, so a column found in two layouts is compared in
                // one slot. The size is taken before the slot is added, which makes it the new
                // slot's index.
                const auto [it, fresh] = slotOfName_.try_emplace(n, int(extremes_.size()));
                if (fresh)
                    extremes_.emplace_back();
                at.push_back(it->second);
            }
            slots = slotsOf_.emplace(r.layout, std::move(at)).first;
        }
        // Each column's smallest and largest of the slice; the first one reached wins a tie.
        bool none = true;
        for (std::size_t i = 0; i < r.values.size() && i < slots->second.size(); ++i) {
            const float v = r.values[i];
            if (!std::isfinite(v))
                continue;
            none = false;
            auto& [low, high] = extremes_[std::size_t(slots->second[i])];
            if (!low.set || v < low.value) {
                low.row = r;
                low.value = v;
                low.set = true;
            }
            if (!high.set || v > high.value) {
                high.row = r;
                high.value = v;
                high.set = true;
            }
        }
        if (none) { // a record without any value: kept, it shows the gap
            auto& low = extremes_[0].first;
            // Only the first such record of a slice is kept, however long the gap.
            if (!low.set) {
                low.row = r;
                low.set = true;
            }
        }
    }
}

std::unique_ptr<SeriesCsv> SeriesCsv::open(std::unique_ptr<HistoryDb> db, const std::string& station,
                                           std::int64_t fromMs, std::int64_t toMs, long points, std::string& error)
{
    const std::int64_t id = stationId(*db, station);
    if (!id) {
        error = "no history of the station " + station;
        return nullptr;
    }
    std::unique_ptr<SeriesCsv> csv(new SeriesCsv);
    // The columns of the runs in the range; how many records they hold.
    long records = 0;
    // The time now is passed as 0 because only the runs' columns and counts are used here, not
    // whether they are going. A run that reaches past the range counts whole, so the sum can
    // exceed what the range holds.
    const std::vector<RunInfo> runs = readRuns(*db, station, fromMs, toMs, 1000000, 0);
    // Backwards through a list that is newest first, so the columns stand in the order they first
    // appeared in time.
    for (auto r = runs.rbegin(); r != runs.rend(); ++r) {
        records += r->records;
        for (const std::string& c : r->columns)
            if (std::find(csv->columns_.begin(), csv->columns_.end(), c) == csv->columns_.end())
                csv->columns_.push_back(c);
    }
    csv->reader_ = std::make_unique<SeriesReader>(*db, id, fromMs, toMs, points, records);
    if (csv->reader_->failed()) {
        error = db->error();
        return nullptr;
    }
    // The reader keeps a reference to the database; moving the pointer leaves the object itself in
    // place.
    csv->db_ = std::move(db);
    return csv;
}

// The header goes out with the first piece, so a range without records still gives one line and
// only the true end gives an empty text. The size is checked before each row, so a piece may pass
// 32 KB by part of a row.
std::string SeriesCsv::next()
{
    std::string out;
    if (!headerDone_) {
        std::vector<std::string> cells{"received", "time", "timestamp"};
        cells.insert(cells.end(), columns_.begin(), columns_.end());
        out = viewer::csvRow(cells);
        headerDone_ = true;
    }
    HistoryRow row;
    std::vector<std::string> cells;
    while (out.size() < 32 * 1024 && reader_->next(row)) {
        const auto& layout = reader_->layouts().of(*db_, row.layout);
        auto place = columnOf_.find(row.layout);
        if (place == columnOf_.end()) {
            // Worked out once per layout: the header's place for each of its columns, or -1 when
            // the header lacks it.
            std::vector<int> at;
            for (const std::string& c : layout.columns) {
                const auto it = std::find(columns_.begin(), columns_.end(), c);
                at.push_back(it == columns_.end() ? -1 : int(it - columns_.begin()));
            }
            place = columnOf_.emplace(row.layout, std::move(at)).first;
        }
        // Blanked for each row, so a column that the row's layout lacks stays an empty cell. The
        // first three cells are the fixed ones.
        cells.assign(3 + columns_.size(), std::string());
        cells[0] = isoLocalTimeMs(row.receivedMs);
        cells[1] = rowTime(row, layout.shape);
        cells[2] = isoTimeIn(row.timeMs, row.zoneMinutes);
        for (std::size_t i = 0; i < row.values.size() && i < place->second.size(); ++i)
            if (place->second[i] >= 0)
                viewer::appendCsvNumber(cells[3 + std::size_t(place->second[i])], row.values[i]);
        out += viewer::csvRow(cells);
    }
    return out;
}

} // namespace monitor
