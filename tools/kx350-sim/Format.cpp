/*
 * Converts between values and the texts used on the line and in the log, independent of the
 * locale: decimals go through std::to_chars and std::from_chars, clock times through plain digit
 * arithmetic. The functions share no state. Both parsers take a text as a whole or return nullopt,
 * so a caller can also use them to test whether a word is a value at all.
 */
#include "Format.h"

#include <charconv>
#include <cmath>

namespace kx350 {

std::string fixed(double v, int decimals)
{
    if (!std::isfinite(v))
        v = 0.0;
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    std::string s(buf, res.ptr);
    // Rounding can leave a sign on a zero: -0.04 with one decimal gives "-0.0", which becomes
    // "0.0", while -0.06 stays "-0.1".
    if (s.size() > 1 && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos)
        s.erase(0, 1);
    return s;
}

std::string clockText(long seconds)
{
    // The remainder keeps the sign of a negative operand, so -1 stays -1 here and is then lifted
    // to 86399, "23:59:59".
    seconds %= 86400;
    if (seconds < 0)
        seconds += 86400;
    char buf[16];
    const long h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    buf[0] = char('0' + h / 10);
    buf[1] = char('0' + h % 10);
    buf[2] = ':';
    buf[3] = char('0' + m / 10);
    buf[4] = char('0' + m % 10);
    buf[5] = ':';
    buf[6] = char('0' + s / 10);
    buf[7] = char('0' + s % 10);
    return std::string(buf, 8);
}

namespace {
bool allDigits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}
} // namespace

std::optional<long> parseClock(std::string_view s)
{
    const auto c1 = s.find(':');
    // One to three hour digits: "1:30:00" gives 5400, "100:00:00" gives 360000.
    if (c1 == std::string_view::npos || c1 == 0 || c1 > 3)
        return std::nullopt;
    const auto rest = s.substr(c1 + 1);
    if (rest.size() != 5 || rest[2] != ':')
        return std::nullopt;
    const auto hh = s.substr(0, c1), mm = rest.substr(0, 2), ss = rest.substr(3, 2);
    if (!allDigits(hh) || !allDigits(mm) || !allDigits(ss))
        return std::nullopt;
    long h = 0, m = 0, sec = 0;
    std::from_chars(hh.data(), hh.data() + hh.size(), h);
    std::from_chars(mm.data(), mm.data() + mm.size(), m);
    std::from_chars(ss.data(), ss.data() + ss.size(), sec);
    if (m > 59 || sec > 59)
        return std::nullopt;
    return h * 3600 + m * 60 + sec;
}

std::optional<double> parseDecimal(std::string_view s)
{
    if (!s.empty() && s[0] == '+')
        s.remove_prefix(1);
    // Shuts out "inf", "nan" and exponents. A misplaced sign, as in "1-2", is caught below because
    // from_chars stops before the end.
    if (s.empty() || s.find_first_not_of("-0123456789.") != std::string_view::npos)
        return std::nullopt;
    double v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::string escapeBytes(std::string_view s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size() + 8);
    // Unsigned, so that c >> 4 stays within 0 to 15 for bytes from 128 up.
    for (unsigned char c : s) {
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        default:
            if (c >= 32 && c < 127) {
                out += char(c);
            } else {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
    }
    return out;
}

} // namespace kx350
