/*
 * Merges series from groups with separate time lists into one table in time order. It settles the
 * time format and header, collects the points in range from the groups in use, sorts them by time
 * and fills one row buffer. The buffer is written out when the next point needs a new row, and
 * once more after the last point.
 */
#include "reader/Csv.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "reader/CsvWriter.h"
#include "reader/TimeStamp.h"

namespace viewer {
namespace {

struct Point {
    double x;
    std::size_t group;
    std::size_t index;
};

} // namespace

std::string toCsv(const PlotData& data, const std::vector<SeriesRef>& series, double x0, double x1,
                  const std::optional<FileDate>& written)
{
    constexpr double day = 86400;
    const std::optional<long> firstDay = firstDayOf(data, written);
    const bool elapsed = data.timeKind == TimeKind::clock && !firstDay;
    double start = std::numeric_limits<double>::infinity(); // the file's first line
    // All groups count, not just the chosen ones, so the seconds do not depend on the selection or
    // on x0. An unsorted group has to be searched in full.
    for (const Group& g : data.groups)
        if (!g.x.empty())
            start = std::min(start, g.sorted ? g.x.front() : *std::min_element(g.x.begin(), g.x.end()));
    const auto appendTime = [&](std::string& out, double x) {
        if (firstDay) {
            out += formatTime(TimeKind::dated, *firstDay * day + x);
        } else if (elapsed) {
            // The clock time wraps at midnight while the seconds column does not: x = 90000 is
            // shown as 3600 s into a day, which is 01:00.
            out += formatTime(TimeKind::clock, x - std::floor(x / day) * day);
            out += ',';
            appendCsvNumber(out, x - start);
        } else {
            out += formatTime(data.timeKind, x);
        }
    };

    std::string out = elapsed ? "czas,sekundy" : "czas";
    // Which of the output columns each group fills.
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> cellsOf(data.groups.size());
    for (std::size_t k = 0; k < series.size(); ++k) {
        const SeriesRef& s = series[k];
        out += ',';
        appendCsvCell(out, data.groups[s.group].columns[s.column].name);
        cellsOf[s.group].push_back({s.column, k});
    }
    out += "\r\n";

    std::vector<Point> points;
    for (std::size_t g = 0; g < data.groups.size(); ++g) {
        if (cellsOf[g].empty())
            continue;
        const std::vector<double>& xs = data.groups[g].x;
        for (std::size_t i = 0; i < xs.size(); ++i)
            if (xs[i] >= x0 && xs[i] <= x1)
                points.push_back({xs[i], g, i});
    }
    // Stability keeps points of equal time in group order and, within a group, in their stored
    // order.
    std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.x < b.x; });

    std::vector<double> row(series.size(), gap);
    std::vector<std::size_t> rowOfGroup(data.groups.size(), 0); // 1 + the last row a group filled
    std::size_t rowNumber = 0;
    double rowX = 0;
    const auto writeRow = [&] {
        appendTime(out, rowX);
        for (double v : row) {
            out += ',';
            appendCsvNumber(out, v);
        }
        out += "\r\n";
        std::fill(row.begin(), row.end(), gap);
    };
    for (const Point& p : points) {
        // A repeated time within one group needs its own row, or the later value would overwrite
        // the earlier. If group 0 has two points at 10 and group 1 has one, the first fills row 1,
        // the second opens row 2, and group 1's point joins row 2.
        if (rowNumber == 0 || p.x != rowX || rowOfGroup[p.group] == rowNumber) {
            if (rowNumber > 0)
                writeRow();
            ++rowNumber;
            rowX = p.x;
        }
        rowOfGroup[p.group] = rowNumber;
        for (const auto& [column, cell] : cellsOf[p.group])
            row[cell] = data.groups[p.group].columns[column].y[p.index];
    }
    if (rowNumber > 0)
        writeRow();
    return out;
}

} // namespace viewer
