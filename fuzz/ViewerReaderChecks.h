/*
 * Runs one Reader over the input at once and a second over pieces of it, and aborts at the first
 * rule broken. readBothWays is the entry: the data read at once passes checkWhole first, because
 * checkSame then indexes its columns by the group's times. That data alone goes on to
 * checkPlotAndCsv, the pieces having been shown to match it.
 */
#pragma once
// What both viewer reader targets check: the data a reader builds is whole (a value
// per time in every column, breaks inside the group), reading the input in pieces of
// any size gives the same data as reading it at once, and the plot's reduction and the
// CSV take whatever the reader built.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "reader/Csv.h"
#include "reader/Decimate.h"
#include "reader/PlotData.h"

namespace viewerfuzz {

inline void check(bool ok)
{
    if (!ok)
        std::abort();
}

// NaN is unequal to itself under ==, so two matching NaN values would otherwise read as a
// difference.
inline bool same(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

inline void checkWhole(const viewer::PlotData& d, std::size_t inputSize)
{
    check(d.readLines >= 0 && d.skippedLines >= 0);
    // A counted line has to use up at least one byte, so empty input must count none.
    check(static_cast<std::size_t>(d.readLines + d.skippedLines) <= inputSize);
    for (const viewer::Group& g : d.groups) {
        check(!g.columns.empty());
        for (const viewer::Column& c : g.columns)
            check(c.y.size() == g.x.size());
        for (std::size_t i = 0; i < g.breaks.size(); ++i) {
            // With 3 times only the breaks 1 and 2 are allowed; a group of one time can have none.
            check(g.breaks[i] > 0 && g.breaks[i] < g.x.size());
            check(i == 0 || g.breaks[i] > g.breaks[i - 1]);
        }
        bool sorted = true;
        for (std::size_t i = 1; i < g.x.size(); ++i) {
            check(std::isfinite(g.x[i]));
            sorted = sorted && g.x[i] >= g.x[i - 1];
        }
        // Equal neighbours count as sorted: 1, 2, 2 is, 1, 3, 2 is not. The flag must agree both
        // ways.
        check(sorted == g.sorted);
    }
}

inline void checkSame(const viewer::PlotData& a, const viewer::PlotData& b)
{
    check(a.readLines == b.readLines && a.skippedLines == b.skippedLines && a.timeKind == b.timeKind);
    check(a.groups.size() == b.groups.size());
    for (std::size_t g = 0; g < a.groups.size(); ++g) {
        const viewer::Group& ga = a.groups[g];
        const viewer::Group& gb = b.groups[g];
        check(ga.x == gb.x && ga.breaks == gb.breaks && ga.columns.size() == gb.columns.size());
        for (std::size_t c = 0; c < ga.columns.size(); ++c) {
            check(ga.columns[c].name == gb.columns[c].name && ga.columns[c].role == gb.columns[c].role);
            for (std::size_t i = 0; i < ga.x.size(); ++i)
                check(same(ga.columns[c].y[i], gb.columns[c].y[i]));
        }
    }
}

inline void checkPlotAndCsv(const viewer::PlotData& d)
{
    constexpr int pixels = 97;
    viewer::Polyline line;
    std::size_t points = 0;
    for (const viewer::Group& g : d.groups) {
        points += g.x.size();
        if (g.x.empty())
            continue;
        // The extent is searched for, as the ends of an unsorted group need not be its extremes.
        double lo = g.x.front(), hi = g.x.front();
        for (double x : g.x) {
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        for (std::size_t c = 0; c < g.columns.size(); ++c) {
            viewer::decimate(g, c, lo, hi, pixels, line);
            check(line.x.size() == line.y.size() && line.x.size() <= g.x.size());
            // At 97 pixels this allows 400 points, however long the group is.
            check(line.x.size() <= 4 * (pixels + 3));
            for (std::size_t k = 0; k < line.starts.size(); ++k)
                check(line.starts[k] < line.x.size() && (k == 0 || line.starts[k] > line.starts[k - 1]));
            check(line.x.empty() == line.starts.empty());
            for (double y : line.y)
                check(!std::isnan(y));
        }
    }
    const double all = std::numeric_limits<double>::infinity();
    const std::string csv = viewer::toCsv(d, viewer::allSeries(d), -all, all);
    std::size_t rows = 0;
    for (char ch : csv)
        rows += ch == '\n';
    // One line end is due even without data; groups of 3 and 2 times allow at most 6.
    check(rows >= 1 && rows <= points + 1);
}

// Reads the input at once and in pieces whose sizes the input itself decides.
template <class Reader>
void readBothWays(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Reader whole;
    whole.feed(input);
    whole.finish();
    checkWhole(whole.data(), size);

    Reader pieces;
    std::size_t step = 1 + (size > 0 ? data[0] % 13 : 0);
    for (std::size_t at = 0; at < size;) {
        const std::size_t n = std::min(step, size - at);
        pieces.feed(input.substr(at, n));
        at += n;
        // The step stays within 1 to 17, so the loop always moves on. A first byte of 0 gives 1,
        // 6, 14, 3 and so on; a first byte of 3 gives 4 each time, as 4 * 5 % 17 + 1 is 4.
        step = step * 5 % 17 + 1;
    }
    pieces.finish();
    checkSame(whole.data(), pieces.data());
    checkPlotAndCsv(whole.data());
}

} // namespace viewerfuzz
