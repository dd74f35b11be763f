// A process writing measurement lines and settings files, killed at random moments:
// the measurement file holds only whole lines, the settings file is always one of its
// complete versions.
#include <gtest/gtest.h>

#include "acquisition/RecordWriter.h"
#include "text/TextFile.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <iostream>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string header = "CzasProc.\tTemp. 1\tTemp. 2";

std::string measurementLine(long n)
{
    // Long enough that a cut write would show up as a short or broken line.
    return "12:00:" + std::to_string(10 + n % 50) + "\t" + std::to_string(n) + ";" + std::string(180, '7') + "\t21,5";
}

std::vector<std::string> settingsVersion(int v)
{
    return std::vector<std::string>(400, "Edit" + std::to_string(v) + "=" + std::string(60, char('a' + v)));
}

std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

[[noreturn]] void writeUntilKilled(const fs::path& measurements, const fs::path& settingsFile, long first)
{
    for (long n = first;; ++n) {
        records::appendRecord(measurements, header, measurementLine(n));
        text::writeLines(settingsFile, settingsVersion(int(n % 2)));
    }
}

TEST(CrashSafety, KilledWriterLeavesWholeLinesAndWholeSettings)
{
    const fs::path dir = fs::current_path() / ("crash-append-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path measurements = dir / "pomiary.dan";
    const fs::path settingsFile = dir / "ustawienia.ini";
    const std::string settingsA = text::joinLines(settingsVersion(0));
    const std::string settingsB = text::joinLines(settingsVersion(1));

    // KELVARIO_CRASH_SEED repeats a run; the seed in use is printed either way.
    const char* given = std::getenv("KELVARIO_CRASH_SEED");
    const unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
    std::cout << "KELVARIO_CRASH_SEED=" << seed << std::endl;
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pauseMs(5, 80);
    for (int round = 0; round < 8; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            writeUntilKilled(measurements, settingsFile, round * 1000000L);
        ::usleep(useconds_t(pauseMs(random)) * 1000);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        const std::string data = contents(measurements);
        ASSERT_FALSE(data.empty());
        ASSERT_TRUE(data.ends_with("\r\n")) << "round " << round << ": cut last line";
        const auto lines = text::splitLines(data);
        ASSERT_EQ(lines.front(), header);
        for (size_t i = 1; i < lines.size(); ++i) {
            const long n = std::stol(lines[i].substr(lines[i].find('\t') + 1));
            ASSERT_EQ(lines[i], measurementLine(n)) << "round " << round << ", line " << i;
        }
        // No CR without its LF: every line ended whole.
        EXPECT_EQ(std::count(data.begin(), data.end(), '\r'), long(lines.size()));

        if (fs::exists(settingsFile)) {
            const std::string s = contents(settingsFile);
            EXPECT_TRUE(s == settingsA || s == settingsB) << "round " << round << ": partial settings file";
        }
    }
    fs::remove_all(dir);
}

} // namespace
