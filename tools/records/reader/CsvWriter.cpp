/*
 * Builds CSV text by appending to the caller's string; separators and line ends are left to the
 * caller, except in csvRow(), which makes a whole row.
 */
#include "reader/CsvWriter.h"

#include <charconv>
#include <cmath>

namespace viewer {

void appendCsvCell(std::string& out, std::string_view s)
{
    if (s.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += s;
        return;
    }
    out += '"';
    for (char c : s) {
        // The quote is written twice, so a"b comes out as "a""b".
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

namespace {
// A float keeps its own type here: widened to double, 0.1f would print as 0.10000000149011612
// instead of 0.1.
template <typename T>
void appendNumber(std::string& out, T v)
{
    if (std::isnan(v))
        return;
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}
} // namespace

void appendCsvNumber(std::string& out, double v)
{
    appendNumber(out, v);
}

void appendCsvNumber(std::string& out, float v)
{
    appendNumber(out, v);
}

std::string csvRow(const std::vector<std::string>& cells)
{
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i)
            out += ',';
        appendCsvCell(out, cells[i]);
    }
    return out + "\r\n";
}

} // namespace viewer
