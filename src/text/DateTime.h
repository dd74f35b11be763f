#pragma once
// Date-times as the station keeps them: a double counting days since 1899-12-30,
// the time of day as the fraction. The clock itself is read at the Qt edge.
#include <string>
#include <string_view>

namespace text {

struct CivilTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, msec = 0;
};

double toDateTime(const CivilTime& c);
CivilTime toCivil(double dateTime);

// "hh:mm:ss", 24-hour hours.
std::string formatTime(double dateTime);
// "hh:mm"
std::string formatHourMinute(double dateTime);
// "yyyy-mm-dd hh:mm:ss"
std::string formatDateTime(double dateTime);

// Reads a time of day "h:mm:ss" or "hh:mm:ss" (also "hh:mm") as a fraction of a
// day; false when the text is not a time.
bool parseTime(std::string_view s, double& dayFraction);

} // namespace text
