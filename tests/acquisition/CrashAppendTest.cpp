// A process writing measurement lines and settings files, killed at random moments:
// the measurement file holds only whole lines, the settings file is always one of its
// complete versions. And a writer whose disk fills and empties again and again, killed
// while lines wait for it or in the middle of undoing a cut append: the file holds
// whole lines, each at most once and in order.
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
#include <optional>
#include <string_view>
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
    records::RecordWriter writer;
    for (long n = first;; ++n) {
        writer.write({measurements}, header, measurementLine(n));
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
        // A loaded machine may start the child late: the kill falls after its first line.
        for (int i = 0; i < 5000 && round == 0 && contents(measurements).empty(); ++i)
            ::usleep(1000);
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

// A disk that takes `room` more bytes of the file, then fails for want of room; the
// bytes are written to the real file, so a cut append is really cut.
class FillingDisk : public records::SystemFiles {
public:
    std::optional<std::size_t> room;
    records::Fault append(const fs::path& file, std::string_view bytes) override
    {
        if (!room || *room >= bytes.size()) {
            if (room)
                *room -= bytes.size();
            return SystemFiles::append(file, bytes);
        }
        const std::size_t fits = *room;
        room = 0;
        if (fits)
            SystemFiles::append(file, bytes.substr(0, fits));
        return records::Fault::noRoom;
    }
};

[[noreturn]] void writeOnAFillingDisk(const fs::path& measurements, long first)
{
    FillingDisk disk;
    records::RecordWriter writer(disk);
    for (long n = first;; ++n) {
        // Five lines on a free disk, five on a disk with room for part of a line, five on a full one.
        switch (n / 5 % 3) {
        case 0: disk.room.reset(); break;
        case 1: if (n % 5 == 0) disk.room = 40; break;
        default: disk.room = 0; break;
        }
        writer.write({measurements}, header, measurementLine(n));
        ::usleep(300);
    }
}

TEST(CrashSafety, KilledWhileLinesWaitTheFileHoldsEachWholeLineOnceInOrder)
{
    const fs::path dir = fs::current_path() / ("crash-waiting-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path measurements = dir / "pomiary.dan";
    const unsigned seed = std::random_device{}();
    std::cout << "seed " << seed << std::endl;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pauseMs(5, 60);
    int cutAtKill = 0;
    long lastN = -1;
    std::size_t linesSeen = 0;
    for (int round = 0; round < 12; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            writeOnAFillingDisk(measurements, round * 1000000L);
        ::usleep(useconds_t(pauseMs(random)) * 1000);
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, nullptr, 0), child);

        std::string data = contents(measurements);
        if (data.empty())
            continue;
        // Killed between a cut append and its undo: the next writer cuts that off first.
        if (!data.ends_with("\r\n")) {
            ++cutAtKill;
            data.erase(data.rfind("\r\n") + 2);
        }
        const auto lines = text::splitLines(data);
        ASSERT_EQ(lines.front(), header);
        EXPECT_EQ(std::count(data.begin(), data.end(), '\r'), long(lines.size())) << "round " << round;
        long previous = -1;
        for (size_t i = 1; i < lines.size(); ++i) {
            const long n = std::stol(lines[i].substr(lines[i].find('\t') + 1));
            ASSERT_EQ(lines[i], measurementLine(n)) << "round " << round << ", line " << i;
            ASSERT_GT(n, previous) << "round " << round << ": line " << i << " twice or out of order";
            previous = n;
        }
        lastN = previous;
        linesSeen = lines.size();
    }
    std::cout << linesSeen << " lines, the last " << lastN << "; " << cutAtKill
              << " kills fell between a cut append and its undo" << std::endl;
    fs::remove_all(dir);
}

} // namespace
