// Feeds arbitrary text to the transmission parser as module lines (one per input
// line, each parsed twice so that the module registers and then lands its channels),
// to the key lookups and to the parser's test listing, and checks the invariants of
// the module table after every parse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sensors/ParserTestListing.h"
#include "sensors/TWS72.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void checkInvariants(const TWS72& d)
{
    check(d.systemCount >= 0 && d.systemCount <= TWS72::kMaxSystems);
    check(d.lastResult == d.PomiaryWynik);
    for (int i = 0; i < d.systemCount; ++i) {
        const TSystem& s = d.systems[i];
        check(s.nrSystemu == i);
        check(s.channelCount >= 0 && s.channelCount <= TWS72::kChannels);
        for (int j = 0; j < i; ++j)
            check(d.systems[j].nazwaSystemu != s.nazwaSystemu);
    }
    for (const TPomiar& ch : d.channels)
        check(ch.decimals >= 0 && ch.decimals <= 5);
    for (int i = 0; i < 12; ++i)
        check(d.channels[i].label == "L" + std::to_string(i + 1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Every input starts from a fresh model; copying a pristine one is far cheaper than
    // allocating one under AddressSanitizer.
    static const TWS72 pristine;
    static TWS72 model;
    model = pristine;
    TWS72* d = &model;
    const double now = 46000.5;

    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos)
            end = input.size();
        const std::string_view line = input.substr(start, end - start);

        for (int k = 0; k < 2; ++k) {
            const int result = d->ParseTransmission(line, true, now);
            check(result >= -1 && result < d->systemCount);
            checkInvariants(*d);
        }
        for (const char* key : {"Bat", "T", "L1", "L10", "NeTx", ""}) {
            const std::string v = TWS72::ValueAfterKey(line, key);
            check((TWS72::KeyPosition(line, key) == 0) <= v.empty());
        }
        const auto listing = listParserTest(*d, line, now);
        check(!listing.lines.empty());

        start = end + 1;
    }
    return 0;
}
