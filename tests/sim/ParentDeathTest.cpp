// A simulator whose starter dies without stopping it (a crashed test, SIGKILL) ends by
// itself, so no simulator outlives the test that needed it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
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

} // namespace

TEST(Kx350Sim, EndsWhenTheProcessThatStartedItIsKilled)
{
    std::string dirText = (fs::temp_directory_path() / "kx350-sim-parent-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dirText.data()), nullptr);
    const std::string link = dirText + "/kx350", pidFile = dirText + "/pid";

    // The starter: a shell that starts the simulator, writes its pid down and waits.
    const std::string script = R"("$0" --no-pacing --link "$1" --state "$2" & echo $! >"$3"; wait)";
    std::vector<std::string> args = {"sh", "-c", script, KX350_SIM, link, dirText + "/state", pidFile};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t starter = -1;
    ASSERT_EQ(::posix_spawn(&starter, "/bin/sh", nullptr, nullptr, argv.data(), environ), 0);

    pid_t sim = -1;
    const bool up = waitFor([&] {
        std::ifstream in(pidFile);
        return (in >> sim) && fs::is_symlink(link);
    }, 5s);
    ::kill(starter, SIGKILL);
    ::waitpid(starter, nullptr, 0);
    ASSERT_TRUE(up) << "the simulator did not open its line";

    const bool ended = waitFor([&] { return !running(sim); }, 5s);
    if (!ended)
        ::kill(sim, SIGKILL);
    EXPECT_TRUE(ended) << "the simulator outlived its starter";
    // Ended through its stop signal: the link is gone, as after a normal stop.
    EXPECT_TRUE(waitFor([&] { return !fs::is_symlink(link); }, 1s));
    std::error_code ec;
    fs::remove_all(dirText, ec);
}
