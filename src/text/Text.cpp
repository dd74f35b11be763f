/*
 * Finds, cuts and trims byte strings, turning the 1-based positions of its callers into the
 * 0-based offsets of string_view.
 */
#include "text/Text.h"

namespace text {

long find(std::string_view t, std::string_view s)
{
    // Without this, an empty s would match at offset 0 and give 1.
    if (t.empty())
        return 0;
    const auto at = t.find(s);
    return at == std::string_view::npos ? 0 : static_cast<long>(at) + 1;
}

std::string piece(std::string_view t, long p, long n)
{
    if (p < 1)
        p = 1;
    if (n < 1 || p > static_cast<long>(t.size()))
        return {};
    return std::string(t.substr(static_cast<size_t>(p - 1), static_cast<size_t>(n)));
}

std::string trim(std::string_view t)
{
    size_t b = 0, e = t.size();
    // Where char is signed, bytes from 0x80 up would otherwise be negative and trimmed.
    while (b < e && static_cast<unsigned char>(t[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(t[e - 1]) <= 32)
        --e;
    return std::string(t.substr(b, e - b));
}

bool startsWith(std::string_view t, std::string_view prefix)
{
    return t.substr(0, prefix.size()) == prefix;
}

} // namespace text
