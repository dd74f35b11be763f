/*
 * Reads the stamp at the start of a line, places it on the file's axis and turns axis seconds back
 * into text or a calendar day. readStamp judges one line by itself, while Timeline remembers the
 * last place and so needs the stamps in file order. firstDayOf works afterwards on the finished
 * points: it ties a clock file's axis, which knows no date, to the day the file was written.
 */
#include "reader/TimeStamp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "text/DateTime.h"

namespace viewer {
namespace {

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

// Two digits at p; -1 when they are not there.
int twoDigits(std::string_view s, std::size_t p)
{
    if (p + 2 > s.size() || !digit(s[p]) || !digit(s[p + 1]))
        return -1;
    return (s[p] - '0') * 10 + (s[p + 1] - '0');
}

// "h:mm", "hh:mm", "h:mm:ss" or "hh:mm:ss" at p.
bool readClock(std::string_view s, std::size_t p, long& secondOfDay, std::size_t& end)
{
    std::size_t q = p;
    int hour = 0;
    if (q < s.size() && digit(s[q]))
        hour = s[q++] - '0';
    else
        return false;
    if (q < s.size() && digit(s[q]))
        hour = hour * 10 + (s[q++] - '0');
    if (q >= s.size() || s[q] != ':')
        return false;
    const int minute = twoDigits(s, q + 1);
    if (minute < 0)
        return false;
    q += 3;
    int second = 0;
    if (q < s.size() && s[q] == ':') {
        second = twoDigits(s, q + 1);
        if (second < 0)
            return false;
        q += 3;
    }
    // An hour of 24 is refused. The results are set only after this test, so a failed read leaves
    // them as they were.
    if (hour > 23 || minute > 59 || second > 59)
        return false;
    secondOfDay = hour * 3600L + minute * 60L + second;
    end = q;
    return true;
}

bool blankOrEnd(std::string_view s, std::size_t p)
{
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // for blanks.
    return p >= s.size() || static_cast<unsigned char>(s[p]) <= 32;
}

int daysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

} // namespace

// Use the stamp only when this returns true: a clock followed by something other than a blank has
// already changed secondOfDay when the line is refused.
bool readStamp(std::string_view line, Stamp& stamp)
{
    std::size_t end = 0;
    if (line.size() >= 11 && line[4] == '-' && line[7] == '-' && line[10] == ' ') {
        const int yHigh = twoDigits(line, 0), yLow = twoDigits(line, 2);
        const int month = twoDigits(line, 5), day = twoDigits(line, 8);
        // The month must be tested before daysInMonth, which uses it as an index into its table.
        if (yHigh < 0 || yLow < 0 || month < 1 || month > 12 || day < 1)
            return false;
        const int year = yHigh * 100 + yLow;
        if (day > daysInMonth(year, month) || !readClock(line, 11, stamp.secondOfDay, end) || !blankOrEnd(line, end))
            return false;
        text::CivilTime c;
        c.year = year;
        c.month = month;
        c.day = day;
        stamp.kind = TimeKind::dated;
        stamp.day = std::lround(text::toDateTime(c));
        stamp.length = end;
        return true;
    }
    if (!readClock(line, 0, stamp.secondOfDay, end) || !blankOrEnd(line, end))
        return false;
    stamp.kind = TimeKind::clock;
    stamp.day = 0;
    stamp.length = end;
    return true;
}

// Puts a clock time on the day of the last stamp, then moves it on a day if it falls more than 12
// h behind. After 23:59:50 (86390), 00:00:05 first gives 5, which is below 43190, and so becomes
// 86405. A smaller step back, from 10:00 to 09:59, stays on its day, so the result may be less
// than the one before.
double Timeline::place(const Stamp& stamp)
{
    constexpr double day = 86400, halfDay = 43200;
    const bool first = kind_ == TimeKind::none;
    if (first)
        kind_ = stamp.kind;
    double x;
    if (kind_ == TimeKind::dated && stamp.kind == TimeKind::dated) {
        x = stamp.day * day + stamp.secondOfDay;
    } else if (first) {
        x = stamp.secondOfDay;
    } else {
        x = std::floor(last_ / day) * day + stamp.secondOfDay;
        if (x < last_ - halfDay)
            x += day;
    }
    last_ = x;
    return x;
}

// 90061 seconds become "25:01:01" in a clock file and "1899-12-31T01:01:01" in a dated one.
std::string formatTime(TimeKind kind, double seconds)
{
    const long long s = std::llround(seconds);
    char out[48];
    if (kind == TimeKind::dated) {
        const long long days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
        const long long rest = s - days * 86400;
        const text::CivilTime c = text::toCivil(static_cast<double>(days));
        std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02lld:%02lld:%02lld", c.year, c.month, c.day, rest / 3600,
                      rest / 60 % 60, rest % 60);
    } else {
        const long long a = s < 0 ? -s : s;
        std::snprintf(out, sizeof out, "%s%02lld:%02lld:%02lld", s < 0 ? "-" : "", a / 3600, a / 60 % 60, a % 60);
    }
    return out;
}

std::optional<long> firstDayOf(const PlotData& data, const std::optional<FileDate>& written)
{
    constexpr double day = 86400;
    // The line's clock may run a little ahead of the file system's.
    constexpr double clockSlack = 300;
    if (data.timeKind != TimeKind::clock || !written)
        return std::nullopt;
    // Lies below any clock time, so a value still negative after the loop means that there were no
    // points.
    double last = -day;
    for (const Group& g : data.groups) {
        // A sorted group has its latest time at the end; in an unsorted one it may stand anywhere,
        // so the points are searched.
        if (g.sorted && !g.x.empty())
            last = std::max(last, g.x.back());
        else
            for (double x : g.x)
                last = std::max(last, x);
    }
    if (last < 0)
        return std::nullopt;
    const double days = std::floor(last / day);
    // Suppose the last line is at 86390 and the file was written 5 seconds into day 45000. 86390 >
    // 305, so the line belongs to day 44999, and with no midnight passed the axis begins there
    // too. A last line at 90000 in a file written at second 3600 of day 45000 keeps that day; the
    // one midnight passed puts the start at 44999.
    const long lastLineDay = last - days * day > written->secondOfDay + clockSlack ? written->day - 1 : written->day;
    return lastLineDay - static_cast<long>(days);
}

} // namespace viewer
