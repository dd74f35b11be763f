#pragma once
// The CSV the viewer exports and the monitor serves: cells separated by commas, a cell
// with a comma, a quote or a line end quoted (its quotes doubled), numbers in their
// shortest exact form with a "." decimal, an empty cell for no value, CR LF line ends.
#include <string>
#include <string_view>
#include <vector>

namespace viewer {

void appendCsvCell(std::string& out, std::string_view cell);
// A NaN is an empty cell.
void appendCsvNumber(std::string& out, double value);
void appendCsvNumber(std::string& out, float value);
// The cells as one row, with its line end.
std::string csvRow(const std::vector<std::string>& cells);

} // namespace viewer
