#pragma once
// Text operations every parser of the station counts with. A text is a string of
// Windows-1250 bytes (one byte, one character); positions count from 1.
#include <string>
#include <string_view>

namespace text {

// Position of the first exact, case-sensitive occurrence of s in t; 0 when none.
// An empty s is found at position 1 of a non-empty t, and nowhere in an empty t.
long find(std::string_view t, std::string_view s);

// The characters of t from position p (below 1 counts as 1), at most n of them;
// empty when p is past the end or n is below 1.
std::string piece(std::string_view t, long p, long n);

// t without leading and trailing characters of code 32 or below (NUL included).
std::string trim(std::string_view t);

bool startsWith(std::string_view t, std::string_view prefix);

} // namespace text
