#pragma once
// Numbers as the station writes and reads them: "." always, whatever the locale.
#include <string>
#include <string_view>

namespace text {

// Strict decimal number: optional sign, digits, optionally "." and digits, optionally
// an exponent (e or E, optional sign, digits). At least one digit before or after the
// point. Anything else (blanks included) fails.
bool parseNumber(std::string_view s, double& value);

// Whole decimal integer with optional sign; false on anything else or overflow.
bool parseInt(std::string_view s, long& value);

// v rounded to `decimals` places (clamped to 0..6), halves away from zero on the
// decimal digits, exactly that many digits after ".", no point for 0 decimals, at
// least one digit before the point, "-" for a negative result, no grouping.
std::string formatFixed(double v, int decimals);

// General form: up to 15 significant digits, no trailing zeros, exponent only for
// very large or very small magnitudes.
std::string formatGeneral(double v);

} // namespace text
