/*
 * Turns the command line into an Options record and a line of the control FIFO into a Control,
 * both through the same strict number reader. parseOptions walks the arguments with
 * simsupport::CommandLine, stores values as it goes and leaves at the first one refused, so the
 * record is complete only when it returns true. Small lambdas fetch a value, convert it, check its
 * range and hand any message to CommandLine. parseControl keeps no state between lines and gives
 * back one switch or a reason.
 */
#include "Options.h"

#include "Format.h"
#include "SimSupport.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <string_view>
#include <type_traits>

namespace kx350 {

namespace {

// The defaults in brackets and the ranges are typed by hand, so they have to be changed together
// with the initializers in Options and the checks in parseOptions.
const char kUsage[] =
    "Usage: kx350-sim [options]\n"
    "Simulates the controller base unit KX350 on a pseudo-terminal: poll replies from a\n"
    "simulated oven, the regulation and program commands, the clock, relayed WS72 module\n"
    "lines. Runs until SIGTERM or SIGINT.\n"
    "\n"
    "  --link PATH          make PATH a symbolic link to the device (removed at exit);\n"
    "                       the device path is printed on standard output either way\n"
    "  --speed K            run the oven, the clock and the modules K times faster (1)\n"
    "  --no-pacing          send replies at once instead of at 4800 baud\n"
    "  --turnaround MS      pause before the first byte of a reply (5)\n"
    "  --modules N          simulated WS72 modules, 0 to 10 (2)\n"
    "  --module-interval S  simulated seconds between two lines of a module (10)\n"
    "  --state FILE         where SAVEP stores the parameters, read at start\n"
    "                       (default: $XDG_STATE_HOME/kx350-sim/kx350-sim.state, else\n"
    "                       ~/.local/state/kx350-sim/kx350-sim.state; created on first use)\n"
    "  --log FILE           append every command received, time-stamped\n"
    "  --ambient C          ambient temperature (21.0)\n"
    "  --no-noise           exact readings, no measurement noise\n"
    "  --seed N             seed for noise and garbage (default: random)\n"
    "\n"
    "Faults:\n"
    "  --silent             answer nothing (commands are still applied and logged)\n"
    "  --garbage P          replace a fraction P (0..1) of reply bytes by random bytes\n"
    "  --unplug-after N     close the line in the middle of the N-th reply\n"
    "  --replug-after MS    after unplugging, open a new line on the same link after MS\n"
    "  --flood              answer the next query with 10000 bytes without a CR\n"
    "  --control FIFO       turn faults while running, one line each written to FIFO\n"
    "                       (made when missing): \"silent on|off\", \"garbage P\",\n"
    "                       \"flood\", \"unplug MS\" (the next reply cut, back MS later)\n"
    "  --help               this text\n";

// Reads all of s as a T or returns false. Floating-point types go through parseDecimal, which
// takes a leading "+"; integers go straight to from_chars, which does not, so "+5" is a valid
// --speed but not a valid --modules. r.ec refuses a number too large for the type, r.ptr trailing
// characters as in "5x". After a false return, out may already have been overwritten.
template <typename T>
bool number(std::string_view s, T& out)
{
    if constexpr (std::is_floating_point_v<T>) {
        const auto v = parseDecimal(s);
        if (!v)
            return false;
        out = static_cast<T>(*v);
        return true;
    } else {
        auto r = std::from_chars(s.data(), s.data() + s.size(), out);
        return r.ec == std::errc() && r.ptr == s.data() + s.size();
    }
}

} // namespace

bool parseOptions(int argc, char** argv, Options& o, int& exitCode)
{
    simsupport::CommandLine options("kx350-sim", argc, argv, exitCode);
    while (options.next()) {
        const std::string_view arg = options.name();
        std::string_view value;
        auto need = [&] { return options.take(value); };
        auto fail = [&](const std::string& message) { return options.fail(message); };
        // The type of the field picks the branch of number(): --modules takes whole numbers,
        // --turnaround also fractions such as 2.5.
        auto numeric = [&](auto& out) {
            if (!need())
                return fail(std::string(arg) + " needs a value");
            if (!number(value, out))
                return fail(std::string(arg) + ": not a number: " + std::string(value));
            return true;
        };
        constexpr double kNoLimit = std::numeric_limits<double>::max();
        // A number within [lo, hi]; `range` names the bounds in the message.
        auto within = [&](auto& out, double lo, double hi, const char* range) {
            if (!numeric(out))
                return false;
            // The field is already written at this point; the false return is what keeps an
            // out-of-range value from being used.
            if (out < lo || out > hi)
                return fail(std::string(arg) + " must be " + range);
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            return options.help(kUsage);
        } else if (arg == "--link") {
            if (!need() || value.empty())
                return fail("--link needs a path");
            o.link = value;
        } else if (arg == "--state") {
            if (!need() || value.empty())
                return fail("--state needs a file");
            o.stateFile = value;
        } else if (arg == "--log") {
            if (!need() || value.empty())
                return fail("--log needs a file");
            o.logFile = value;
        } else if (arg == "--speed") {
            // The lower bound is exclusive, which within() cannot express: a speed of 0 would mean
            // no simulated time passing at all.
            if (!numeric(o.speed))
                return false;
            if (o.speed <= 0 || o.speed > 100000)
                return fail("--speed must be above 0 and at most 100000");
        } else if (arg == "--no-pacing") {
            o.pacing = false;
        } else if (arg == "--turnaround") {
            if (!within(o.turnaroundMs, 0, 60000, "0 to 60000 ms"))
                return false;
        } else if (arg == "--modules") {
            if (!within(o.modules, 0, 10, "0 to 10"))
                return false;
        } else if (arg == "--module-interval") {
            // The interval is also printed through clockText, which wraps at 86400, so 86399 s,
            // "23:59:59", is the longest one that shows as itself.
            if (!within(o.moduleInterval, 1, 86399, "1 to 86399 s"))
                return false;
        } else if (arg == "--ambient") {
            if (!numeric(o.ambient))
                return false;
        } else if (arg == "--no-noise") {
            o.noise = false;
        } else if (arg == "--seed") {
            if (!numeric(o.seed))
                return false;
            // Tells a seed of 0 that was asked for from the default 0.
            o.seedGiven = true;
        } else if (arg == "--silent") {
            o.silent = true;
        } else if (arg == "--garbage") {
            if (!within(o.garbage, 0, 1, "0 to 1"))
                return false;
        } else if (arg == "--unplug-after") {
            // The field uses 0 for never, so counting starts at the first reply.
            if (!within(o.unplugAfter, 1, kNoLimit, "1 or more"))
                return false;
        } else if (arg == "--replug-after") {
            // A negative field means staying unplugged, so the smallest delay that can be asked
            // for is 0.
            if (!within(o.replugAfterMs, 0, kNoLimit, "0 or more"))
                return false;
        } else if (arg == "--flood") {
            o.flood = true;
        } else if (arg == "--control") {
            if (!need() || value.empty())
                return fail("--control needs a path");
            o.controlFifo = value;
        } else {
            return options.unknown();
        }
    }
    return true;
}

std::optional<Control> parseControl(std::string_view line, std::string& error)
{
    const auto blank = line.find(' ');
    // Without a blank, find() returns npos and substr() takes the whole line as the word.
    const std::string_view word = line.substr(0, blank);
    std::string_view arg = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    while (!arg.empty() && arg.front() == ' ')
        arg.remove_prefix(1);
    Control c;
    // A wrong argument, as in "silent maybe", does not match and falls through to the
    // unknown-control message.
    if (word == "silent" && (arg == "on" || arg == "off")) {
        c.kind = Control::silent;
        c.on = arg == "on";
        return c;
    }
    if (word == "flood" && arg.empty()) {
        c.kind = Control::flood;
        return c;
    }
    if (word == "garbage" || word == "unplug") {
        c.kind = word == "garbage" ? Control::garbage : Control::unplug;
        // The limit for unplug is 3600000 ms, one hour. An empty argument is refused by number()
        // and gets the same message as a value out of range.
        const double most = word == "garbage" ? 1 : 3600000;
        if (!number(arg, c.value) || c.value < 0 || c.value > most) {
            error = std::string(word) + (word == "garbage" ? " needs a fraction 0 to 1" : " needs the milliseconds until the line is back");
            return std::nullopt;
        }
        return c;
    }
    error = "unknown control: " + std::string(line);
    return std::nullopt;
}

} // namespace kx350
