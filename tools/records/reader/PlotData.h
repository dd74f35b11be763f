#pragma once
// What the viewer plots, as its readers build it from a file: groups of series that
// share their time axis. A measurement file makes one group per line layout; a module
// record file one group per module and channel. Texts are Windows-1250 bytes.
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace viewer {

// How a file stamps its lines. A clock time (hh:mm, hh:mm:ss, also the elapsed
// "Start" times) counts seconds from midnight of the file's first day and goes on past
// 24 h where the clock wrapped; a dated stamp counts seconds from 1899-12-30 00:00.
enum class TimeKind { none, clock, dated };

// What a series is: an ordinary value on the left axis, the set point (dashed) or the
// distance (its own axis on the right).
enum class Role { value, setPoint, distance };

inline constexpr double gap = std::numeric_limits<double>::quiet_NaN();

struct Column {
    std::string name;
    Role role = Role::value;
    std::vector<double> y; // one per point of the group; NaN is a gap
};

struct Group {
    std::vector<double> x;          // seconds, as TimeKind says
    std::vector<Column> columns;
    // Indexes where the group resumes after lines of another layout: the line is not
    // drawn across the interruption.
    std::vector<std::size_t> breaks;
    bool sorted = true;             // x never decreases
};

struct PlotData {
    TimeKind timeKind = TimeKind::none;
    std::vector<Group> groups;
    long readLines = 0;             // lines that gave a point (or a header)
    long skippedLines = 0;          // lines that could not be read
};

// One series of the plot: a column of a group.
struct SeriesRef {
    std::size_t group = 0;
    std::size_t column = 0;
};

// Every series in order: groups in order of appearance, columns in order.
std::vector<SeriesRef> allSeries(const PlotData& data);

} // namespace viewer
