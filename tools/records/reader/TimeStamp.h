#pragma once
// The time stamps the station begins its lines with, and the time line they are
// placed on.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "reader/PlotData.h"

namespace viewer {

struct Stamp {
    TimeKind kind = TimeKind::none;
    long day = 0;             // days since 1899-12-30 (dated stamps)
    long secondOfDay = 0;
    std::size_t length = 0;   // characters of the line the stamp takes
};

// "hh:mm", "hh:mm:ss" (one-digit hours too), or the same after "yyyy-mm-dd ", at the
// start of `line` and followed by a blank or the line's end. The elapsed "Start"
// times look like clock times. False when the line does not begin with one.
bool readStamp(std::string_view line, Stamp& stamp);

// Places the stamps of one file on its time axis, in file order. The first stamp sets
// the axis: clock times count from midnight of the first day, and a clock time more
// than 12 h before the last one is taken for the next day (the clock, or the elapsed
// time, wrapped at 24 h). A dated stamp in a clock file counts by its time of day; a
// clock time in a dated file takes the day of the stamp before it.
class Timeline {
public:
    TimeKind kind() const { return kind_; }
    double place(const Stamp& stamp);

private:
    TimeKind kind_ = TimeKind::none;
    double last_ = 0;
};

// The time as the viewer writes it: "yyyy-mm-ddThh:mm:ss" for dated files, "hh:mm:ss"
// with the hours going on past 24 for clock files.
std::string formatTime(TimeKind kind, double seconds);

// When a file was last written, in local time: the day (days since 1899-12-30) and the
// second of that day.
struct FileDate {
    long day = 0;
    long secondOfDay = 0;
};

// The day (days since 1899-12-30) on which a clock file's axis begins, counting its
// midnights back from its last line, which was written on the file's date (or the day
// before, when its time of day lies after the file's: written just before midnight,
// the file closed just after). Empty for other files, without a date or without lines.
std::optional<long> firstDayOf(const PlotData& data, const std::optional<FileDate>& written);

} // namespace viewer
