// A simulator whose starter dies without stopping it (a crashed test, SIGKILL) ends by
// itself, so no simulator outlives the test that needed it: the unit on its
// pseudo-terminal and the sensor page on loopback alike.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// Alive and not yet a zombie waiting for init to reap it.
bool running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (stat) {
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
    }
    return ::kill(pid, 0) == 0;
}

template <typename Cond>
bool waitFor(Cond cond, milliseconds timeout)
{
    const auto until = steady_clock::now() + timeout;
    while (!cond()) {
        if (steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Whether something accepts a connection on 127.0.0.1 at the port of `address`
// ("http://127.0.0.1:PORT/...").
bool listening(const std::string& address)
{
    const auto colon = address.rfind(':');
    if (colon == std::string::npos)
        return false;
    const int port = std::atoi(address.c_str() + colon + 1);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = port > 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// A simulator, how to start it in a folder, and whether what it held (the link, the
// port) is given back, judged by the first line it prints.
struct Simulator {
    const char* name;
    const char* program;
    std::function<std::vector<std::string>(const std::string& dir)> args;
    std::function<bool(const std::string& dir, const std::string& firstLine)> released;
};

std::ostream& operator<<(std::ostream& out, const Simulator& s)
{
    return out << s.name;
}

const Simulator simulators[] = {
    {"kx350_sim", KX350_SIM,
     [](const std::string& dir) {
         return std::vector<std::string>{"--no-pacing", "--link", dir + "/kx350", "--state", dir + "/state"};
     },
     [](const std::string& dir, const std::string&) { return !fs::is_symlink(dir + "/kx350"); }},
#ifdef NCDT_SIM
    {"ncdt_sim", NCDT_SIM, [](const std::string&) { return std::vector<std::string>{"--port", "0"}; },
     [](const std::string&, const std::string& address) { return !listening(address); }},
#endif
};

class ParentDeath : public ::testing::TestWithParam<Simulator> {};

TEST_P(ParentDeath, SimulatorEndsWhenTheProcessThatStartedItIsKilled)
{
    const Simulator& sim = GetParam();
    std::string dirText = (fs::temp_directory_path() / "sim-parent-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dirText.data()), nullptr);
    const std::string out = dirText + "/stdout", pidFile = dirText + "/pid";

    // The starter: a shell that starts the simulator, writes its pid down and waits.
    const std::string script = R"(out=$1; pid=$2; shift 2; "$@" >"$out" & echo $! >"$pid"; wait)";
    std::vector<std::string> args = {"sh", "-c", script, "sh", out, pidFile, sim.program};
    for (const auto& a : sim.args(dirText))
        args.push_back(a);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t starter = -1;
    ASSERT_EQ(::posix_spawn(&starter, "/bin/sh", nullptr, nullptr, argv.data(), environ), 0);

    // Up once it has printed its first line (the device path, the page's address).
    pid_t pid = -1;
    std::string firstLine;
    const bool up = waitFor([&] {
        std::ifstream pids(pidFile), printed(out);
        const std::string text((std::istreambuf_iterator<char>(printed)), std::istreambuf_iterator<char>());
        firstLine = text.substr(0, text.find('\n'));
        return (pids >> pid) && text.find('\n') != std::string::npos;
    }, 5s);
    const bool holding = up && !sim.released(dirText, firstLine);
    ::kill(starter, SIGKILL);
    ::waitpid(starter, nullptr, 0);
    ASSERT_TRUE(up) << sim.name << " did not come up";
    EXPECT_TRUE(holding) << "up, yet nothing held: " << firstLine;

    const bool ended = waitFor([&] { return !running(pid); }, 5s);
    if (!ended)
        ::kill(pid, SIGKILL);
    EXPECT_TRUE(ended) << sim.name << " outlived its starter";
    // Ended through its stop signal, as after a normal stop: what it held is given back.
    EXPECT_TRUE(waitFor([&] { return sim.released(dirText, firstLine); }, 1s));
    std::error_code ec;
    fs::remove_all(dirText, ec);
}

INSTANTIATE_TEST_SUITE_P(Simulators, ParentDeath, ::testing::ValuesIn(simulators),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
