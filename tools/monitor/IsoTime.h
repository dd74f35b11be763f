#pragma once
// The monitor's one writer of ISO 8601 time stamps, "2026-05-04T21:07:09+02:00" (with
// ".123" when the milliseconds are asked for). Logic without Qt.
#include <cstdint>
#include <string>

namespace monitor {

// A time as a calendar and a clock show it, and its zone's offset east of UTC.
struct CivilStamp {
    long long year = 1970;
    int month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int millis = -1; // -1: none written
    int offsetMinutes = 0;
};
// A year outside 0000..9999 is written as it is (with its sign), never as other
// characters in four places.
std::string isoText(const CivilStamp& stamp);

// The moment `utcMs` (milliseconds since 1970) as the clock reads it `offsetMinutes`
// east of UTC.
std::string isoTime(std::int64_t utcMs, int offsetMinutes, bool millis = false);
// This machine's offset from UTC at `utcMs` (its time zone, summer time included).
int localOffsetMinutes(std::int64_t utcMs);

} // namespace monitor
