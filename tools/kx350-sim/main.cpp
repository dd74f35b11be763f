// kx350-sim: the controller base unit KX350 on a pseudo-terminal, for trying the
// station without the laboratory and as the peer of its integration tests.
#include "Format.h"
#include "Options.h"
#include "Pty.h"
#include "SimSupport.h"
#include "Unit.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <fstream>
#include <poll.h>
#include <random>
#include <sstream>
#include <unistd.h>

using namespace kx350;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// How long after "&" a trailing blank or CR LF still counts as part of the command.
constexpr auto tailWindow = 100ms;

// Whole seconds and milliseconds come from one reading of the clock, so they can't disagree when a
// second rolls over between two calls.
std::string wallClockStamp()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    const long ms = long(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03ld", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return buf;
}

// Local time of day, used as the unit's clock at simulation time 0: 13:05:07 gives 46800 + 300 + 7
// = 47107.
long secondsOfDayNow()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return tm.tm_hour * 3600L + tm.tm_min * 60L + tm.tm_sec;
}

// The user's state directory, as the XDG rules name it: an installed simulator keeps
// its parameters per user, not beside a system-wide executable it may not write to.
// A relative XDG_STATE_HOME is ignored, as those rules say.
std::string defaultStateFile()
{
    namespace fs = std::filesystem;
    fs::path base;
    const char* xdg = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    // An XDG_STATE_HOME of /x gives /x/kx350-sim/kx350-sim.state; failing that, HOME leads to
    // .local/state below it. With neither, the file falls in the working directory. Nothing is
    // created here: the folder is made at the first store.
    if (xdg && *xdg == '/')
        base = xdg;
    else if (home && *home)
        base = fs::path(home) / ".local" / "state";
    else
        return "kx350-sim.state";
    return (base / "kx350-sim" / "kx350-sim.state").string();
}

// False only when the file can't be opened; an empty file gives true and an empty `out`.
bool readFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// Writes beside the target and renames over it, so a failed write leaves the earlier file as it
// was and a reader finds either the old text or the whole new one.
bool writeFileWhole(const std::string& path, const std::string& text)
{
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out << text;
        // Flushed before the test, because a full disk may show only when the buffer is written
        // out. The inner block closes the file ahead of the rename.
        out.flush();
        if (!out)
            return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

bool isSeparator(unsigned char c)
{
    return c == ' ' || c == '\r' || c == '\n' || c == '\t';
}

// One reply on its way out, paced from `start`.
struct Outgoing {
    std::string bytes;
    // Bytes already handed to the terminal; also the index of the next one to write.
    std::size_t sent = 0;
    Clock::time_point start;
    // Index at which the plug is pulled. npos is the largest size, so by default it neither limits
    // what is written nor is ever reached.
    std::size_t unplugAt = std::string::npos;
    bool flood = false; // its end is told on standard error
};

// Tells when a flood is over, sent whole or cut: the moment a fault's end is measured from.
void floodOver(const std::deque<Outgoing>& dropped)
{
    for (const Outgoing& r : dropped)
        if (r.flood) {
            std::fprintf(stderr, "kx350-sim: flood over after %zu bytes\n", r.sent);
            return;
        }
}

// Joins the simulated unit to the pseudo-terminal in a single thread. run() polls and hands what
// it reads to onBytes(), which cuts it into commands at "&"; onCommand() queues the unit's reply
// in out_, and pump() writes that out at the pace of the line. The first byte of a new command or
// a closed port drops what is still queued. The faults (silence, garbage, flood, unplug) act on
// the reply alone: the unit has applied the command by then.
class Simulator {
public:
    // rng_ must stay declared before unit_, since its first draw seeds the unit. With a given
    // seed, that draw and the later garbage repeat from run to run. byteTime_ is 10/4800 s, about
    // 2.08 ms a byte or 480 bytes a second.
    explicit Simulator(const Options& o)
        : opt_(o), rng_(o.seedGiven ? o.seed : std::random_device{}()),
          unit_(UnitConfig{o.ambient, o.modules, o.moduleInterval, secondsOfDayNow(), static_cast<std::uint32_t>(rng_()), o.noise}),
          byteTime_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(10.0 / 4800.0))),
          turnaround_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(o.turnaroundMs)))
    {
        stateFile_ = o.stateFile.empty() ? defaultStateFile() : o.stateFile;
        ownStateFolder_ = o.stateFile.empty();
    }

    int run();

private:
    // Real seconds since t0_ times the speed: at speed 10, 2 s of waiting are 20 s for the oven.
    // The steady clock keeps this free of changes to the wall clock.
    double simNow(Clock::time_point t) const
    {
        return std::chrono::duration<double>(t - t0_).count() * opt_.speed;
    }
    bool openLine();
    void unplug(Clock::time_point now);
    void onBytes(const char* data, std::size_t n, Clock::time_point t);
    void onCommand(const std::string& text, Clock::time_point t);
    void startOfCommand();
    void flushLog();
    void dropOutput();
    void onStationClosed();
    bool pump(Clock::time_point now, bool& wantWrite, Clock::time_point& wake);
    std::string floodBytes() const;
    void onControl(const std::string& line);

    Options opt_;
    std::mt19937 rng_;
    Unit unit_;
    Clock::duration byteTime_, turnaround_;
    Clock::time_point t0_ = Clock::now();
    std::string stateFile_;
    bool ownStateFolder_ = false; // the default's folder, made at the first store
    Pty pty_;
    simsupport::ControlFifo control_;
    bool unplugged_ = false;
    // For both times, max() means that nothing is planned.
    Clock::time_point replugAt_ = Clock::time_point::max();
    Clock::time_point unplugDue_ = Clock::time_point::max();
    // Until then the master is left out of the poll; the initial value is long past, so polling
    // starts at once.
    Clock::time_point masterQuietUntil_{};

    std::deque<Outgoing> out_;
    // Counts the replies queued, not the commands: commands without a query, and queries met with
    // silence, don't count. unplugAfter is compared with it.
    long replies_ = 0;
    bool flooded_ = false;

    // Bytes since the last "&" and its tail; empty means that the next byte opens a command.
    std::string command_;
    Clock::time_point commandFirst_{};

    std::FILE* log_ = nullptr;
    // True from a command's "&" until its log line is written; meanwhile logBytes_, logFirst_,
    // logLast_ and logStamp_ describe that command.
    bool tailOpen_ = false;
    std::string logBytes_;
    Clock::time_point logFirst_{}, logLast_{};
    std::string logStamp_;
};

bool Simulator::openLine()
{
    std::string error;
    if (!pty_.open(error)) {
        std::fprintf(stderr, "kx350-sim: cannot open a pseudo-terminal: %s\n", error.c_str());
        return false;
    }
    // A line that can't be linked is closed again, so failure leaves no half-open terminal and
    // run() may simply call this again.
    if (!opt_.link.empty() && !pty_.link(opt_.link, error)) {
        std::fprintf(stderr, "kx350-sim: cannot link the line: %s\n", error.c_str());
        pty_.close();
        return false;
    }
    std::printf("%s\n", pty_.device().c_str());
    // The device path goes to standard output and the messages to standard error. When output is a
    // pipe it is buffered, so without the flush a waiting parent would not see the path. It is
    // printed again after each replug.
    std::fflush(stdout);
    if (!opt_.link.empty())
        std::fprintf(stderr, "kx350-sim: line %s linked at %s\n", pty_.device().c_str(), opt_.link.c_str());
    return true;
}

void Simulator::unplug(Clock::time_point now)
{
    std::fprintf(stderr, "kx350-sim: unplugged in the middle of reply %ld\n", replies_);
    flushLog();
    pty_.close();
    floodOver(out_);
    out_.clear();
    // Half a command from before the unplugging must not join the first bytes that come after the
    // replug.
    command_.clear();
    unplugged_ = true;
    // A negative delay leaves replugAt_ at max(), so the line stays unplugged.
    if (opt_.replugAfterMs >= 0)
        replugAt_ = now + std::chrono::milliseconds(opt_.replugAfterMs);
}

void Simulator::flushLog()
{
    if (!tailOpen_)
        return;
    // Cleared even without a log file, as onBytes() also uses it to tell a command's tail from the
    // next command.
    tailOpen_ = false;
    if (!log_)
        return;
    // Time from the command's first byte to its last, tail included. The count after it is of raw
    // bytes, before escaping lengthens them.
    const double spanMs = std::chrono::duration<double, std::milli>(logLast_ - logFirst_).count();
    std::fprintf(log_, "%s +%sms %zu \"%s\"\n", logStamp_.c_str(), fixed(spanMs, 1).c_str(), logBytes_.size(),
                 escapeBytes(logBytes_).c_str());
    std::fflush(log_);
}

void Simulator::dropOutput()
{
    // A plug about to be pulled is pulled whatever the station does meanwhile.
    if (unplugDue_ != Clock::time_point::max()) {
        // The earliest possible time makes the next pump() pull the plug at once. out_ must be
        // kept, because pump() gets to the unplugging through the reply at its front.
        unplugDue_ = Clock::time_point::min();
        return;
    }
    floodOver(out_);
    out_.clear();
    pty_.dropUnread();
}

void Simulator::onStationClosed()
{
    flushLog();
    dropOutput();
    pty_.afterStationClosed();
}

void Simulator::startOfCommand()
{
    // A new command opens a new exchange: whatever is left of an earlier reply
    // belongs to an exchange the station has ended.
    dropOutput();
}

// Takes the bytes in whatever pieces they arrive. With "AB&", CR LF, "C": A opens a command and
// drops older output, "&" hands "AB" to onCommand(), CR LF joins its log line, and C writes that
// line and opens the next command. A separator outside a tail is kept as part of the command.
void Simulator::onBytes(const char* data, std::size_t n, Clock::time_point t)
{
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (tailOpen_) {
            // The blank or CR LF a sender puts behind "&" belongs to that command. A
            // station under load may send them a good while after the "&"; the station
            // closing its port ends the command's log line at once.
            if (isSeparator(c) && t - logLast_ <= tailWindow) {
                logBytes_ += char(c);
                // Each separator restarts the window, so it runs from the last byte and not from
                // the "&".
                logLast_ = t;
                continue;
            }
            flushLog();
        }
        if (command_.empty()) {
            commandFirst_ = t;
            // Taken here because the log line shows when the command began, though it is written
            // after its end.
            logStamp_ = wallClockStamp();
            startOfCommand();
        }
        command_ += char(c);
        if (c == '&') {
            logBytes_ = command_;
            logFirst_ = commandFirst_;
            logLast_ = t;
            tailOpen_ = true;
            std::string text = std::move(command_);
            // A moved-from string may hold anything; the explicit clear makes the empty() test
            // above reliable.
            command_.clear();
            text.pop_back();
            onCommand(text, t);
        } else if (command_.size() > 65536) {
            // Not a command any more: keep the log readable and start afresh.
            logBytes_ = command_.substr(0, 200) + "...";
            logFirst_ = commandFirst_;
            logLast_ = t;
            // flushLog() writes only while a tail is open, so it is opened just for the call
            // below.
            tailOpen_ = true;
            flushLog();
            command_.clear();
        }
    }
}

void Simulator::onControl(const std::string& line)
{
    std::string error;
    const std::optional<Control> c = parseControl(line, error);
    if (!c) {
        std::fprintf(stderr, "kx350-sim: control: %s\n", error.c_str());
        return;
    }
    switch (c->kind) {
    case Control::silent: opt_.silent = c->on; break;
    case Control::garbage: opt_.garbage = c->value; break;
    case Control::flood:
        opt_.flood = true;
        // A flood happens once per request; clearing this lets a later control line ask for
        // another.
        flooded_ = false;
        break;
    case Control::unplug:
        // Aims at the next reply: after 4 replies this is 5, which onCommand() meets when it
        // counts that reply.
        opt_.unplugAfter = replies_ + 1;
        opt_.replugAfterMs = long(c->value);
        break;
    }
    std::fprintf(stderr, "kx350-sim: control: %s\n", line.c_str());
}

std::string Simulator::floodBytes() const
{
    // The pattern is 28 characters long without its final zero, so 10000 bytes are 357 whole
    // rounds and "FLOO". It holds no CR, so a reader waiting for the end of a line doesn't find
    // one.
    static const char pattern[] = "FLOOD 0123456789 ABCDEFGHIJ ";
    std::string s;
    s.reserve(10000);
    while (s.size() < 10000)
        s += pattern[s.size() % (sizeof pattern - 1)];
    return s;
}

void Simulator::onCommand(const std::string& text, Clock::time_point t)
{
    auto answer = unit_.command(text, simNow(t));
    // Asked straight after the command, so the stored text includes what it changed. This comes
    // before the test for silence: a silent unit still obeys and saves.
    if (unit_.takeSaveRequest()) {
        std::error_code ec;
        if (ownStateFolder_)
            std::filesystem::create_directories(std::filesystem::path(stateFile_).parent_path(), ec);
        if (!writeFileWhole(stateFile_, unit_.stateText()))
            std::fprintf(stderr, "kx350-sim: cannot store the parameters in %s: %s\n", stateFile_.c_str(),
                         std::strerror(errno));
    }
    if (!answer.query || opt_.silent)
        return;
    ++replies_;
    Outgoing r;
    if (opt_.flood && !flooded_) {
        r.bytes = floodBytes();
        r.flood = true;
        flooded_ = true;
    } else {
        r.bytes = std::move(answer.reply);
    }
    // Each byte is replaced on its own with this probability; the length stays the same, and a
    // draw may happen to give the old byte. A flood is garbled too.
    if (opt_.garbage > 0) {
        std::uniform_real_distribution<double> p(0.0, 1.0);
        std::uniform_int_distribution<int> byte(0, 255);
        for (auto& c : r.bytes)
            if (p(rng_) < opt_.garbage)
                c = char(byte(rng_));
    }
    r.start = t + turnaround_;
    // Replies don't overlap on the line: after one of 48 bytes the next starts 100 ms later at the
    // earliest. As a new command empties the queue, an older reply is still here only while a plug
    // is waiting to be pulled.
    if (!out_.empty() && opt_.pacing) {
        const auto& last = out_.back();
        const auto end = last.start + byteTime_ * long(last.bytes.size());
        if (end > r.start)
            r.start = end;
    }
    // Half the reply, rounded down, gets out: 15 bytes of 31.
    if (opt_.unplugAfter == replies_)
        r.unplugAt = r.bytes.size() / 2;
    out_.push_back(std::move(r));
}

// Writes what is due; returns false when the line was unplugged.
bool Simulator::pump(Clock::time_point now, bool& wantWrite, Clock::time_point& wake)
{
    wantWrite = false;
    while (!out_.empty()) {
        auto& r = out_.front();
        std::size_t due = 0;
        if (now >= r.start) {
            due = r.bytes.size();
            if (opt_.pacing) {
                // The first byte is due at `start` itself, hence the + 1: 5 ms after it, 5 / 2.08
                // gives 2, so 3 bytes are due. A late call catches up by writing several at once.
                const auto k = std::size_t((now - r.start) / byteTime_) + 1;
                due = std::min(due, k);
            }
        }
        const std::size_t limit = std::min(due, r.unplugAt);
        if (r.sent < limit) {
            const ssize_t n = ::write(pty_.master(), r.bytes.data() + r.sent, limit - r.sent);
            if (n > 0) {
                r.sent += std::size_t(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                // The line is gone from under us: nothing can be delivered.
                out_.clear();
                return true;
            } else {
                // The terminal takes no more for now; run() then also polls for POLLOUT and calls
                // again when there is room.
                wantWrite = true;
                return true;
            }
        }
        if (r.sent >= r.unplugAt) {
            // The bytes already on the wire still arrive: pull the plug a moment later.
            if (unplugDue_ == Clock::time_point::max())
                unplugDue_ = now + 50ms;
            if (now >= unplugDue_) {
                unplugDue_ = Clock::time_point::max();
                unplug(now);
                return false;
            }
            wake = std::min(wake, unplugDue_);
            return true;
        }
        if (r.sent == r.bytes.size()) {
            if (r.flood)
                std::fprintf(stderr, "kx350-sim: flood over after %zu bytes\n", r.sent);
            // The loop goes on with the next reply, which may be due already. An empty reply
            // passes through here at once, without waiting for its start.
            out_.pop_front();
            continue;
        }
        if (r.sent < limit) {
            wantWrite = true;
            return true;
        }
        // The moment the next byte falls due: with 3 sent, 3 × 2.08 = 6.25 ms after the start.
        // Before the start `sent` is 0, which gives the start itself.
        const auto next = r.start + byteTime_ * long(opt_.pacing ? r.sent : 0);
        wake = std::min(wake, next);
        return true;
    }
    return true;
}

int Simulator::run()
{
    std::string state;
    // A state file that can't be read, as on a first run, is passed over silently and the unit
    // keeps its defaults. Loading comes before the line opens, so the first command already meets
    // the stored parameters.
    if (readFile(stateFile_, state) && !unit_.loadState(state))
        std::fprintf(stderr, "kx350-sim: parts of %s were not understood and were skipped\n", stateFile_.c_str());
    if (!opt_.logFile.empty()) {
        log_ = std::fopen(opt_.logFile.c_str(), "a");
        if (!log_) {
            std::fprintf(stderr, "kx350-sim: cannot open the log %s: %s\n", opt_.logFile.c_str(), std::strerror(errno));
            return 1;
        }
    }
    if (!opt_.controlFifo.empty()) {
        std::string error;
        if (!control_.open(opt_.controlFifo, error)) {
            std::fprintf(stderr, "kx350-sim: cannot open the control FIFO %s\n", error.c_str());
            return 1;
        }
    }
    if (!openLine())
        return 1;

    char buf[4096];
    for (;;) {
        auto now = Clock::now();
        unit_.advanceTo(simNow(now));

        if (unplugged_ && now >= replugAt_) {
            // Cleared first, so a successful replug leaves nothing planned; a failed one is tried
            // again every second.
            replugAt_ = Clock::time_point::max();
            if (openLine())
                unplugged_ = false;
            else
                replugAt_ = now + 1s;
        }

        // The longest sleep. It bounds how far the oven lags behind and how late a vanished parent
        // is noticed; the steps below only bring it forward.
        Clock::time_point wake = now + 100ms;
        bool wantWrite = false;
        if (!unplugged_)
            pump(now, wantWrite, wake);
        if (tailOpen_) {
            // The test is strict, as is its counterpart in onBytes(); the extra 1 ms below makes
            // sure the window is really over on waking, instead of looping at its very edge.
            if (now - logLast_ > tailWindow)
                flushLog();
            else
                wake = std::min(wake, logLast_ + tailWindow + 1ms);
        }
        wake = std::min(wake, replugAt_);

        // Room for the most there can be: stop, control, master and watch. The stop descriptor is
        // always at index 0; the others keep -1 when left out, so their index must be tested
        // before use.
        pollfd fds[4];
        nfds_t count = 0;
        fds[count++] = {simsupport::stopDescriptor(), POLLIN, 0};
        int masterIndex = -1, watchIndex = -1, controlIndex = -1;
        if (control_.descriptor() >= 0) {
            controlIndex = int(count);
            fds[count++] = {control_.descriptor(), POLLIN, 0};
        }
        if (!unplugged_) {
            if (now >= masterQuietUntil_) {
                masterIndex = int(count);
                fds[count++] = {pty_.master(), short(POLLIN | (wantWrite ? POLLOUT : 0)), 0};
            } else {
                wake = std::min(wake, masterQuietUntil_);
            }
            if (pty_.watch() >= 0) {
                watchIndex = int(count);
                fds[count++] = {pty_.watch(), POLLIN, 0};
            }
        }
        // `wake` may already have passed, and a negative timeout would be refused.
        const auto waitFor = std::max(Clock::duration::zero(), wake - now);
        timespec ts{};
        ts.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(waitFor).count();
        ts.tv_nsec = long(std::chrono::duration_cast<std::chrono::nanoseconds>(waitFor).count() % 1000000000L);
        // ppoll takes nanoseconds; poll's whole milliseconds would be coarse against 2.08 ms a
        // byte.
        const int ready = ::ppoll(fds, count, &ts, nullptr);
        // A signal is no error: revents were set to 0 above, so the rest of the pass finds nothing
        // to do.
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "kx350-sim: poll: %s\n", std::strerror(errno));
            break;
        }
        if ((fds[0].revents & POLLIN) || simsupport::parentGone())
            break;
        // Read again after the wait, so that bytes are stamped with their arrival and not with the
        // time the sleep began.
        now = Clock::now();
        if (controlIndex >= 0 && (fds[controlIndex].revents & POLLIN))
            for (const std::string& line : control_.takeLines())
                onControl(line);
        // Closes first: a close queued before the next exchange's command must not
        // drop that command's reply.
        const bool closed = watchIndex >= 0 && (fds[watchIndex].revents & POLLIN) && pty_.takeCloses() > 0;
        // With something to read as well, the close is dealt with beside the read below, where the
        // order of the two can be settled.
        if (closed && !(masterIndex >= 0 && fds[masterIndex].revents))
            onStationClosed();
        if (masterIndex >= 0 && fds[masterIndex].revents) {
            const ssize_t n = ::read(pty_.master(), buf, sizeof buf);
            if (n > 0 && closed) {
                // The close was seen before the last bytes were read: a CR LF behind the
                // "&" was sent before the close and belongs to that command. A blank may
                // as well open the next exchange's command (" S_X 350 & "), so it does not.
                std::size_t tail = 0;
                // With a tail open and CR LF, "AB&" read, `tail` is 2: CR LF completes the old log
                // line, the close drops the old output, and "AB&" starts afresh, so its reply
                // survives.
                while (tailOpen_ && tail < std::size_t(n) && (buf[tail] == '\r' || buf[tail] == '\n'))
                    ++tail;
                onBytes(buf, tail, now);
                onStationClosed();
                onBytes(buf + tail, std::size_t(n) - tail, now);
            } else if (n > 0) {
                onBytes(buf, std::size_t(n), now);
            } else if (closed) {
                onStationClosed();
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                    // nothing this time
                } else if (fds[masterIndex].revents & (POLLHUP | POLLERR) || n <= 0) {
                    // A hang-up is reported by every poll, asked for or not, so the master has to
                    // be left out for a while; the closes are still watched.
                    masterQuietUntil_ = now + 10ms;
                }
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                // nothing this time
            } else if (fds[masterIndex].revents & (POLLHUP | POLLERR) || n <= 0) {
                // No one holds the device side (should not happen while we keep it
                // open): do not spin on the hang-up, look again a little later.
                masterQuietUntil_ = now + 10ms;
            }
        }
    }
    // A command whose tail window is still open has not been logged yet.
    flushLog();
    pty_.close();
    if (log_)
        std::fclose(log_);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    int exitCode = 0;
    if (!parseOptions(argc, argv, options, exitCode))
        return exitCode;

    // Comes before the simulator exists, as run() polls the stop descriptor from its first pass.
    if (!simsupport::endWithStopSignalOrParent("kx350-sim"))
        return 1;

    Simulator sim(options);
    return sim.run();
}
