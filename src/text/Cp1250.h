#pragma once
// The Windows-1250 edge: every text on the link or in a file is Windows-1250; the
// widgets and the browser speak Unicode. Conversion happens only at that edge.
#include <string>
#include <string_view>

namespace text {

// Windows-1250 bytes to UTF-8. Every byte maps (the five bytes the code page leaves
// undefined map to the C1 control of the same number), so nothing is lost.
std::string cp1250ToUtf8(std::string_view cp);

// UTF-8 to Windows-1250 bytes; a character the code page cannot hold, or a broken
// UTF-8 sequence, becomes "?".
std::string utf8ToCp1250(std::string_view utf8);

} // namespace text
