#pragma once
// What the plot draws of a series: however many points it has, at most four per pixel
// column (the first, lowest, highest and last of the column, in their order), so a
// file of a million lines draws like a small one and still shows every peak.
#include <cstddef>
#include <vector>

#include "reader/PlotData.h"

namespace viewer {

struct Polyline {
    std::vector<double> x, y;
    std::vector<std::size_t> starts; // where each unbroken piece begins in x and y

    void clear()
    {
        x.clear();
        y.clear();
        starts.clear();
    }
};

// Reduces column `column` of `group` in the range [x0, x1] spread over `pixels`
// columns. The nearest point outside each end is kept, so the line runs to the edge.
// A gap breaks the line: a break of the group always, NaN values where they reach past
// the pixel column of the last value drawn. Missing values inside one pixel column are
// narrower than a pixel and do not show.
void decimate(const Group& group, std::size_t column, double x0, double x1, int pixels, Polyline& out);

// The range of the points of `group` that lie in [x0, x1], plus one on each side
// (the whole group when its times are not in order).
void visibleRange(const Group& group, double x0, double x1, std::size_t& first, std::size_t& end);

} // namespace viewer
