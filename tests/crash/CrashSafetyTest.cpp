// The real station, killed with SIGKILL again and again: during a measurement series at
// one second against the simulated unit, and in the moment its window closes and
// writes the settings files. After every kill the measurement files hold only whole
// lines and nothing already written is gone; every line the station reported as logged
// is in the file; each settings file is either the version before the run or the one
// that run would have written; and the next start reads one of those two.
//
// The moments are random; KELVARIO_CRASH_SEED repeats a run (the seed is printed).
#include <gtest/gtest.h>

#include "app/ProgramSettings.h"
#include "sim/SimProcess.h"
#include "support/ChildErrors.h"
#include "support/Loopback.h"
#include "text/TextFile.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <poll.h>
#include <random>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

const std::string header = "CzasProc.  T1     Tstr   T3     T4";
// The local clock, three blanks, the unit's four values. The values are missing when
// the unit has not answered a poll of this run yet: a station killed while it wrote a
// command leaves that command's beginning in the unit, which makes the next poll an
// unknown query.
const std::regex measuredShape(R"(\d\d:\d\d:\d\d   -?\d+\.\d  -?\d+\.\d  -?\d+\.\d  -?\d+\.\d)");
const std::regex unansweredShape(R"(\d\d:\d\d:\d\d   )");
const std::string nameA = "Operator A";

using Snapshot = std::map<std::string, std::optional<std::string>>;

std::optional<std::string> contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file in the folder by name.
Snapshot folderContents(const fs::path& dir)
{
    Snapshot files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = contents(entry.path());
    return files;
}

bool measured(const std::string& line)
{
    return std::regex_match(line, measuredShape);
}

bool measurementLine(const std::string& line)
{
    return measured(line) || std::regex_match(line, unansweredShape);
}

// Empty when the bytes are whole CR LF lines; else what is wrong.
std::string wholeLinesFault(const std::string& data)
{
    if (!data.empty() && !data.ends_with("\r\n"))
        return "a cut last line";
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '\r' && data[i + 1] != '\n')
            return "a CR without LF at byte " + std::to_string(i);
        if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r'))
            return "an LF without CR at byte " + std::to_string(i);
    }
    return {};
}

// The driver: the real station window in its own process, its report read through a pipe,
// its standard error appended to a file that the drivers of one test share.
class Driver {
public:
    Driver(const fs::path& startDir, double seconds, const fs::path& errors)
        : errors(errors)
    {
        std::error_code ec;
        errorsFrom = fs::exists(errors, ec) ? fs::file_size(errors, ec) : 0;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        out = fds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        std::vector<std::string> args = {STATION_DRIVER, startDir.string(), std::to_string(seconds)};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid, STATION_DRIVER, &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
    }
    ~Driver()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (out >= 0)
            ::close(out);
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    bool started() const { return pid > 0 && out >= 0; }

    // Reads what has come until a report beginning with `prefix` is there (true), the
    // pipe closes or `until` passes.
    bool readUntil(const std::string& prefix, steady_clock::time_point until)
    {
        for (;;) {
            if (!prefix.empty() && find(prefix))
                return true;
            const auto left = duration_cast<milliseconds>(until - steady_clock::now()).count();
            if (left <= 0 || closed)
                return false;
            pollfd p{out, POLLIN, 0};
            if (::poll(&p, 1, int(left)) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::read(out, buf, sizeof buf);
            if (n <= 0) {
                closed = n == 0 || errno != EINTR;
                continue;
            }
            pending.append(buf, size_t(n));
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                reports.push_back(pending.substr(0, end));
                seenAt.push_back(steady_clock::now());
            }
        }
    }
    // The first report with that prefix, or null.
    const std::string* find(const std::string& prefix) const
    {
        const auto it = std::find_if(reports.begin(), reports.end(),
                                     [&](const std::string& r) { return r.starts_with(prefix); });
        return it == reports.end() ? nullptr : &*it;
    }
    std::optional<steady_clock::time_point> timeOf(const std::string& prefix) const
    {
        for (size_t i = 0; i < reports.size(); ++i)
            if (reports[i].starts_with(prefix))
                return seenAt[i];
        return std::nullopt;
    }
    std::vector<std::string> logged() const
    {
        std::vector<std::string> lines;
        for (const auto& r : reports)
            if (r.starts_with("line "))
                lines.push_back(r.substr(5));
        return lines;
    }
    void kill() { ::kill(pid, SIGKILL); }
    // The wait status once the process has ended; one that has not ended within 30 s
    // is killed and gives -1.
    int wait()
    {
        int status = 0;
        const auto until = steady_clock::now() + 30s;
        while (::waitpid(pid, &status, WNOHANG) != pid) {
            if (steady_clock::now() > until) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                status = -1;
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        pid = -1;
        readUntil({}, steady_clock::now() + 2s); // the rest of the pipe
        return status;
    }

    // The last lines this driver wrote to its standard error, for a failure's message.
    std::string errorTail() const
    {
        const std::string all = contents(errors).value_or("");
        const std::string own = all.size() > errorsFrom ? all.substr(errorsFrom) : std::string();
        const std::string tail = testsupport::lastLines(QByteArray::fromStdString(own));
        return "station_driver's standard error:" + (tail.empty() ? std::string(" (nothing)") : "\n" + tail);
    }

    std::vector<std::string> reports;

private:
    fs::path errors;
    std::uintmax_t errorsFrom = 0;
    pid_t pid = -1;
    int out = -1;
    bool closed = false;
    std::string pending;
    std::vector<steady_clock::time_point> seenAt;
};

std::string joined(const std::vector<std::string>& reports)
{
    std::string s;
    for (const auto& r : reports)
        s += "\n  " + r;
    return s;
}

// The field after "prefix " up to the next tab, or the one after the n-th tab.
std::string field(const std::string& report, size_t n)
{
    size_t from = report.find(' ') + 1;
    for (size_t i = 0; i < n; ++i)
        from = report.find('\t', from) + 1;
    return report.substr(from, report.find('\t', from) - from);
}


const char* const settingsFiles[] = {settings::programFileName, settings::regulationFileName};

// What the runs that were not killed turned each settings version into, and what the
// station said it read from each: the old and the new version of every later run.
struct Versions {
    std::map<std::optional<std::string>, std::optional<std::string>> next;
    std::map<std::optional<std::string>, std::string> readAs;
};

class CrashSafety : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* fixed = std::getenv("KELVARIO_CRASH_SEED");
        seed = fixed ? unsigned(std::strtoul(fixed, nullptr, 10)) : std::random_device{}();
        std::cout << "crash seed " << seed << " (KELVARIO_CRASH_SEED repeats it)" << std::endl;
        RecordProperty("seed", std::to_string(seed));
        random.seed(seed);

        work = fs::current_path();
        startDir = work / "station";
        measurementDir = work / "pomiary";
        fs::create_directories(startDir);
        fs::create_directories(measurementDir);
    }

    // Settings for the series: the unit polled on the simulator's link, the sensor off,
    // every measurement into the file, the editor kept across runs without a bound in
    // reach, the local clock as time stamp.
    void writeFirstSettings(const std::string& link)
    {
        settings::ProgramSettings s;
        settings::applyDefaults(s, startDir.string(), loopbackSensorAddress);
        s.portName = link;
        s.measurementDirectory = measurementDir.string();
        s.pollController = true;
        s.readDistance = false;
        s.everyNth = 1;
        s.rememberEditor = true;
        s.editorLineLimit = 9999;
        s.timeFormat = 2; // hh:mm:ss
        s.userName = nameA;
        s.height = 700;
        ASSERT_TRUE(text::writeLines(startDir / settings::programFileName, settings::composeProgramSettings(s)));
        // A long editor from earlier runs, so that its file takes a while to write.
        std::vector<std::string> editor;
        for (int i = 0; i < 2000; ++i)
            editor.push_back("11:" + std::to_string(10 + i / 60 % 50) + ":" + std::to_string(10 + i % 50)
                             + "   20.0  20.1  20.2  " + std::to_string(i) + ".5");
        ASSERT_TRUE(text::writeLines(startDir / settings::editorFileName, editor));
    }

    std::optional<std::string> setting(const char* name) const { return contents(startDir / name); }
    Snapshot settingsNow() const
    {
        Snapshot now;
        for (const char* name : settingsFiles)
            now[name] = setting(name);
        now[settings::editorFileName] = setting(settings::editorFileName);
        return now;
    }

    // The measurement files: what was there is still there, and only whole lines; the
    // lines this run added are the ones the station reported, and one more at most
    // when it was killed (written, not yet reported). Gives the lines added.
    std::vector<std::string> checkMeasurementFiles(const Snapshot& before, const std::vector<std::string>& logged,
                                                   bool killed)
    {
        const Snapshot after = folderContents(measurementDir);
        for (const auto& [file, old] : before) {
            EXPECT_TRUE(after.count(file) && after.at(file)->starts_with(*old)) << file << ": earlier content lost";
        }
        for (const auto& [file, now] : after)
            EXPECT_EQ(wholeLinesFault(*now), "") << file;
        const auto lines = text::splitLines(after.count("pomiary.dan") ? *after.at("pomiary.dan") : "");
        if (lines.empty()) {
            ADD_FAILURE() << "no measurement file";
            return {};
        }
        EXPECT_EQ(lines.front(), header);
        for (size_t i = 1; i < lines.size(); ++i)
            EXPECT_TRUE(measurementLine(lines[i])) << "line " << i << ": " << lines[i];

        const size_t linesBefore = before.count("pomiary.dan") ? text::splitLines(*before.at("pomiary.dan")).size() : 1;
        const std::vector<std::string> added(lines.begin() + long(std::min(linesBefore, lines.size())), lines.end());
        EXPECT_TRUE(added == logged
                    || (killed && added.size() == logged.size() + 1
                        && std::equal(logged.begin(), logged.end(), added.begin())))
            << added.size() << " lines added, " << logged.size() << " reported";
        return added;
    }

    // Each settings file is its old or its new version, the new one once the window
    // has closed. A run that was not killed teaches the new version.
    void checkSettingsFiles(const Snapshot& before, const Driver& driver, bool killed, bool closed)
    {
        for (const char* file : settingsFiles) {
            SCOPED_TRACE(file);
            Versions& v = versions[file];
            const std::optional<std::string>& old = before.at(file);
            const std::optional<std::string> now = setting(file);
            if (!killed) {
                ASSERT_TRUE(now.has_value());
                if (v.next.count(old))
                    EXPECT_EQ(now, v.next[old]) << "the same settings were written otherwise than before";
                v.next[old] = now;
                const std::string* closing = driver.find("closing ");
                ASSERT_NE(closing, nullptr);
                v.readAs[now] = field(*closing, file == std::string(settings::programFileName) ? 0 : 1);
                continue;
            }
            ASSERT_TRUE(v.next.count(old)) << "no run that was not killed started from this version";
            if (closed)
                EXPECT_EQ(now, v.next[old]) << "closed, but the old file is still there";
            else
                EXPECT_TRUE(now == old || now == v.next[old]) << "neither the old nor the new version:\n"
                                                              << now.value_or("(missing)");
        }
    }

    // The editor's file: the old one, or the editor as it closed: the old lines, then
    // the lines of this run (module records between them).
    void checkEditorFile(const std::optional<std::string>& old, const std::vector<std::string>& added, bool closed)
    {
        const std::optional<std::string> now = setting(settings::editorFileName);
        ASSERT_TRUE(now.has_value());
        if (*now == *old && !closed)
            return;
        ASSERT_EQ(wholeLinesFault(*now), "") << settings::editorFileName;
        const auto oldLines = text::splitLines(*old), nowLines = text::splitLines(*now);
        ASSERT_GE(nowLines.size(), oldLines.size()) << settings::editorFileName << " lost lines";
        EXPECT_TRUE(std::equal(oldLines.begin(), oldLines.end(), nowLines.begin()))
            << "the editor's earlier lines changed";
        std::vector<std::string> measurements;
        std::copy_if(nowLines.begin() + long(oldLines.size()), nowLines.end(), std::back_inserter(measurements),
                     measurementLine);
        // A measurement whose poll was under way at the close may still log its line.
        EXPECT_TRUE(measurements == added
                    || (measurements.size() + 1 == added.size()
                        && std::equal(measurements.begin(), measurements.end(), added.begin())))
            << measurements.size() << " measurement lines in the editor, " << added.size() << " in the file";
    }

    unsigned seed = 0;
    std::mt19937 random;
    fs::path work, startDir, measurementDir;
    std::map<std::string, Versions> versions;
};

TEST_F(CrashSafety, KilledStationLosesNoWrittenLineAndLeavesWholeSettings)
{
    simtest::SimProcess sim({"--speed", "10", "--seed", std::to_string(seed % 100000)});
    ASSERT_TRUE(sim.started());
    writeFirstSettings(sim.link());

    constexpr double seriesSeconds = 2.2;
    // Three runs to learn both versions of every settings file, then the kills, then
    // one run more that must find everything in order.
    constexpr int preparingRuns = 3, killedRuns = 16, runs = preparingRuns + killedRuns + 1;
    std::vector<double> closeMs; // from "closing" to "closed", as seen here
    int inSeries = 0, whileClosing = 0, afterClose = 0, betweenFiles = 0, unanswered = 0, leftovers = 0;

    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run) + ", seed " + std::to_string(seed));
        const bool killed = run >= preparingRuns && run < runs - 1;
        // A third of the kills fall while the window closes and writes the settings.
        const bool atClose = killed && random() % 3 == 0;
        const Snapshot filesBefore = folderContents(measurementDir);
        const Snapshot settingsBefore = settingsNow();

        Driver driver(startDir, seriesSeconds, work / "driver-stderr.txt");
        ASSERT_TRUE(driver.started());
        ASSERT_TRUE(driver.readUntil("series", steady_clock::now() + 60s))
            << "the station did not start its series:" << joined(driver.reports) << "\n" << driver.errorTail();

        // Start-up read the settings files on disk, not a leftover of a killed write.
        const std::string* read = driver.find("read ");
        ASSERT_NE(read, nullptr);
        if (run > 0) {
            for (size_t i = 0; i < std::size(settingsFiles); ++i)
                EXPECT_EQ(field(*read, i), versions[settingsFiles[i]].readAs[settingsBefore.at(settingsFiles[i])])
                    << settingsFiles[i];
        }

        if (atClose) {
            ASSERT_TRUE(driver.readUntil("closing ", steady_clock::now() + 30s))
                << joined(driver.reports) << "\n" << driver.errorTail();
            // Anywhere within the time a close takes, to the microsecond.
            const double windowMs = *std::max_element(closeMs.begin(), closeMs.end());
            const duration<double, std::milli> delay(std::uniform_real_distribution<double>(0, windowMs)(random));
            const auto at = *driver.timeOf("closing ") + duration_cast<steady_clock::duration>(delay);
            while (steady_clock::now() < at) {
            }
            driver.kill();
        } else if (killed) {
            std::uniform_int_distribution<int> afterStartMs(0, int(seriesSeconds * 1000));
            driver.readUntil({}, steady_clock::now() + milliseconds(afterStartMs(random)));
            driver.kill();
        } else {
            ASSERT_TRUE(driver.readUntil("closed", steady_clock::now() + 60s))
                << joined(driver.reports) << "\n" << driver.errorTail();
            const auto took = *driver.timeOf("closed") - *driver.timeOf("closing ");
            closeMs.push_back(duration<double, std::milli>(took).count());
        }
        const int status = driver.wait();
        SCOPED_TRACE("the station reported:" + joined(driver.reports));
        SCOPED_TRACE(driver.errorTail());
        EXPECT_EQ(driver.find("error"), nullptr);
        const bool closed = driver.find("closed") != nullptr;
        const std::vector<std::string> logged = driver.logged();
        if (!killed) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
            EXPECT_GE(logged.size(), 2u) << "the series did not run at one second";
        }
        if (run == runs - 1)
            EXPECT_TRUE(!logged.empty() && measured(logged.back())) << "the unit no longer answers";
        unanswered += int(std::count_if(logged.begin(), logged.end(), [](const auto& l) { return !measured(l); }));

        const std::vector<std::string> added = checkMeasurementFiles(filesBefore, logged, killed);
        checkSettingsFiles(settingsBefore, driver, killed, closed);
        checkEditorFile(settingsBefore.at(settings::editorFileName), added, closed);
        if (HasFailure())
            break;

        if (!killed)
            continue;
        const Snapshot settingsAfter = settingsNow();
        int rewritten = 0;
        for (const auto& [file, old] : settingsBefore)
            rewritten += settingsAfter.at(file) != old;
        betweenFiles += rewritten > 0 && rewritten < int(settingsBefore.size());
        // A write cut before its rename leaves its temporary file; the next start must
        // not take it (checked above), and the next close writes over it.
        for (const auto& [file, bytes] : folderContents(startDir))
            leftovers += !settingsAfter.count(file);
        (closed ? afterClose : driver.find("closing ") ? whileClosing : inSeries) += 1;
    }
    std::cout << "killed " << inSeries << " times in the series, " << whileClosing << " while closing ("
              << betweenFiles << " between two settings files), " << afterClose << " after the close; "
              << leftovers << " temporary files seen after a kill; " << unanswered
              << " polls unanswered; a close took " << *std::min_element(closeMs.begin(), closeMs.end())
              << " to " << *std::max_element(closeMs.begin(), closeMs.end()) << " ms" << std::endl;
    EXPECT_GT(inSeries, 0);
}

// The station killed while measurement lines wait for a full disk: a tmpfs mounted by
// the test (as root; skipped otherwise) holds the measurement folder. The file is left
// 10 bytes short of a full page and the disk filled, so the first line after it goes in
// only in part and must be undone; then lines wait until the kill. The file holds whole
// lines, as it was; a station started after room is made again appends to it whole.
TEST_F(CrashSafety, KilledWhileLinesWaitForAFullDiskTheFileHoldsWholeLines)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "not root: no small disk can be mounted";
    measurementDir = work / "pomiary-small";
    fs::create_directories(measurementDir);
    if (::mount("tmpfs", measurementDir.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "mount: " << std::strerror(errno);
    struct Unmount {
        fs::path dir;
        ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
    } unmount{measurementDir};

    simtest::SimProcess sim({"--speed", "10", "--seed", std::to_string(seed % 100000)});
    ASSERT_TRUE(sim.started());
    writeFirstSettings(sim.link());
    const fs::path file = measurementDir / "pomiary.dan";
    std::string earlier = header + "\r\n";
    while (earlier.size() + 48 <= 4096 - 10)
        earlier += "11:11:11   20.0  20.1  20.2  " + std::string(15, '0') + "\r\n";
    earlier += std::string(4096 - 10 - earlier.size() - 2, '1') + "\r\n";
    ASSERT_TRUE(text::writeLines(file, text::splitLines(earlier)));
    {
        std::ofstream filler(measurementDir / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())))
            filler.flush();
    }
    {
        std::ofstream filler(measurementDir / "filler", std::ios::binary | std::ios::app);
        filler.rdbuf()->pubsetbuf(nullptr, 0);
        while (filler.put('x')) {
        }
    }

    std::string killedErrors;
    {
        Driver driver(startDir, 30, work / "driver-stderr.txt");
        ASSERT_TRUE(driver.started());
        ASSERT_TRUE(driver.readUntil("series", steady_clock::now() + 60s))
            << joined(driver.reports) << "\n" << driver.errorTail();
        // Three measurements logged, none of them in the file: they wait.
        const auto until = steady_clock::now() + 30s;
        while (driver.logged().size() < 3 && steady_clock::now() < until)
            driver.readUntil({}, steady_clock::now() + 200ms);
        ASSERT_GE(driver.logged().size(), 3u) << joined(driver.reports) << "\n" << driver.errorTail();
        driver.kill();
        driver.wait();
        killedErrors = "the killed station: " + driver.errorTail();
    }
    {
        SCOPED_TRACE(killedErrors);
        EXPECT_EQ(contents(file), earlier) << "the file changed while the disk was full";
    }

    fs::remove(measurementDir / "filler");
    Driver driver(startDir, 2.2, work / "driver-stderr.txt");
    ASSERT_TRUE(driver.started());
    ASSERT_TRUE(driver.readUntil("closed", steady_clock::now() + 60s))
        << joined(driver.reports) << "\n" << driver.errorTail();
    driver.wait();
    SCOPED_TRACE(driver.errorTail());
    const std::string now = contents(file).value_or("");
    EXPECT_EQ(wholeLinesFault(now), "");
    ASSERT_TRUE(now.starts_with(earlier));
    EXPECT_EQ(text::splitLines(now.substr(earlier.size())), driver.logged());
}

} // namespace
