/*
 * Converts text between Windows-1250 and UTF-8 through one table of code points for the upper 128
 * bytes. Both directions go through codePoint: decoding looks a byte up, encoding searches for the
 * byte that yields the character. Neither direction fails; what cannot be encoded turns into "?".
 */
#include "text/Cp1250.h"

#include <array>
#include <cstdint>

namespace text {
namespace {

// Code points of bytes 0x80 to 0xFF; 0 marks the bytes the code page leaves undefined.
constexpr std::array<char32_t, 128> kHigh = {
    0x20ac, 0, 0x201a, 0, 0x201e, 0x2026, 0x2020, 0x2021, 0, 0x2030, 0x160, 0x2039, 0x15a, 0x164, 0x17d, 0x179,
    0, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0, 0x2122, 0x161, 0x203a, 0x15b, 0x165, 0x17e, 0x17a,
    0xa0, 0x2c7, 0x2d8, 0x141, 0xa4, 0x104, 0xa6, 0xa7, 0xa8, 0xa9, 0x15e, 0xab, 0xac, 0xad, 0xae, 0x17b,
    0xb0, 0xb1, 0x2db, 0x142, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0x105, 0x15f, 0xbb, 0x13d, 0x2dd, 0x13e, 0x17c,
    0x154, 0xc1, 0xc2, 0x102, 0xc4, 0x139, 0x106, 0xc7, 0x10c, 0xc9, 0x118, 0xcb, 0x11a, 0xcd, 0xce, 0x10e,
    0x110, 0x143, 0x147, 0xd3, 0xd4, 0x150, 0xd6, 0xd7, 0x158, 0x16e, 0xda, 0x170, 0xdc, 0xdd, 0x162, 0xdf,
    0x155, 0xe1, 0xe2, 0x103, 0xe4, 0x13a, 0x107, 0xe7, 0x10d, 0xe9, 0x119, 0xeb, 0x11b, 0xed, 0xee, 0x10f,
    0x111, 0x144, 0x148, 0xf3, 0xf4, 0x151, 0xf6, 0xf7, 0x159, 0x16f, 0xfa, 0x171, 0xfc, 0xfd, 0x163, 0x2d9,
};

// A 0 in the table gives the byte's own number, so 0x81 becomes U+0081. toByte searches through
// this function too, so such a byte survives a round trip.
char32_t codePoint(unsigned char b)
{
    if (b < 0x80)
        return b;
    const char32_t c = kHigh[b - 0x80];
    return c ? c : b;
}

// Three bytes are enough, since no table entry exceeds 0xFFFF. U+0105 takes two: 0xC0 | 4 = 0xC4,
// then 0x80 | 5 = 0x85.
void putUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

char toByte(char32_t c)
{
    if (c < 0x80)
        return static_cast<char>(c);
    for (int i = 0; i < 128; ++i)
        if (codePoint(static_cast<unsigned char>(0x80 + i)) == c)
            return static_cast<char>(0x80 + i);
    return '?';
}

} // namespace

std::string cp1250ToUtf8(std::string_view cp)
{
    std::string out;
    out.reserve(cp.size() + cp.size() / 4);
    for (char ch : cp)
        putUtf8(out, codePoint(static_cast<unsigned char>(ch)));
    return out;
}

std::string utf8ToCp1250(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte tells how many bytes follow; -1 marks one that cannot start a character,
        // such as a stray continuation byte.
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        // The negative case is tested first, so extra is at least 0 when added to i. A sequence
        // cut off by the end of the text is caught here, before the loop below reads past it.
        if (extra < 0 || i + extra >= s.size()) {
            out += '?';
            ++i;
            continue;
        }
        // The shift leaves 5, 4 or 3 payload bits of the lead byte. For 0xC4 0x85 that is 4, then
        // 4 * 64 + 5 = 0x105, which toByte turns into 0xB9.
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (cb & 0x3F);
        }
        if (!ok) {
            out += '?';
            // Only one byte is skipped, so a valid character right after a broken sequence is
            // still read.
            ++i;
            continue;
        }
        out += toByte(c);
        i += extra + 1;
    }
    return out;
}

} // namespace text
