/*
 * Runs the simulator as a child process with its files in one folder, and exchanges bytes with it
 * over the device its link names. The constructor spawns it and waits for the link; stop() ends
 * and reaps it, and the destructor does so if that has not happened yet. Line opens a device raw
 * and non-blocking, so its loops do their own waiting. The free functions open a Line for one
 * command and close it on return, with endsPoll() and endsMultiLine() telling readUntil() when a
 * reply is whole.
 */
#include "SimProcess.h"

#include "support/ChildErrors.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace simtest {

using namespace std::chrono;
using namespace std::chrono_literals;

SimProcess::SimProcess(std::vector<std::string> args, bool pacing, std::string dir, const Launch& launch)
{
    if (dir.empty()) {
        std::error_code ec;
        // mkdtemp replaces the X's in place, so the string holds the real folder name afterwards.
        std::string templ = (std::filesystem::temp_directory_path(ec) / "kx350-sim-test-XXXXXX").string();
        if (ec || !::mkdtemp(templ.data()))
            return;
        dir = templ;
        ownDir_ = true;
    }
    dir_ = dir;
    link_ = dir_ + "/kx350";
    std::vector<std::string> all = {KX350_SIM, "--link", link_, "--log", dir_ + "/log"};
    if (launch.stateInDir)
        all.insert(all.end(), {"--state", dir_ + "/state"});
    if (!pacing)
        all.push_back("--no-pacing");
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings of `all`, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string errors = dir_ + "/stderr";
    // Appending keeps the messages of an earlier run when a restart uses the same folder.
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // This process's environment with the launch's changes.
    std::vector<std::string> env;
    // A variable named in the launch is dropped here whatever its form, and only a "NAME=VALUE"
    // entry is added back below. So "HOME=/x" replaces HOME, while plain "HOME" removes it.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool changed = false;
        for (const auto& c : launch.environment)
            changed = changed || c.substr(0, c.find('=')) == name;
        if (!changed)
            env.push_back(entry);
    }
    for (const auto& c : launch.environment)
        if (c.find('=') != std::string::npos)
            env.push_back(c);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, KX350_SIM, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return;
    // Stored before the wait, so the destructor still stops a process whose link never appears.
    pid_ = pid;
    const auto until = steady_clock::now() + 3s;
    struct stat st{};
    while (steady_clock::now() < until) {
        // lstat looks at the link itself, wherever it points. After 3 s without one, started_
        // stays false.
        if (::lstat(link_.c_str(), &st) == 0) {
            started_ = true;
            return;
        }
        std::this_thread::sleep_for(5ms);
    }
}

SimProcess::~SimProcess()
{
    if (pid_ > 0)
        stop(SIGTERM);
    // The order matters: the process has ended, so its messages are complete, and the folder
    // holding them is removed only afterwards.
    if (!dir_.empty())
        testsupport::showIfFailed("kx350-sim", QByteArray::fromStdString(errorText()));
    if (ownDir_ && !dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

int SimProcess::stop(int signal)
{
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, signal);
    int status = 0;
    const auto until = steady_clock::now() + 3s;
    while (steady_clock::now() < until) {
        // WNOHANG keeps the wait from blocking, so the deadline holds. Clearing pid_ after reaping
        // keeps a later call from signalling a process that has been given the same number.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return status;
        }
        std::this_thread::sleep_for(5ms);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return -1;
}

namespace {

// A file that cannot be opened gives an empty string.
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

std::string SimProcess::logText() const
{
    return fileText(dir_ + "/log");
}

std::string SimProcess::errorText() const
{
    return fileText(dir_ + "/stderr");
}

Line::Line(const std::string& path)
{
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return;
    // Raw mode turns off echo and the translation of CR and LF, which the reply endings depend on.
    termios tio{};
    ::tcgetattr(fd_, &tio);
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B4800);
    ::cfsetospeed(&tio, B4800);
    ::tcsetattr(fd_, TCSANOW, &tio);
}

Line::~Line()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void Line::send(const std::string& bytes)
{
    // Byte by byte with a short pause, as the station writes.
    for (char c : bytes) {
        // Only a full buffer (EAGAIN) is retried; after another error the loop goes on to the next
        // byte.
        while (::write(fd_, &c, 1) != 1 && errno == EAGAIN)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(200us);
    }
}

void Line::sendAtOnce(const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // A write may take only part of the bytes, so the rest follows from where it stopped.
        const ssize_t n = ::write(fd_, bytes.data() + sent, bytes.size() - sent);
        if (n > 0)
            sent += std::size_t(n);
        else if (errno == EAGAIN || errno == EINTR)
            std::this_thread::sleep_for(1ms);
        else
            return;
    }
}

std::string Line::readUntil(const std::function<bool(const std::string&)>& done, milliseconds timeout)
{
    std::string got;
    const auto until = steady_clock::now() + timeout;
    char buf[4096];
    // `done` is asked before each wait, at first with an empty string, so it must accept one.
    // After a hang-up, later calls return at once with nothing.
    while (!hungUp_ && !(done && done(got))) {
        const auto left = duration_cast<milliseconds>(until - steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{fd_, POLLIN, 0};
        // A timeout or an interrupted wait goes back to the deadline check above.
        if (::poll(&p, 1, int(left)) <= 0)
            continue;
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0)
            got.append(buf, std::size_t(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            hungUp_ = true;
    }
    return got;
}

std::string Line::readFor(milliseconds time)
{
    // An empty function never reports completion, so reading goes on until the time is up or the
    // other side hangs up.
    return readUntil({}, time);
}

bool endsMultiLine(const std::string& s)
{
    return s.size() >= 2 && s.compare(s.size() - 2, 2, "\n\r") == 0;
}

bool endsPoll(const std::string& s)
{
    if (s.empty() || s.back() != '\r')
        return false;
    // s ends in CR, so there is at least one line. In " 00:01:30 25.0" the colons stand at 3 and
    // 6, and the stamp with its leading blank fills nine characters. A CR after a line of another
    // shape does not end the reply.
    const auto l = lines(s).back();
    return l.size() >= 9 && l[0] == ' ' && l[3] == ':' && l[6] == ':';
}

std::string exchange(const std::string& link, const std::string& command,
                     const std::function<bool(const std::string&)>& done)
{
    Line line(link);
    if (!line.isOpen())
        return "<cannot open>";
    // On a timeout the caller gets whatever has arrived, possibly nothing.
    line.send(command);
    return line.readUntil(done, 2s);
}

std::string poll(const std::string& link)
{
    return exchange(link, "?DAT  &", endsPoll);
}

std::string query(const std::string& link, const std::string& command)
{
    return exchange(link, command, endsMultiLine);
}

std::string tell(const std::string& link, const std::string& command, milliseconds quiet)
{
    Line line(link);
    if (!line.isOpen())
        return "<cannot open>";
    line.send(command);
    // With `quiet` at 0 the line closes right after the last byte is written.
    return quiet.count() > 0 ? line.readFor(quiet) : std::string();
}

std::vector<std::string> lines(const std::string& s)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    // An unfinished last line is kept, but a final CR adds no empty one: "a\rb" gives "a" and "b",
    // "a\r" only "a". An LF stays in its line.
    if (start < s.size())
        out.push_back(s.substr(start));
    return out;
}

} // namespace simtest
