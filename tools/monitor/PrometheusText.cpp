/*
 * Builds the metrics text in one growing string. A family call writes the heading lines and leaves
 * its name behind for the samples that follow, so the order of calls decides where a sample
 * belongs. Each sample first goes through open, which composes name and labels and refuses a
 * repeat, and only then is its number appended. The character check at the top serves both the
 * cleaning of label values and the cutting of long names.
 */
#include "PrometheusText.h"

#include <charconv>

namespace monitor {
namespace {

// The length of the UTF-8 character at the start of `s`, or 0 when it is none
// (overlong forms, surrogates and values past U+10FFFF are none).
std::size_t characterLength(std::string_view s)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b = byte(0);
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        n = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        // The second byte's range shrinks at the edges: after E0 it starts at A0, so the overlong
        // E0 80 80 is refused, and after ED it ends at 9F, which keeps out the surrogate ED A0 80.
        low = b == 0xE0 ? 0xA0 : 0x80;
        high = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF;
    } else
        return 0;
    if (s.size() < n || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return n;
}

void appendLabelValue(std::string& out, std::string_view value)
{
    for (const char c : validUtf8(value)) {
        if (c == '\\' || c == '"')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
}

} // namespace

std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes)
{
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t n = characterLength(text.substr(end));
        // A byte that is no character counts as one here, though validUtf8 later writes three
        // bytes for it.
        const std::size_t step = n ? n : 1;
        if (end + step > maxBytes)
            break;
        end += step;
    }
    return text.substr(0, end);
}

std::string validUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t n = characterLength(text);
        if (n) {
            out.append(text.substr(0, n));
            text.remove_prefix(n);
        } else {
            out += "\xEF\xBF\xBD";
            text.remove_prefix(1);
        }
    }
    return out;
}

std::string numberText(double v)
{
    char buffer[32];
    // The longest shortest form of a double has 24 characters, so 32 suffice; to_chars adds no
    // terminating zero, hence the end pointer.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    return std::string(buffer, end);
}

void PrometheusText::family(std::string_view name, std::string_view help, std::string_view type)
{
    name_ = name;
    out_.append("# HELP ").append(name).append(" ").append(help).append("\n# TYPE ").append(name).append(" ");
    out_.append(type).append("\n");
}

bool PrometheusText::open(Labels labels)
{
    std::string line = name_;
    if (labels.size()) {
        char separator = '{';
        for (const auto& [label, value] : labels) {
            line.append(1, separator).append(label).append("=\"");
            appendLabelValue(line, value);
            line += '"';
            separator = ',';
        }
        line += '}';
    }
    // The key is the finished text: two values that differ only in invalid bytes become equal
    // after cleaning, and the second is dropped before anything reaches out_.
    if (!written_.insert(line).second)
        return false;
    out_.append(line).append(" ");
    return true;
}

void PrometheusText::sample(Labels labels, double value)
{
    if (open(labels))
        out_.append(numberText(value)).append("\n");
}

void PrometheusText::sample(Labels labels, std::uint64_t value)
{
    if (open(labels))
        out_.append(std::to_string(value)).append("\n");
}

void PrometheusText::single(std::string_view name, std::string_view help, std::string_view type, std::uint64_t value)
{
    family(name, help, type);
    sample({}, value);
}

} // namespace monitor
