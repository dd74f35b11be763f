#pragma once
// The words of a line as both file formats have them: separated by blanks (any
// character of code 32 or below), and the texts the station writes where it had no
// number.
#include <cstddef>
#include <string_view>

namespace viewer {

inline bool isBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

// The next word of `line` from position `p`, which moves past it; `blanks` is how many
// blanks stood before it. False when only blanks are left.
inline bool nextWord(std::string_view line, std::size_t& p, std::string_view& word, std::size_t& blanks)
{
    const std::size_t before = p;
    while (p < line.size() && isBlank(line[p]))
        ++p;
    if (p == line.size())
        return false;
    const std::size_t start = p;
    while (p < line.size() && !isBlank(line[p]))
        ++p;
    blanks = start - before;
    word = line.substr(start, p - start);
    return true;
}

// "FormatError" (a text that was no number) and the station's writing of an infinite
// or undefined number: no value, a gap.
inline bool gapMarker(std::string_view word)
{
    return word == "FormatError" || word == "NAN" || word == "INF" || word == "-INF";
}

} // namespace viewer
