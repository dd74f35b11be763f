#include "SimSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace simsupport {

CommandLine::CommandLine(const char* program, int argc, char** argv, int& exitCode)
    : program_(program)
    , argc_(argc)
    , argv_(argv)
    , exitCode_(exitCode)
{
}

bool CommandLine::next()
{
    if (++index_ >= argc_)
        return false;
    argument_ = name_ = argv_[index_];
    value_ = {};
    hasValue_ = false;
    if (const auto eq = name_.find('='); name_.substr(0, 2) == "--" && eq != std::string_view::npos) {
        value_ = name_.substr(eq + 1);
        name_ = name_.substr(0, eq);
        hasValue_ = true;
    }
    return true;
}

bool CommandLine::take(std::string_view& value)
{
    if (!hasValue_) {
        if (index_ + 1 >= argc_)
            return false;
        value_ = argv_[++index_];
        hasValue_ = true;
    }
    value = value_;
    return true;
}

bool CommandLine::fail(const std::string& message)
{
    std::fprintf(stderr, "%s: %s (see --help)\n", program_, message.c_str());
    exitCode_ = 2;
    return false;
}

bool CommandLine::help(const char* usage)
{
    std::fputs(usage, stdout);
    exitCode_ = 0;
    return false;
}

namespace {

int stopPipe[2] = {-1, -1};
pid_t startedBy = 0;

void onStopSignal(int)
{
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(stopPipe[1], &c, 1);
    errno = saved;
}

} // namespace

// The simulator belongs to the test or script that started it: when that process dies
// without stopping it (a crash, a sanitizer abort, SIGKILL), the simulator ends too
// instead of holding its line, port or folder for ever. Linux sends our SIGTERM (the
// clean exit) when the parent dies; the parent is read before that is asked and checked
// after, since it may die in between, and init as the parent at start means it died
// even earlier. (The death signal follows the parent's thread: start a simulator from a
// thread that lives as long as the simulator should.)
bool endWithStopSignalOrParent(const char* program)
{
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "%s: pipe: %s\n", program, std::strerror(errno));
        return false;
    }
    struct sigaction sa{};
    sa.sa_handler = onStopSignal;
    ::sigemptyset(&sa.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(s, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    startedBy = ::getppid();
#ifdef __linux__
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
    if (startedBy == 1 || ::getppid() != startedBy) {
        std::fprintf(stderr, "%s: the process that started it has already ended\n", program);
        return false;
    }
    return true;
}

int stopDescriptor()
{
    return stopPipe[0];
}

bool parentGone()
{
    return ::getppid() != startedBy;
}

ControlFifo::~ControlFifo()
{
    if (read_ >= 0)
        ::close(read_);
    if (write_ >= 0)
        ::close(write_);
}

bool ControlFifo::open(const std::string& path, std::string& error)
{
    if (::mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
        error = path + ": not a FIFO";
        return false;
    }
    read_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Our own writer: without one, the read end reports a hang-up after every writer
    // that has gone, and poll() would spin on it.
    write_ = read_ < 0 ? -1 : ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (read_ < 0 || write_ < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::vector<std::string> ControlFifo::takeLines()
{
    std::vector<std::string> lines;
    if (read_ < 0)
        return lines;
    char buf[1024];
    for (;;) {
        const ssize_t n = ::read(read_, buf, sizeof buf);
        if (n <= 0)
            break;
        pending_.append(buf, size_t(n));
    }
    for (size_t end; (end = pending_.find('\n')) != std::string::npos; pending_.erase(0, end + 1)) {
        std::string line = pending_.substr(0, end);
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            continue;
        line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
        lines.push_back(line);
    }
    // A line without an end that never comes must not grow for ever.
    if (pending_.size() > 4096)
        pending_.clear();
    return lines;
}

} // namespace simsupport
