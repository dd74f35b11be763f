/*
 * Chooses round distances between axis marks and writes the time labels. timeTicks takes the
 * shortest step of its table that leaves the wanted pixels between marks, and that step also
 * decides how much a label shows: seconds below a minute, the date alone from a day up. niceStep
 * does the like for plain numbers, with powers of ten in place of the table.
 */
#include "reader/Ticks.h"

#include <cmath>
#include <cstdio>

#include "text/DateTime.h"

namespace viewer {
namespace {

constexpr double day = 86400;

std::string clockLabel(double x, bool seconds)
{
    const long long s = std::llround(x);
    const long long a = s < 0 ? -s : s;
    char out[32];
    if (seconds)
        std::snprintf(out, sizeof out, "%s%02lld:%02lld:%02lld", s < 0 ? "-" : "", a / 3600, a / 60 % 60, a % 60);
    else
        std::snprintf(out, sizeof out, "%s%02lld:%02lld", s < 0 ? "-" : "", a / 3600, a / 60 % 60);
    return out;
}

std::string datedLabel(double x, bool date, bool time, bool seconds)
{
    const long long s = std::llround(x);
    // Rounds down below zero too, where plain division would round towards zero: s = -1 gives day
    // -1 and rest 86399, that is 23:59:59 of the day before.
    const long long days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
    const long long rest = s - days * 86400;
    const text::CivilTime c = text::toCivil(static_cast<double>(days));
    char out[48];
    if (!time)
        std::snprintf(out, sizeof out, "%04d-%02d-%02d", c.year, c.month, c.day);
    else if (date && seconds)
        std::snprintf(out, sizeof out, "%02d-%02d %02lld:%02lld:%02lld", c.month, c.day, rest / 3600, rest / 60 % 60,
                      rest % 60);
    else if (date)
        std::snprintf(out, sizeof out, "%02d-%02d %02lld:%02lld", c.month, c.day, rest / 3600, rest / 60 % 60);
    else if (seconds)
        std::snprintf(out, sizeof out, "%02lld:%02lld:%02lld", rest / 3600, rest / 60 % 60, rest % 60);
    else
        std::snprintf(out, sizeof out, "%02lld:%02lld", rest / 3600, rest / 60 % 60);
    return out;
}

} // namespace

std::vector<Tick> timeTicks(TimeKind kind, double x0, double x1, int pixels, int spacing)
{
    std::vector<Tick> ticks;
    if (!(x1 > x0) || pixels <= 0 || !std::isfinite(x0) || !std::isfinite(x1))
        return ticks;
    static const double steps[] = {1,    2,    5,     10,    15,    30,    60,     120,    300,     600,
                                   900,  1800, 3600,  7200,  10800, 21600, 43200,  day,    2 * day, 7 * day,
                                   14 * day, 30 * day, 60 * day, 91 * day, 182 * day, 365 * day};
    const double perPixel = (x1 - x0) / pixels;
    double step = 0;
    // One hour over 900 pixels is 4 seconds per pixel. With a spacing of 90, a step of 300 gives
    // only 75 pixels and 600 gives 150, so 600 is taken.
    for (double s : steps)
        if (s / perPixel >= spacing) {
            step = s;
            break;
        }
    // Beyond the table the step is a whole number of 365-day years, rounded up so that the spacing
    // still holds.
    if (step == 0)
        step = std::ceil(spacing * perPixel / (365 * day)) * 365 * day;
    const bool seconds = step < 60;
    const bool spansDays = std::floor(x0 / day) != std::floor(x1 / day);
    // Starts at the first multiple of step not before x0, so marks keep their times when the range
    // is shifted.
    for (double t = std::ceil(x0 / step) * step; t <= x1; t += step) {
        std::string label = kind == TimeKind::dated ? datedLabel(t, spansDays, step < day, seconds)
                                                    : clockLabel(t, seconds);
        ticks.push_back({t, std::move(label)});
    }
    return ticks;
}

double niceStep(double span, int count)
{
    if (!(span > 0) || count < 1 || !std::isfinite(span))
        return 1;
    // A span of 130 in 5 parts gives raw 26 and power 10; 1 and 2 times 10 are too small, so the
    // step is 50.
    const double raw = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw)
            return m * power;
    return 10 * power;
}

} // namespace viewer
