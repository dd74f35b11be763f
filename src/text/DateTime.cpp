/*
 * Converts between calendar dates and times and a count of days since 1899-12-30 whose fraction is
 * the time of day, and writes and reads times as text. The formatting functions all go through
 * toCivil, so they share its rounding. The calendar sums count days from 1970, and kEpochOffset
 * shifts between the two origins.
 */
#include "text/DateTime.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "text/Number.h"
#include "text/Text.h"

namespace text {
namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian), after H. Hinnant.
long daysFromCivil(long y, unsigned m, unsigned d)
{
    // January and February count as the end of the previous year, which puts the leap day last and
    // keeps it out of the month lengths.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years, so yoe stays within
    // 0..399.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

// Undoes daysFromCivil. mp counts months from March, so mp 10 is January, and the year goes up by
// one again for January and February.
void civilFromDays(long z, int& y, int& m, int& d)
{
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long yy = static_cast<long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// Works out to -25569. toDateTime subtracts it and toCivil adds it, so the two must keep using the
// same value.
const long kEpochOffset = daysFromCivil(1899, 12, 30); // 1899-12-30 relative to 1970

std::string two(int v)
{
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

} // namespace

double toDateTime(const CivilTime& c)
{
    const long days = daysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day)) - kEpochOffset;
    const double frac = (c.hour * 3600000.0 + c.minute * 60000.0 + c.second * 1000.0 + c.msec) / 86400000.0;
    return static_cast<double>(days) + frac;
}

CivilTime toCivil(double dt)
{
    // Round to the millisecond first, so that 0.5 days is 12:00:00 exactly.
    long long ms = std::llround(dt * 86400000.0);
    long long days = ms / 86400000;
    long long rest = ms % 86400000;
    // Division truncates toward zero, so times before the origin need a day borrowed: -0.25 gives
    // rest -21600000, which becomes 64800000 on day -1, that is 1899-12-29 18:00.
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    CivilTime c;
    civilFromDays(static_cast<long>(days) + kEpochOffset, c.year, c.month, c.day);
    c.hour = static_cast<int>(rest / 3600000);
    c.minute = static_cast<int>(rest / 60000 % 60);
    c.second = static_cast<int>(rest / 1000 % 60);
    c.msec = static_cast<int>(rest % 1000);
    return c;
}

// Milliseconds are dropped, not rounded, so 12:00:59.999 is written 12:00:59.
std::string formatTime(double dt)
{
    const auto c = toCivil(dt);
    return two(c.hour) + ":" + two(c.minute) + ":" + two(c.second);
}

std::string formatHourMinute(double dt)
{
    const auto c = toCivil(dt);
    return two(c.hour) + ":" + two(c.minute);
}

std::string formatDateTime(double dt)
{
    const auto c = toCivil(dt);
    char y[16];
    std::snprintf(y, sizeof y, "%04d", c.year);
    return std::string(y) + "-" + two(c.month) + "-" + two(c.day) + " " + formatTime(dt);
}

// Accepts h:mm or h:mm:ss with one or two digits in each part; "7:05" gives 25500 / 86400.
// dayFraction is written only on success.
bool parseTime(std::string_view s, double& dayFraction)
{
    const std::string t = trim(s);
    std::vector<long> parts;
    size_t start = 0;
    while (true) {
        const auto colon = t.find(':', start);
        const auto part = t.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        long v = 0;
        // The digit test keeps signs and inner blanks out before parseInt sees the part. The empty
        // test refuses a trailing colon, as in "12:30:".
        if (part.empty() || part.size() > 2 || part.find_first_not_of("0123456789") != std::string::npos
            || !parseInt(part, v))
            return false;
        parts.push_back(v);
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    const long h = parts[0], m = parts[1], sec = parts.size() == 3 ? parts[2] : 0;
    if (h > 23 || m > 59 || sec > 59)
        return false;
    dayFraction = (h * 3600 + m * 60 + sec) / 86400.0;
    return true;
}

} // namespace text
