#pragma once
// Starts kx350-sim for one test and talks to it the way the station does: open the
// line, write a command, read the reply, close the line.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace simtest {

// How the process is started beyond its options: the environment changed for it
// ("NAME=VALUE" set, "NAME" removed), and whether it is given "--state" in `dir`.
struct Launch {
    std::vector<std::string> environment;
    bool stateInDir = true;
};

class SimProcess {
public:
    // `dir` empty: a fresh temporary directory, removed at the end.
    explicit SimProcess(std::vector<std::string> args, bool pacing = false, std::string dir = {},
                        const Launch& launch = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool started() const { return started_; }
    const std::string& link() const { return link_; }
    const std::string& dir() const { return dir_; }
    std::string logText() const;
    // What it has written to its standard error so far.
    std::string errorText() const;

    // Sends `signal` and waits for the exit; returns the wait status, or -1 when the
    // process did not end within 3 s (it is then killed).
    int stop(int signal);

    // Keeps the temporary directory after this object ends (for a restart).
    void keepDir() { ownDir_ = false; }

private:
    int pid_ = -1;
    bool started_ = false;
    bool ownDir_ = false;
    std::string dir_, link_;
};

// The station's end of the line, raw.
class Line {
public:
    explicit Line(const std::string& path);
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    void send(const std::string& bytes);
    // All the bytes in one write, so that the other side reads them together.
    void sendAtOnce(const std::string& bytes);
    // Reads until `done` says the bytes so far are complete, the other side hangs up
    // or `timeout` passes.
    std::string readUntil(const std::function<bool(const std::string&)>& done,
                          std::chrono::milliseconds timeout);
    std::string readFor(std::chrono::milliseconds time);
    bool hungUp() const { return hungUp_; }

private:
    int fd_ = -1;
    bool hungUp_ = false;
};

// A reply is complete at its LF CR, or (poll) at the CR of a time-stamped line.
bool endsMultiLine(const std::string& s);
bool endsPoll(const std::string& s);

// One exchange: open, send, read until `done` (or 2 s), close.
std::string exchange(const std::string& link, const std::string& command,
                     const std::function<bool(const std::string&)>& done);
std::string poll(const std::string& link);
std::string query(const std::string& link, const std::string& command);
// A command without "?": written, then the line is watched for `quiet` for stray bytes.
std::string tell(const std::string& link, const std::string& command,
                 std::chrono::milliseconds quiet = std::chrono::milliseconds(0));

// Splits at CR (the CR itself dropped).
std::vector<std::string> lines(const std::string& s);

} // namespace simtest
