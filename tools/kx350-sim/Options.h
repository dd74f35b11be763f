#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kx350 {

struct Options {
    std::string link;            // symbolic link to the device; empty: print the path only
    double speed = 1.0;          // simulated seconds per real second
    bool pacing = true;          // 4800 baud, 10 bits a byte
    double turnaroundMs = 5.0;   // pause between a query's "&" and the first reply byte
    int modules = 2;
    double moduleInterval = 10.0;
    std::string stateFile;       // empty: beside the executable
    std::string logFile;
    std::string controlFifo;     // fault switches while running; empty: none
    bool silent = false;
    double garbage = 0.0;        // fraction of reply bytes replaced by random bytes
    long unplugAfter = 0;        // 0: never
    long replugAfterMs = -1;     // < 0: stay unplugged
    bool flood = false;
    std::uint32_t seed = 0;
    bool seedGiven = false;
    double ambient = 21.0;
    bool noise = true;
};

// A line of the control FIFO: a fault switch turned while the simulator runs.
//   silent on|off   no reply at all, or replies again
//   garbage P       each reply byte garbled with probability P (0 ends it)
//   flood           the next query answered by 10 000 bytes without a line end
//   unplug MS       the next reply stops half-way and the line goes; back MS later
struct Control {
    enum Kind { silent, garbage, flood, unplug } kind = silent;
    bool on = false;  // silent: on or off
    double value = 0; // garbage: P; unplug: MS
};
// The control line as a switch; nullopt, with the reason in `error`, when it is none.
std::optional<Control> parseControl(std::string_view line, std::string& error);

// Parses the command line; on --help prints the usage and sets `exitCode` to 0, on a
// bad option prints a message and sets it to 2. Returns false when the program
// should end with `exitCode`.
bool parseOptions(int argc, char** argv, Options& options, int& exitCode);

} // namespace kx350
