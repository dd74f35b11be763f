/*
 * Plays the far side of a serial line by driving the master end of a pseudo-terminal, with the
 * slave end's path handed out as the port to open. Reads poll the non-blocking master until a
 * deadline and writes push bytes out, both optionally held to the pace of a real line. A script
 * started by run() uses the same object from its own thread, and the mutex guards the log of
 * received bytes it shares with received(). Once the master is closed, its descriptor of -1 ends
 * the read loops and makes writes fail.
 */
#include "PtyPeer.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace ptypeer {

using Clock = std::chrono::steady_clock;

namespace {
void sleepUntil(Clock::time_point t)
{
    std::this_thread::sleep_until(t);
}
} // namespace

std::chrono::nanoseconds PtyPeer::byteTime(int baud)
{
    // Ten bits in nanoseconds, rounded down: 9600 baud gives 1,041,666 ns. A baud of 0 would
    // divide by zero, so callers here test baud > 0 first.
    return std::chrono::nanoseconds(10'000'000'000LL / baud);
}

PtyPeer::PtyPeer()
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    // The slave can be opened only after grantpt and unlockpt have both succeeded.
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0)
        throw std::runtime_error("no pseudo-terminal name");
    devicePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0)
        throw std::runtime_error("cannot open " + devicePath_);
    // Raw both ways: no echo of the peer's replies, every byte as it is.
    termios t{};
    ::tcgetattr(slave_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave_, TCSANOW, &t);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPeer::~PtyPeer()
{
    // The join comes before the closing because a running script still uses the master; a script
    // that never returns holds up the destructor.
    join();
    closeMaster();
    if (slave_ >= 0)
        ::close(slave_);
}

std::string PtyPeer::readUntil(char terminator, int timeoutMs, int baud)
{
    std::string got;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Clock::time_point lineDone{};
    const auto perByte = baud > 0 ? byteTime(baud) : std::chrono::nanoseconds(0);
    while (master_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The rest is cut to whole milliseconds, so less than 1 ms left already counts as timed
        // out.
        if (left.count() <= 0)
            break;
        pollfd p{master_, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 20)));
        if (r <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && errno == EAGAIN)
                continue;
            // poll can keep reporting an end or error that read does not clear; without this pause
            // the loop would spin until the deadline.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        const auto now = Clock::now();
        bool done = false;
        for (ssize_t i = 0; i < n; ++i) {
            // A byte starts when it was read or when the byte before it finished, whichever is
            // later. At 9600 baud, ten bytes read together at t finish at about t + 10.4 ms, and
            // one more read at t + 5 ms finishes at about t + 11.5 ms.
            lineDone = std::max(now, lineDone) + perByte;
            got.push_back(buf[i]);
            if (buf[i] == terminator) {
                done = true;
                // Anything after the terminator belongs to the next read; keep it simple:
                // the station never sends past its "&".
                for (ssize_t k = i + 1; k < n; ++k)
                    got.push_back(buf[k]);
                break;
            }
        }
        {
            std::lock_guard lock(mutex_);
            received_.append(buf, static_cast<size_t>(n));
        }
        if (done) {
            // Only a read that met its terminator waits for the line time; a timeout returns at
            // once with what came.
            if (baud > 0)
                sleepUntil(lineDone);
            break;
        }
    }
    return got;
}

std::string PtyPeer::readFor(int ms)
{
    std::string got;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (master_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            got.append(buf, static_cast<size_t>(n));
            std::lock_guard lock(mutex_);
            received_.append(buf, static_cast<size_t>(n));
        } else if (!(n < 0 && errno == EAGAIN)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return got;
}

bool PtyPeer::write(const std::string& bytes, int baud)
{
    if (master_ < 0)
        return false;
    const auto perByte = baud > 0 ? byteTime(baud) : std::chrono::nanoseconds(0);
    const auto start = Clock::now();
    size_t done = 0;
    while (done < bytes.size()) {
        size_t chunk = bytes.size() - done;
        if (baud > 0) {
            // Each byte's time is counted from the start, not from the previous write, so late
            // wake-ups do not add up: at 9600 baud, byte 96 is due about 100 ms after the start.
            sleepUntil(start + perByte * static_cast<long long>(done));
            chunk = 1;
        }
        const ssize_t n = ::write(master_, bytes.data() + done, chunk);
        if (n < 0) {
            if (errno != EAGAIN)
                return false;
            // The terminal's buffer is full: wait up to 20 ms for room, then offer the same bytes
            // again, since done has not moved.
            pollfd p{master_, POLLOUT, 0};
            ::poll(&p, 1, 20);
            continue;
        }
        done += static_cast<size_t>(n);
    }
    // The last byte also takes its time on the line, so ten bytes at 9600 baud return about 10.4
    // ms after the start.
    if (baud > 0)
        sleepUntil(start + perByte * static_cast<long long>(bytes.size()));
    return true;
}

void PtyPeer::closeMaster()
{
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

void PtyPeer::run(std::function<void(PtyPeer&)> script)
{
    // Assigning to a thread that is still joinable would terminate the program, so an earlier
    // script is waited for first.
    join();
    script_ = std::thread([this, s = std::move(script)] { s(*this); });
}

void PtyPeer::join()
{
    if (script_.joinable())
        script_.join();
}

std::string PtyPeer::received() const
{
    // The copy is made under the lock, because a read on the script's thread may be growing the
    // string.
    std::lock_guard lock(mutex_);
    return received_;
}

} // namespace ptypeer
