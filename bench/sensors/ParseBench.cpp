// How many module lines the parser takes per second in steady state (modules
// registered, channels landing), set against a floor measured in the same run: copying
// the same line and scanning it for blanks, the least any parser must do with it.
#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include "sensors/TWS72.h"

namespace {

const std::array<std::string, 3> kLines = {
    "WS72L4N7609  00:01:12 L1 -2.34 L2 -12.5 L10 -00 L7  -9.21  < Err777707 NeTx 00:00:59  T  22.5 Bat  3.9 >",
    "WS72L4N7608  00:09:13  L1  -29.89 L2  -30.57 L3  -30.61 L4  -30.30 < Err000077 NeTx 00:00:59  T 22.2 Bat  4.0 >",
    "WS72L4N7610  00:09:23  L7  -29.89 L8  -30.57 L9  -30.61 L10  -30.30 < Err000077 NeTx 00:00:59  T 22.2 Bat  4.0 >",
};

volatile long sink = 0;

// Runs body over the three lines until at least `seconds` have passed; lines per second.
template <class Body>
double linesPerSecond(double seconds, Body body)
{
    using clock = std::chrono::steady_clock;
    long lines = 0;
    const auto start = clock::now();
    double elapsed = 0;
    do {
        for (int rep = 0; rep < 100; ++rep)
            for (const auto& line : kLines) {
                body(line);
                ++lines;
            }
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    } while (elapsed < seconds);
    return static_cast<double>(lines) / elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;

    TWS72 model;
    for (const auto& line : kLines)
        model.ParseTransmission(line, true, 46000.5); // register the three modules

    const double floor = linesPerSecond(seconds, [](const std::string& line) {
        const std::string copy = line;
        long blanks = 0;
        for (char c : copy)
            blanks += c == ' ';
        sink = sink + blanks;
    });
    const double parsed = linesPerSecond(seconds, [&model](const std::string& line) {
        sink = sink + model.ParseTransmission(line, true, 46000.5);
    });

    std::printf("floor (copy and scan):  %12.0f lines/s\n", floor);
    std::printf("ParseTransmission:      %12.0f lines/s\n", parsed);
    std::printf("ratio floor/parse:      %12.1f (parse costs that many copy-and-scans)\n", floor / parsed);
    return 0;
}
