#pragma once
// The parser's test bench ("Testuj"): what the parser makes of a text, then the whole
// module table with the channel records.
#include <string>
#include <string_view>
#include <vector>

#include "sensors/TWS72.h"

// The listing's lines for Memo4, in order. When a value meant to be converted is not
// one (the word after "L10" not a number, the word after "NeTx" not a time), the
// listing stops after the line that showed it: `lines` holds what was written so far
// and `error` the conversion message for the window to show in a box. `error` is
// empty when the listing ran to its end.
struct ParserTestListing {
    std::vector<std::string> lines;
    std::string error;
};

// Button9Click's listing of `line` (the text of ComboBox3); `now` is the local time,
// days since 1899-12-30. Sets the header fields of ws72Data and nothing else.
ParserTestListing listParserTest(TWS72& ws72Data, std::string_view line, double now);
