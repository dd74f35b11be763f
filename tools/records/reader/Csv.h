#pragma once
// The data of a view as CSV: comma-separated, "." decimals, one row per time (series
// of different groups stamped alike share a row), the time first ("czas"), an empty
// cell for no value. Windows-1250 bytes, CR LF line ends.
#include <string>
#include <vector>

#include "reader/PlotData.h"

namespace viewer {

// The points of `series` whose time lies in [x0, x1].
std::string toCsv(const PlotData& data, const std::vector<SeriesRef>& series, double x0, double x1);

} // namespace viewer
