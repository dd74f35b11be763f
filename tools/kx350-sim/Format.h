#pragma once
// Texts as the unit writes and reads them: "." decimals whatever the locale,
// clock times as hh:mm:ss.
#include <optional>
#include <string>
#include <string_view>

namespace kx350 {

// v with exactly `decimals` digits after "." ("-0.0" is written "0.0").
std::string fixed(double v, int decimals);

// Seconds as "hh:mm:ss", wrapped to one day.
std::string clockText(long seconds);

// "h:mm:ss" / "hh:mm:ss" (hours may run past 24 for program times) → seconds.
std::optional<long> parseClock(std::string_view s);

// A decimal number with "." (an optional leading "+" or "-"); nothing else allowed.
std::optional<double> parseDecimal(std::string_view s);

// Bytes made readable for a log line: printable ASCII as is, \r \n \t \\ \" and
// \xHH for the rest.
std::string escapeBytes(std::string_view s);

} // namespace kx350
