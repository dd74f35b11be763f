// Feeds arbitrary lines to the monitor's record readers (measurement lines after a
// header, module records) and checks the JSON they become: no raw control character,
// and every text quoted as it opened.
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "Records.h"

namespace {

void checkJson(const std::string& json)
{
    bool inString = false, escaped = false;
    for (const unsigned char c : json) {
        fuzzcheck::check(c >= 0x20);
        if (escaped)
            escaped = false;
        else if (inString && c == '\\')
            escaped = true;
        else if (c == '"')
            inString = !inString;
    }
    fuzzcheck::check(!inString && !escaped);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    monitor::MeasurementLines lines;
    std::size_t start = 0;
    while (start <= bytes.size()) {
        const std::size_t end = std::min(bytes.find_first_of("\r\n", start), bytes.size());
        const std::string_view line = bytes.substr(start, end - start);
        if (auto m = lines.read(line)) {
            fuzzcheck::check(m->values.size() <= 16);
            checkJson(monitor::measurementJson("lab1", *m));
        }
        if (auto r = monitor::readModuleRecord(line))
            checkJson(monitor::moduleJson("lab1", *r));
        start = end + 1;
    }
    return 0;
}
