#pragma once
// The three module lines of the parser's test bench, as the module family sends them.
#include <array>
#include <string>

namespace samples {
inline const std::string line1 =
    "WS72L4N7609  00:01:12 L1 -2.34 L2 -12.5 L10 -00 L7  -9.21  < Err777707 NeTx 00:00:59  T  22.5 Bat  3.9 >";
inline const std::string line2 =
    "WS72L4N7608  00:09:13  L1  -29.89 L2  -30.57 L3  -30.61 L4  -30.30 < Err000077 NeTx 00:00:59  T 22.2 Bat  4.0 >";
inline const std::string line3 =
    "WS72L4N7610  00:09:23  L7  -29.89 L8  -30.57 L9  -30.61 L10  -30.30 < Err000077 NeTx 00:00:59  T 22.2 Bat  4.0 >";
} // namespace samples
