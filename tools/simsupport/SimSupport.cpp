#include "SimSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

} // namespace simsupport
