/*
 * Thins a series to a few points per pixel column while keeping its extremes. One pass over the
 * visible points collects indexes for the current column, and flush() writes them out when the
 * column changes or a break comes. Gaps are only noted when met and take effect at the next value,
 * which then starts a new piece of the line.
 */
#include "reader/Decimate.h"

#include <algorithm>
#include <cmath>

namespace viewer {

void visibleRange(const Group& group, double x0, double x1, std::size_t& first, std::size_t& end)
{
    const std::size_t n = group.x.size();
    first = 0;
    end = n;
    if (!group.sorted)
        return;
    // With times 0, 10, 20, 30 and a view from 12 to 18, both searches give index 2; widening by
    // one on each side leaves 10 and 20, so a line still crosses the view.
    first = static_cast<std::size_t>(std::lower_bound(group.x.begin(), group.x.end(), x0) - group.x.begin());
    end = static_cast<std::size_t>(std::upper_bound(group.x.begin(), group.x.end(), x1) - group.x.begin());
    if (first > 0)
        --first;
    if (end < n)
        ++end;
}

void decimate(const Group& group, std::size_t column, double x0, double x1, int pixels, Polyline& out)
{
    out.clear();
    const std::vector<double>& xs = group.x;
    const std::vector<double>& ys = group.columns[column].y;
    std::size_t first = 0, end = 0;
    visibleRange(group, x0, x1, first, end);
    if (first >= end || pixels < 1)
        return;
    // An empty or reversed range gets scale 0, which puts all finite times in column 0.
    const double scale = x1 > x0 ? pixels / (x1 - x0) : 0.0;
    const auto pixelOf = [&](double x) {
        const double c = std::floor((x - x0) * scale);
        // Points left of the view share column -1 and those right of it share column `pixels`.
        // Clamping before the cast also keeps far-off times within the range of long.
        return c < 0 ? -1L : c > pixels ? static_cast<long>(pixels) : static_cast<long>(c);
    };

    // The pixel column being collected: indexes of its first, lowest, highest and last
    // point.
    long bucket = 0;
    bool haveBucket = false;
    std::size_t bFirst = 0, bMin = 0, bMax = 0, bLast = 0;
    bool gapAfterBucket = false; // a gap came after the bucket's last point
    bool newPiece = true;

    const auto flush = [&] {
        if (!haveBucket)
            return;
        if (newPiece) {
            out.starts.push_back(out.x.size());
            newPiece = false;
        }
        std::size_t idx[4] = {bFirst, bMin, bMax, bLast};
        // Sorting the indexes restores the points' order and brings equal ones together: first 5,
        // lowest 9, highest 7 and last 9 are written as 5, 7, 9.
        std::sort(idx, idx + 4);
        for (int k = 0; k < 4; ++k)
            if (k == 0 || idx[k] != idx[k - 1]) {
                out.x.push_back(xs[idx[k]]);
                out.y.push_back(ys[idx[k]]);
            }
        haveBucket = false;
    };

    // A break at i parts point i from point i - 1, so one at or before the first visible point has
    // nothing to part.
    auto nextBreak = std::upper_bound(group.breaks.begin(), group.breaks.end(), first);
    for (std::size_t i = first; i < end; ++i) {
        if (nextBreak != group.breaks.end() && *nextBreak == i) {
            ++nextBreak;
            // This must come before flush(), which clears haveBucket.
            if (haveBucket)
                gapAfterBucket = true;
            flush();
        }
        const double y = ys[i];
        const long p = pixelOf(xs[i]);
        if (std::isnan(y)) {
            // Missing readings in the column being collected are narrower than a pixel.
            if (haveBucket && p != bucket)
                gapAfterBucket = true;
            continue;
        }
        if (haveBucket && p == bucket) {
            gapAfterBucket = false;
            bLast = i;
            if (y < ys[bMin])
                bMin = i;
            if (y > ys[bMax])
                bMax = i;
            continue;
        }
        // The old column is written before the gap is looked at, so it still belongs to the piece
        // before the gap.
        flush();
        if (gapAfterBucket) {
            newPiece = true;
            gapAfterBucket = false;
        }
        haveBucket = true;
        bucket = p;
        bFirst = bMin = bMax = bLast = i;
    }
    // The last column has no later point to push it out.
    flush();
}

} // namespace viewer
