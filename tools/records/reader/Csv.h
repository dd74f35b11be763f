#pragma once
// The data of a view as CSV: comma-separated, "." decimals, one row per time (series
// of different groups stamped alike share a row), the time first ("czas"), an empty
// cell for no value. Windows-1250 bytes, CR LF line ends. The time is ISO 8601 date and
// time wherever the day is known: a dated file's own, a clock file's from the date it
// was written; otherwise a clock file's time of day goes with the seconds since its
// first line ("sekundy"), so that no hour reads 24 or more.
#include <optional>
#include <string>
#include <vector>

#include "reader/PlotData.h"
#include "reader/TimeStamp.h"

namespace viewer {

// The points of `series` whose time lies in [x0, x1]; `written`: when the file was last
// written, where known.
std::string toCsv(const PlotData& data, const std::vector<SeriesRef>& series, double x0, double x1,
                  const std::optional<FileDate>& written = std::nullopt);

} // namespace viewer
