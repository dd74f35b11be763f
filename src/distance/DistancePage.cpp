#include "distance/DistancePage.h"

#include "text/Number.h"
#include "text/Text.h"

#include <cstdlib>

namespace distance {

namespace {

// Where a marker stands; an empty marker marks nothing.
long positionOf(std::string_view t, std::string_view marker)
{
    return marker.empty() ? 0 : text::find(t, marker);
}

std::string trimLeft(std::string_view t)
{
    size_t b = 0;
    while (b < t.size() && static_cast<unsigned char>(t[b]) <= 32)
        ++b;
    return std::string(t.substr(b));
}

bool endsWith(std::string_view t, std::string_view tail)
{
    return t.size() >= tail.size() && t.substr(t.size() - tail.size()) == tail;
}

} // namespace

std::string defaultSensorAddress()
{
    const char* set = std::getenv("KELVARIO_SENSOR_ADDRESS");
    std::string address = set && *set ? set : factorySensorHost;
    if (endsWith(address, measurementPath))
        return address;
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    return address + measurementPath;
}

std::string normaliseLineBreaks(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    bool open = false; // a line has begun and not yet ended
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += "\r\n";
            open = false;
        } else {
            out += c;
            open = true;
        }
    }
    if (open)
        out += "\r\n";
    return out;
}

std::string TagContent(std::string_view text, std::string_view tag)
{
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    const long s = text::find(text, open) + static_cast<long>(open.size());
    const long n = text::find(text, close) - static_cast<long>(close.size()) - 2;
    if (n <= s)
        return "0";
    const std::string content = text::trim(text::piece(text, s, n));
    // One pass does what replacing the first "<BR>" again and again does: a CR put in
    // never completes another "<BR>".
    std::string out;
    out.reserve(content.size());
    for (size_t i = 0; i < content.size();) {
        if (content.compare(i, 4, "<BR>") == 0) {
            out += '\r';
            i += 4;
        } else {
            out += content[i++];
        }
    }
    return out;
}

std::string cutValueText(std::string_view bodyOuterHtml, const Markers& markers)
{
    const std::string page = normaliseLineBreaks(TagContent(normaliseLineBreaks(bodyOuterHtml), "body"));
    const std::string w = text::piece(page, positionOf(page, markers.main), 200);
    const std::string v = trimLeft(text::piece(w, positionOf(w, markers.end) + 1, 20));
    const long r = text::find(v, " ");
    return r == 0 ? std::string() : text::trim(std::string_view(v).substr(0, static_cast<size_t>(r)));
}

void takeReading(const std::string& valueText, const TPomiar& quantity, std::string& distanceRaw,
                 std::string& distanceText)
{
    distanceRaw = valueText;
    double value = 0;
    if (quantity.zeroed && text::parseNumber(valueText, value))
        distanceText = text::formatGeneral(value - static_cast<double>(quantity.zero));
    else
        distanceText = valueText;
}

bool zeroOnReading(const std::optional<std::string>& valueText, TPomiar& quantity, bool& zeroingDown,
                   std::string& distanceRaw, std::string& distanceText)
{
    double value = 0;
    if (!valueText || !text::parseNumber(*valueText, value)) {
        if (valueText)
            takeReading(*valueText, quantity, distanceRaw, distanceText);
        return false;
    }
    zeroingDown = !zeroingDown;
    quantity.zeroed = 1;
    takeReading(*valueText, quantity, distanceRaw, distanceText);
    quantity.strWart = distanceText;
    quantity.TakeZero();
    return true;
}

} // namespace distance
