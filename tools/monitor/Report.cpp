/*
 * Makes the printable HTML report of one run from the history database. The rows are read twice:
 * runFigures goes through them for the minima, means, maxima and times beyond limits, and
 * runReport reads them again under a point limit for the plots. In both passes a row becomes a map
 * from column name to finite value, so a missing value and a NaN look the same afterwards. plot
 * turns the collected series into inline SVG, and the page is put together as one string with its
 * style inside, needing no other file.
 */
#include "Report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "History.h"
#include "Records.h"

namespace monitor {
namespace {

// A column without any value has NaN figures, which the tables show as a dash.
std::string number(double v, int decimals = 2)
{
    if (!std::isfinite(v))
        return "—";
    char out[64];
    std::snprintf(out, sizeof out, "%.*f", decimals, v);
    return out;
}

std::string duration(double seconds)
{
    // Rounded once before splitting, so seconds and minutes never show 60. Hours are not wrapped
    // into days: 3725 s gives 1:02:05 and 90000 s gives 25:00:00.
    const long s = std::lround(seconds);
    char out[64];
    std::snprintf(out, sizeof out, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return out;
}

bool applies(const alarms::Rule& r, const std::string& station)
{
    // Only these three kinds compare a column's value with a limit, which is what beyondLimit can
    // judge row by row.
    return (r.station == "*" || r.station == station) &&
           (r.kind == alarms::Kind::above || r.kind == alarms::Kind::below || r.kind == alarms::Kind::deviation);
}

// A row's values by column name.
std::map<std::string, double> byName(Layouts& layouts, HistoryDb& db, const HistoryRow& row)
{
    // The layout is looked up for each row, since the rows carry their own layout number. Values
    // that are not finite are left out, so a failed find is the one sign of "no value".
    std::map<std::string, double> out;
    const auto& names = layouts.of(db, row.layout).columns;
    for (std::size_t i = 0; i < names.size() && i < row.values.size(); ++i)
        if (std::isfinite(row.values[i]))
            out[names[i]] = row.values[i];
    return out;
}

// The comparisons are strict, so a value equal to the limit is not beyond it. A missing column, or
// for a deviation a missing reference column, counts as within the limit.
bool beyondLimit(const alarms::Rule& r, const std::map<std::string, double>& v)
{
    const auto c = v.find(r.column);
    if (c == v.end())
        return false;
    switch (r.kind) {
    case alarms::Kind::above:
        return c->second > r.value;
    case alarms::Kind::below:
        return c->second < r.value;
    case alarms::Kind::deviation: {
        const auto f = v.find(r.from);
        return f != v.end() && std::fabs(c->second - f->second) > r.by;
    }
    default:
        return false;
    }
}

struct Series {
    std::vector<std::pair<std::int64_t, double>> points; // NaN: a gap
};

std::string plot(const std::string& title, const std::vector<std::pair<std::string, const Series*>>& lines,
                 std::int64_t start, std::int64_t end)
{
    const double w = 700, h = 170, left = 56, top = 10, bottom = 22;
    double lo = INFINITY, hi = -INFINITY;
    for (const auto& [name, s] : lines)
        for (const auto& [t, v] : s->points)
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
    // `lo` is still infinite when no point has a value; the axis then runs from 0 to 1, so that
    // the empty frame gets proper labels.
    if (!std::isfinite(lo)) {
        lo = 0;
        hi = 1;
    }
    // A flat line would make y divide by zero: a constant 20 gets an axis from 19.5 to 20.5 and
    // lies in the middle.
    if (hi - lo < 1e-9) {
        lo -= 0.5;
        hi += 0.5;
    }
    const double span = double(std::max<std::int64_t>(1, end - start));
    // Time fills 700 - 56 - 8 = 636 units from x = 56, and values fill 170 - 10 - 22 = 138 units
    // from y = 10, with `lo` at 148 because SVG counts downwards. The frame and the view box below
    // repeat these numbers as text, so a change of size has to be made in both places.
    const auto x = [&](std::int64_t t) { return left + (w - left - 8) * double(t - start) / span; };
    const auto y = [&](double v) { return top + (h - top - bottom) * (1 - (v - lo) / (hi - lo)); };
    std::string svg = "<figure><figcaption>" + htmlEscape(title) + "</figcaption><svg viewBox=\"0 0 700 170\" "
                      "width=\"100%\" role=\"img\"><rect x=\"56\" y=\"10\" width=\"636\" height=\"138\" "
                      "fill=\"none\" stroke=\"#999\"/>";
    for (int i = 0; i <= 4; ++i) {
        // Five evenly spaced labels, the outer two at `lo` and `hi`; the added 4 lowers the text's
        // baseline so that it stands level with its value.
        const double v = lo + (hi - lo) * i / 4;
        svg += "<text x=\"52\" y=\"" + number(y(v) + 4, 1) + "\" text-anchor=\"end\">" +
               number(v, std::fabs(hi - lo) < 10 ? 2 : 1) + "</text>";
    }
    for (int i = 0; i <= 4; ++i) {
        // Five moments from start to end; characters 11 to 15 of the ISO text are its hours and
        // minutes.
        const std::int64_t t = start + std::int64_t(span * i / 4);
        svg += "<text x=\"" + number(x(t), 1) + "\" y=\"166\" text-anchor=\"" +
               (i == 0 ? "start" : i == 4 ? "end" : "middle") + "\">" +
               isoLocalTimeMs(t).substr(11, 5) + "</text>";
    }
    const char* colours[] = {"#1565c0", "#c62828", "#2e7d32", "#6a1b9a", "#ef6c00"};
    // (The set point is drawn after its column, dashed, in the second colour.)
    int colour = 0;
    for (const auto& [name, s] : lines) {
        std::string d;
        // The pen is up at the start and after a gap, so the next point begins a new piece with M:
        // values 1, 2, NaN, 3 give M L M, with nothing drawn across the gap.
        bool pen = false;
        for (const auto& [t, v] : s->points) {
            if (!std::isfinite(v)) {
                pen = false;
                continue;
            }
            d += (pen ? "L" : "M") + number(x(t), 1) + " " + number(y(v), 1);
            pen = true;
        }
        svg += "<path d=\"" + d + "\" fill=\"none\" stroke=\"" + colours[colour++ % 5] + "\" stroke-width=\"1.2\"" +
               (name == "Tx" ? " stroke-dasharray=\"6 4\"" : "") + "/>";
    }
    svg += "</svg><div class=\"keys\">";
    // Counting starts again so that each key gets the colour of its line.
    colour = 0;
    for (const auto& [name, s] : lines)
        svg += std::string("<span style=\"color:") + colours[colour++ % 5] + "\">" + (name == "Tx" ? "- - " : "— ") +
               htmlEscape(name) + "</span> ";
    return svg + "</div></figure>";
}

} // namespace

std::string htmlEscape(std::string_view text)
{
    std::string out;
    // Each character is looked at once, so the & of an entity just written is not escaped again.
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

RunFigures runFigures(HistoryDb& db, const RunInfo& run, const std::vector<alarms::Rule>& rules)
{
    RunFigures f;
    std::map<std::string, std::pair<double, long>> sums;
    std::vector<const alarms::Rule*> limits;
    for (const alarms::Rule& r : rules)
        if (applies(r, run.station))
            limits.push_back(&r);
    // Kept parallel to `limits`: the same index means the same rule here, in `limits` and in
    // `wasBeyond`.
    f.beyond.resize(limits.size());
    for (std::size_t i = 0; i < limits.size(); ++i)
        f.beyond[i] = {limits[i]->name, limits[i]->column, std::string(alarms::kindName(limits[i]->kind)), 0};
    // The infinities give way to the first value seen. `mean` holds the sum until the rows are
    // through, and `count` tells whether there was any value.
    for (const std::string& c : run.columns)
        f.columns.push_back({c, INFINITY, -INFINITY, 0, 0});
    SeriesReader rows(db, run.stationId, run.startMs, run.endMs + 1, 0, 0);
    HistoryRow row;
    // -1 means that no record has been read yet; the first one then has a gap of 0 and adds no
    // time.
    std::int64_t lastT = -1;
    std::vector<bool> wasBeyond(limits.size());
    const std::int64_t gapLimit = 5 * runGapUnit(run.intervalMs);
    while (rows.next(row)) {
        const auto v = byName(rows.layouts(), db, row);
        for (auto& c : f.columns)
            if (const auto it = v.find(c.name); it != v.end()) {
                c.min = std::min(c.min, it->second);
                c.max = std::max(c.max, it->second);
                c.mean += it->second;
                ++c.count;
            }
        // Beyond a limit: from a record beyond it to the next record (within the run's gap).
        const std::int64_t gap = lastT < 0 ? 0 : row.timeMs - lastT;
        // The time between two records is credited by the state of the earlier one. With records
        // at 0, 10 and 20 s, the first two beyond the limit, the rule gets 20 s. A pause longer
        // than gapLimit adds nothing, as nothing is known about it.
        for (std::size_t i = 0; i < limits.size(); ++i) {
            if (wasBeyond[i] && gap <= gapLimit)
                f.beyond[i].seconds += double(gap) / 1000;
            // Replaced only after the time was added, since the sum above needs the state of the
            // previous record.
            wasBeyond[i] = beyondLimit(*limits[i], v);
        }
        lastT = row.timeMs;
    }
    // A column without values would keep its infinities and divide by zero; NaN makes the table
    // show dashes instead.
    for (auto& c : f.columns) {
        if (c.count)
            c.mean /= double(c.count);
        else
            c.min = c.max = c.mean = NAN;
    }
    return f;
}

std::string runReport(HistoryDb& db, const RunInfo& run, const std::vector<alarms::Rule>& rules)
{
    const RunFigures f = runFigures(db, run, rules);
    // The plot: at most 1200 points a column, every spike kept.
    std::map<std::string, Series> series;
    {
        SeriesReader rows(db, run.stationId, run.startMs, run.endMs + 1, 1200, run.records);
        HistoryRow row;
        std::int64_t lastT = -1;
        // A gap of the run breaks the line; so far apart two slices' rows never are.
        const std::int64_t gapLimit = std::max(5 * runGapUnit(run.intervalMs), 2 * (run.endMs - run.startMs) / 600 + 1);
        // The second term of the limit grows with the run: for 24 hours it is 2 * 86400000 / 600 +
        // 1 = 288001 ms, so no shorter pause breaks the line there.
        while (rows.next(row)) {
            const auto v = byName(rows.layouts(), db, row);
            for (const std::string& c : run.columns) {
                // After a long pause a NaN goes in ahead of the new value, at the same time, and
                // lifts the pen in plot. A row without this column adds a NaN too, so its line
                // breaks there.
                auto& s = series[c].points;
                if (lastT >= 0 && row.timeMs - lastT > gapLimit)
                    s.emplace_back(row.timeMs, NAN);
                const auto it = v.find(c);
                s.emplace_back(row.timeMs, it == v.end() ? NAN : it->second);
            }
            // Set after all columns are done, because each of them compares with the same previous
            // row.
            lastT = row.timeMs;
        }
    }
    const std::int64_t end = run.endMs;
    // Names and file texts pass through htmlEscape on their way in, while numbers and times made
    // here are inserted as they are. For a run still going, the end and the duration refer to its
    // last record.
    std::string h = "<!DOCTYPE html><html lang=\"pl\"><head><meta charset=\"utf-8\"><title>Raport przebiegu " +
                    std::to_string(run.id) + " – " + htmlEscape(run.station) +
                    "</title><style>"
                    "body{font-family:sans-serif;margin:16px;color:#222;font-size:12px}"
                    "h1{font-size:18px;margin:0 0 8px}h2{font-size:14px;margin:14px 0 4px}"
                    "table{border-collapse:collapse}td,th{border:1px solid #bbb;padding:2px 6px;text-align:right}"
                    "th{background:#eee}td.l,th.l{text-align:left}"
                    "figure{margin:6px 0;break-inside:avoid}figcaption{font-weight:bold}"
                    "svg text{font-size:10px;fill:#444}.keys span{margin-right:1em}"
                    "pre{background:#f6f6f6;padding:4px;white-space:pre-wrap;word-break:break-all}"
                    "@media print{@page{size:A4;margin:12mm}body{margin:0}button{display:none}"
                    "h2{break-after:avoid}}"
                    "</style></head><body>"
                    "<h1>Raport przebiegu – " +
                    htmlEscape(run.station) + "</h1><table>" + "<tr><th class=\"l\">Stanowisko</th><td class=\"l\">" +
                    htmlEscape(run.station) + "</td></tr><tr><th class=\"l\">Plik</th><td class=\"l\">" +
                    htmlEscape(run.file) + "</td></tr><tr><th class=\"l\">Początek</th><td class=\"l\">" +
                    isoLocalTimeMs(run.startMs) + "</td></tr><tr><th class=\"l\">Koniec</th><td class=\"l\">" +
                    (run.going ? "trwa (ostatni zapis " + isoLocalTimeMs(end) + ")" : isoLocalTimeMs(end)) +
                    "</td></tr><tr><th class=\"l\">Czas trwania</th><td class=\"l\">" +
                    duration(double(end - run.startMs) / 1000) +
                    "</td></tr><tr><th class=\"l\">Zapisy</th><td class=\"l\">" + std::to_string(run.records) +
                    " (co " + number(double(run.intervalMs) / 1000, 1) + " s)</td></tr></table>"
                    "<h2>Przebieg</h2>";
    // Decided before the loop, because series[c] creates an entry for a column without rows and
    // would change what count finds. With both columns present Tx shares the figure of T1;
    // otherwise it gets its own.
    const bool setPoint = series.count("Tx") && series.count("T1");
    for (const std::string& c : run.columns) {
        if (c == "Tx" && setPoint)
            continue;
        // The pointers stay good although series[] may still add entries, as a std::map does not
        // move its elements.
        std::vector<std::pair<std::string, const Series*>> lines{{c, &series[c]}};
        if (c == "T1" && setPoint)
            lines.emplace_back("Tx", &series["Tx"]);
        h += plot(c == "T1" && setPoint ? "T1 i wartość zadana Tx" : c, lines, run.startMs, std::max(end, run.startMs + 1));
    }
    h += "<h2>Wartości</h2><table><tr><th class=\"l\">Kolumna</th><th>min</th><th>średnia</th><th>max</th></tr>";
    for (const auto& c : f.columns)
        h += "<tr><td class=\"l\">" + htmlEscape(c.name) + "</td><td>" + number(c.min) + "</td><td>" +
             number(c.mean) + "</td><td>" + number(c.max) + "</td></tr>";
    h += "</table><h2>Alarmy w czasie przebiegu</h2>";
    if (run.alarms.empty()) {
        h += "<p>Brak.</p>";
    } else {
        h += "<table><tr><th class=\"l\">Reguła</th><th class=\"l\">Rodzaj</th><th class=\"l\">Od</th>"
             "<th class=\"l\">Do</th></tr>";
        // A negative untilMs marks an alarm that has not ended.
        for (const auto& a : run.alarms)
            h += "<tr><td class=\"l\">" + htmlEscape(a.rule) + "</td><td class=\"l\">" + htmlEscape(a.kind) +
                 "</td><td class=\"l\">" + isoLocalTimeMs(a.sinceMs) + "</td><td class=\"l\">" +
                 (a.untilMs < 0 ? "trwa" : isoLocalTimeMs(a.untilMs)) + "</td></tr>";
        h += "</table>";
    }
    h += "<h2>Czas poza granicami</h2>";
    // Empty means that no limit rule applies to this station; a rule that was never exceeded is
    // still listed, with 0:00:00.
    if (f.beyond.empty()) {
        h += "<p>Brak reguł above/below/deviation dla tego stanowiska.</p>";
    } else {
        h += "<table><tr><th class=\"l\">Reguła</th><th class=\"l\">Rodzaj</th><th class=\"l\">Kolumna</th>"
             "<th>Czas</th></tr>";
        for (const auto& b : f.beyond)
            h += "<tr><td class=\"l\">" + htmlEscape(b.rule) + "</td><td class=\"l\">" + htmlEscape(b.kind) +
                 "</td><td class=\"l\">" + htmlEscape(b.column) + "</td><td>" + duration(b.seconds) + "</td></tr>";
        h += "</table>";
    }
    h += "<h2>Pierwsza linia</h2><pre>" + htmlEscape(run.firstLine) + "</pre><h2>Ostatnia linia</h2><pre>" +
         htmlEscape(run.lastLine) + "</pre><button onclick=\"print()\">Drukuj</button></body></html>";
    return h;
}

} // namespace monitor
