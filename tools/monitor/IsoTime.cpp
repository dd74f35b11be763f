/*
 * Splits a moment into calendar fields and writes them as ISO 8601 text. isoTime() adds the offset
 * to the UTC moment first, so the fields are already local when isoText() writes them with the
 * offset behind. localOffsetMinutes() asks the system's time zone for that offset.
 */
#include "IsoTime.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace monitor {

std::string isoText(const CivilStamp& s)
{
    // Written digit by digit: a start on a day of lines writes one for each line.
    char out[32] = "0000-00-00T00:00:00.000+00:00";
    // Fills from the last digit back, so put(20, 7, 3) writes 007. Digits beyond the width are
    // lost, and the value must not be negative.
    const auto put = [&out](int at, long long value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            out[at + i] = char('0' + value % 10);
    };
    put(5, s.month, 2);
    put(8, s.day, 2);
    put(11, s.hour, 2);
    put(14, s.minute, 2);
    put(17, s.second, 2);
    int at = 19;
    if (s.millis >= 0) {
        put(20, s.millis, 3);
        at = 23;
    }
    const int offset = std::abs(s.offsetMinutes);
    out[at] = s.offsetMinutes < 0 ? '-' : '+';
    // The sign is written apart: -210 minutes gives 210 / 60 = 3 and 210 % 60 = 30, "-03:30".
    put(at + 1, offset / 60 % 100, 2);
    out[at + 3] = ':';
    put(at + 4, offset % 60, 2);
    const bool fourDigits = s.year >= 0 && s.year <= 9999;
    if (fourDigits)
        put(0, s.year, 4);
    std::string text(out, std::size_t(at + 6));
    // Done last, since a longer year shifts every position after it.
    if (!fourDigits)
        text.replace(0, 4, std::to_string(s.year));
    return text;
}

std::string isoTime(std::int64_t utcMs, int offsetMinutes, bool millis)
{
    using namespace std::chrono;
    const sys_time<milliseconds> local{milliseconds(utcMs) + minutes(offsetMinutes)};
    // floor goes to the earlier day, so -1 ms is 1969-12-31 23:59:59.999 and the time of day is
    // never negative.
    const auto day = floor<days>(local);
    const year_month_day ymd(day);
    const hh_mm_ss hms(local - day);
    return isoText({static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                    static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(hms.hours().count()),
                    static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()),
                    millis ? static_cast<int>(hms.subseconds().count()) : -1, offsetMinutes});
}

int localOffsetMinutes(std::int64_t utcMs)
{
    // Rounds down as well: -1 ms gives second -1, where plain division would give 0.
    const std::time_t when = std::time_t(utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000);
    std::tm local{};
    localtime_r(&when, &local);
    return static_cast<int>(local.tm_gmtoff / 60);
}

} // namespace monitor
