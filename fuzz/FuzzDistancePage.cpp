// Feeds arbitrary text to the reading of the distance sensor's page, as the station
// takes it from the browser: the body's outer HTML cut by the markers into a value
// text, then the value rules of a reading and of a zeroing press on it. The markers
// are the defaults or, with flag bit 0, taken from the input (as the operator may type
// any). Checks the shapes the measurement line relies on: one word of at most 20
// characters, a reading that keeps the sensor's own text, a zero taken only from a
// number.
//
// Input: [main marker, end marker (with flag bit 0)] [page ...] [zero, hundredths] [flags]
//   flags  bit 0: markers from the input   bit 1: readings are zeroed
//          bit 2: the zeroing button is down
#include "FuzzCheck.h"
#include "distance/DistancePage.h"
#include "text/Number.h"
#include "text/Text.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

using fuzzcheck::check;

void checkLineBreaks(const std::string& in, const std::string& out)
{
    check(in.empty() == out.empty());
    check(out.empty() || out.compare(out.size() - 2, 2, "\r\n") == 0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\r')
            check(i + 1 < out.size() && out[i + 1] == '\n');
        if (out[i] == '\n')
            check(i > 0 && out[i - 1] == '\r');
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::uint8_t flags = in.ConsumeIntegral<std::uint8_t>();
    TPomiar quantity;
    quantity.zeroed = (flags & 2) ? 1 : 0;
    quantity.zero = static_cast<float>(in.ConsumeIntegral<std::int16_t>()) / 100; // as from an earlier press
    bool zeroingDown = flags & 4;
    distance::Markers markers{"id=\"Data_Abstand_1\"", ">"};
    if (flags & 1) {
        markers.main = in.ConsumeRandomLengthString(40);
        markers.end = in.ConsumeRandomLengthString(8);
    }
    const std::string page = in.ConsumeRemainingBytesAsString();

    const std::string lines = distance::normaliseLineBreaks(page);
    checkLineBreaks(page, lines);
    const std::string body = distance::TagContent(lines, "body");
    check(body.find("<BR>") == std::string::npos);
    check(body == "0" || body.size() <= lines.size());

    const std::string value = distance::cutValueText(page, markers);
    check(value.size() <= 20 && value.find(' ') == std::string::npos && value == text::trim(value));

    std::string raw = "before", shown = "before";
    distance::takeReading(value, quantity, raw, shown);
    check(raw == value);
    double number = 0;
    const bool isNumber = text::parseNumber(value, number);
    check(quantity.zeroed && isNumber ? !shown.empty() : shown == value);

    // A zeroing press on the same reading, and one that found no reading at all.
    TPomiar zeroedQuantity = quantity;
    bool down = zeroingDown;
    const bool zeroedNow = distance::zeroOnReading(value, zeroedQuantity, down, raw, shown);
    check(zeroedNow == isNumber);
    check(raw == value);
    if (zeroedNow) {
        check(zeroedQuantity.zeroed == 1 && down != zeroingDown && zeroedQuantity.strWart == shown);
    } else {
        check(down == zeroingDown && zeroedQuantity.zeroed == quantity.zeroed);
        check(std::isnan(quantity.zero) ? std::isnan(zeroedQuantity.zero) : zeroedQuantity.zero == quantity.zero);
    }
    raw = shown = "kept";
    down = zeroingDown;
    check(!distance::zeroOnReading(std::nullopt, quantity, down, raw, shown));
    check(raw == "kept" && shown == "kept" && down == zeroingDown);
    return 0;
}
