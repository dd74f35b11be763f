#include "text/Number.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace text {

bool parseNumber(std::string_view s, double& value)
{
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        size_t expDigits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++expDigits;
        if (expDigits == 0)
            return false;
    }
    if (i != s.size())
        return false;
    // from_chars takes no leading "+"
    std::string_view body = s;
    if (!body.empty() && body.front() == '+')
        body.remove_prefix(1);
    double v = 0;
    const auto r = std::from_chars(body.data(), body.data() + body.size(), v);
    if (r.ec != std::errc() || r.ptr != body.data() + body.size())
        return false;
    value = v;
    return true;
}

bool parseInt(std::string_view s, long& value)
{
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return false;
    long v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        return false;
    value = v;
    return true;
}

std::string formatFixed(double v, int decimals)
{
    decimals = std::clamp(decimals, 0, 6);
    if (!std::isfinite(v))
        return std::isnan(v) ? "NAN" : (v < 0 ? "-INF" : "INF");
    // The digits of v to 15 significant places, then rounded half away from zero on
    // those decimal digits, so that 1.005 gives 1.01 as the operator reads it.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 14);
    std::string sci(buf, r.ptr);
    const auto ePos = sci.find('e');
    int exp10 = std::stoi(sci.substr(ePos + 1));
    std::string mant;
    for (char c : sci.substr(0, ePos))
        if (c != '.')
            mant += c;
    // mant holds 15 digits d0 d1 ... with value d0.d1d2... × 10^exp10.
    // Digits kept: those with place value >= 10^-decimals.
    const int keep = exp10 + 1 + decimals; // count of mant digits kept
    std::string intDigits; // all kept digits as one integer (scaled by 10^decimals)
    if (keep <= 0) {
        // Everything is below the last kept place; it rounds up only from a half.
        const bool up = keep == 0 && mant[0] >= '5';
        intDigits = up ? "1" : "0";
    } else {
        if (keep <= static_cast<int>(mant.size())) {
            intDigits = mant.substr(0, keep);
            const bool up = keep < static_cast<int>(mant.size()) && mant[keep] >= '5';
            if (up) {
                int k = static_cast<int>(intDigits.size()) - 1;
                while (k >= 0 && intDigits[k] == '9')
                    intDigits[k--] = '0';
                if (k < 0)
                    intDigits.insert(intDigits.begin(), '1');
                else
                    ++intDigits[k];
            }
        } else {
            intDigits = mant + std::string(keep - mant.size(), '0');
        }
    }
    if (static_cast<int>(intDigits.size()) <= decimals)
        intDigits.insert(0, decimals + 1 - intDigits.size(), '0');
    std::string out = intDigits.substr(0, intDigits.size() - decimals);
    // strip leading zeros of the integer part, keeping one
    const auto nz = out.find_first_not_of('0');
    out = nz == std::string::npos ? "0" : out.substr(nz);
    if (decimals > 0)
        out += "." + intDigits.substr(intDigits.size() - decimals);
    const bool allZero = out.find_first_not_of("0.") == std::string::npos;
    if (v < 0 && !allZero)
        out.insert(out.begin(), '-');
    return out;
}

std::string formatGeneral(double v)
{
    if (!std::isfinite(v))
        return std::isnan(v) ? "NAN" : (v < 0 ? "-INF" : "INF");
    if (v == 0)
        return "0"; // negative zero too
    char buf[64];
    const double a = std::fabs(v);
    std::to_chars_result r;
    if (a != 0 && (a >= 1e15 || a < 1e-4))
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    else
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    std::string s(buf, r.ptr);
    // drop trailing zeros of the mantissa
    const auto e = s.find('e');
    std::string mant = s.substr(0, e), tail = e == std::string::npos ? "" : s.substr(e);
    if (mant.find('.') != std::string::npos) {
        while (!mant.empty() && mant.back() == '0')
            mant.pop_back();
        if (!mant.empty() && mant.back() == '.')
            mant.pop_back();
    }
    if (!tail.empty()) {
        // e+05 -> E+5
        const char sign = tail[1];
        auto digits = tail.substr(2);
        const auto nz = digits.find_first_not_of('0');
        digits = nz == std::string::npos ? "0" : digits.substr(nz);
        tail = std::string("E") + sign + digits;
    }
    return mant + tail;
}

} // namespace text
