#pragma once
// What the simulators share: reading their options, and ending when asked (SIGTERM,
// SIGINT, SIGHUP) or when the process that started them dies.
#include <string>
#include <string_view>
#include <vector>

namespace simsupport {

// The command line an option at a time; an option's value is the next argument or
// follows "=" ("--port 80", "--port=80"). A failure prints
// "<program>: <message> (see --help)" on standard error and sets the exit code to 2.
class CommandLine {
public:
    CommandLine(const char* program, int argc, char** argv, int& exitCode);

    // Moves to the next option; false after the last.
    bool next();
    std::string_view name() const { return name_; }
    // The option's value; false when there is none.
    bool take(std::string_view& value);

    // Each returns false, to end the reading with `return`.
    bool fail(const std::string& message);
    bool unknown() { return fail("unknown option " + std::string(argument_)); }
    bool help(const char* usage); // usage on standard output, exit code 0

private:
    const char* program_;
    int argc_;
    char** argv_;
    int& exitCode_;
    int index_ = 0;
    std::string_view argument_, name_, value_;
    bool hasValue_ = false;
};

// Sets up the ending: a stop signal makes stopDescriptor() readable, a broken pipe is
// ignored, and the simulator asks to be stopped when the process that started it dies
// (Linux; parentGone() covers the rest). False, with a message, when that process has
// already ended or the set-up failed: the simulator must not start then.
bool endWithStopSignalOrParent(const char* program);
int stopDescriptor();
bool parentGone();

// A control FIFO (`--control PATH`): fault switches turned while the simulator runs, one
// command a line (`echo "silent on" > PATH`). The FIFO is made when missing; the
// simulator holds a writing end itself, so a writer that comes and goes never ends
// the reading.
class ControlFifo {
public:
    ControlFifo() = default;
    ~ControlFifo();
    ControlFifo(const ControlFifo&) = delete;
    ControlFifo& operator=(const ControlFifo&) = delete;

    // False, with the reason in `error`, when PATH cannot be made or opened as a FIFO.
    bool open(const std::string& path, std::string& error);
    // For poll(); -1 when none is open.
    int descriptor() const { return read_; }
    // Reads what has come; the whole lines so far, their CR and blanks at both ends
    // taken off, empty ones left out.
    std::vector<std::string> takeLines();

private:
    int read_ = -1;
    int write_ = -1;
    std::string pending_;
};

} // namespace simsupport
