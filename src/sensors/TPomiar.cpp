#include "sensors/TPomiar.h"

#include <limits>

#include "text/Number.h"
#include "text/Text.h"

float TPomiar::toFloat(double v)
{
    // Out-of-range conversion is undefined in C++; keep the IEEE outcome explicitly.
    if (v > std::numeric_limits<float>::max())
        return std::numeric_limits<float>::infinity();
    if (v < std::numeric_limits<float>::lowest())
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

std::string TPomiar::formatNumber(double v) const
{
    // formatFixed clamps decimals to the seven formats, so a bad count never writes
    // past them.
    return text::formatFixed(v, decimals);
}

std::string TPomiar::FormatValue() const { return formatNumber(value); }
std::string TPomiar::FormatZero() const { return formatNumber(zero); }
std::string TPomiar::FormatMin() const { return formatNumber(min); }
std::string TPomiar::FormatMax() const { return formatNumber(max); }

std::string TPomiar::FormatText(std::string_view text) const
{
    double number = 0;
    if (!text::parseNumber(text, number))
        return "FormatError";
    return formatNumber(number);
}

std::int32_t TPomiar::TakeZero()
{
    if (strWart.empty())
        return 0;
    strWart = text::trim(strWart);
    double number = 0;
    if (!text::parseNumber(strWart, number))
        return 1;
    zero = toFloat(number);
    zeroText = strWart;
    return 0;
}
