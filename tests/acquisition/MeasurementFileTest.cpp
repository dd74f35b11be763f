// The measurement file: header, every N-th line, appending, and what happens when the
// file or its directory is not there or cannot be written.
#include <gtest/gtest.h>

#include "acquisition/MeasurementFile.h"
#include "acquisition/MeasurementLog.h"
#include "text/Cp1250.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

using namespace measurement;
namespace fs = std::filesystem;

namespace {

// Expected texts are typed in UTF-8, but the code under test makes Windows-1250 bytes, so those
// with Polish letters have to pass through here before they are compared. Plain ASCII is the same
// in both.
std::string cp(const char* utf8)
{
    return text::utf8ToCp1250(utf8);
}

std::string contents(const fs::path& file)
{
    // Binary, so that CR LF is compared as the two bytes it is on Windows too. A file that cannot
    // be opened reads as an empty string.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class MeasurementFile : public testing::Test {
protected:
    void SetUp() override
    {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("meas-file-" + std::to_string(rd()));
        fs::create_directories(dir);
        settings.directory = dir.string();
        settings.fileName = "pomiary.dan";
    }
    void TearDown() override
    {
        std::error_code ec;
        // Owner rights come back first, since remove_all could fail in a directory that lost them.
        // With ec given, a file system error does not throw from the teardown.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    FileLogResult log(const std::string& line) { return logToFile(line, sources, settings, countdown, writer); }
    fs::path file() const { return dir / "pomiary.dan"; }

    fs::path dir;
    FileLogSettings settings;
    Sources sources{true, true, true};
    // Zero makes the next measurement due, and a due one sets it to everyNth. logToFile changes it
    // in place, so the log() calls of one test carry on a single count.
    int countdown = 0;
    records::RecordWriter writer;
};

} // namespace

TEST_F(MeasurementFile, HeaderNamesTheColumnsOfTheSwitchesOn)
{
    // From left to right the switches stand for T1 to T4, Tx and the distance; the time column
    // needs none of them.
    EXPECT_EQ(fileHeader({true, true, true}), cp("CzasProc.  T1     Tstr   T3     T4    Tx Odległość"));
    EXPECT_EQ(fileHeader({false, false, true}), cp("CzasProc. Odległość"));
    EXPECT_EQ(fileHeader({true, false, false}), "CzasProc.  T1     Tstr   T3     T4");
    EXPECT_EQ(fileHeader({false, false, false}), "CzasProc.");
}

TEST_F(MeasurementFile, FirstThenEveryNthMeasurementIsWritten)
{
    settings.everyNth = 3;
    std::string expected = fileHeader(sources) + "\r\n";
    for (int i = 1; i <= 8; ++i) {
        const std::string line = "line " + std::to_string(i);
        const FileLogResult r = log(line);
        const bool due = i == 1 || i == 4 || i == 7;
        EXPECT_EQ(r.due, due) << i;
        if (due) {
            EXPECT_TRUE(r.report.lineWritten) << i;
            EXPECT_EQ(!r.report.created.empty(), i == 1) << i;
            expected += line + "\r\n";
        }
    }
    EXPECT_EQ(contents(file()), expected);
}

TEST_F(MeasurementFile, TheLogCountsEveryNthAcrossItsCalls)
{
    settings.everyNth = 2;
    // The log holds the count here, not the fixture's countdown. If it started afresh at each
    // call, all four lines would be written.
    measurement::Log log;
    for (const char* line : {"1", "2", "3", "4"})
        log.toFile(line, sources, settings, writer);
    EXPECT_EQ(contents(file()), fileHeader(sources) + "\r\n1\r\n3\r\n");
}

TEST_F(MeasurementFile, SwitchedOffTheCountStandsStill)
{
    settings.everyNth = 2;
    log("a"); // written, count 2
    settings.writeToFile = false;
    EXPECT_FALSE(log("b").due);
    // Had "b" been counted, the countdown would stand at 1 and "c" would be written. From 2 it
    // goes to 1 on "c" and to 0 on "d", which is due.
    EXPECT_EQ(countdown, 2);
    settings.writeToFile = true;
    EXPECT_FALSE(log("c").due);
    EXPECT_TRUE(log("d").due);
    EXPECT_EQ(contents(file()), fileHeader(sources) + "\r\na\r\nd\r\n");
}

TEST_F(MeasurementFile, AnExistingFileGetsNoHeader)
{
    // The temporary stream closes at the end of the statement, so the old line is in the file
    // before log() looks at it.
    std::ofstream(file(), std::ios::binary) << "old\r\n";
    const FileLogResult r = log("new");
    EXPECT_TRUE(r.report.lineWritten);
    EXPECT_TRUE(r.report.created.empty());
    EXPECT_EQ(contents(file()), "old\r\nnew\r\n");
}

TEST_F(MeasurementFile, HeaderFollowsTheSwitchesWhenTheFileIsMade)
{
    sources = {false, false, true};
    log("a");
    sources = {true, true, true}; // later lines may differ; the header stays
    log("b");
    EXPECT_EQ(contents(file()), cp("CzasProc. Odległość\r\na\r\nb\r\n"));
}

TEST_F(MeasurementFile, AFileDeletedWhileMeasuringComesBackWithAHeader)
{
    log("a");
    // The header depends on whether the file is there at the write, not on one having been written
    // before.
    fs::remove(file());
    const FileLogResult r = log("b");
    EXPECT_EQ(r.report.created, std::vector<fs::path>{file()});
    EXPECT_EQ(contents(file()), fileHeader(sources) + "\r\nb\r\n");
}

TEST_F(MeasurementFile, AMissingDirectoryWritesToTheCurrentOne)
{
    // These calls work out a path and write nothing. A bare name is relative, which makes it a
    // file in the current directory.
    EXPECT_EQ(records::recordFilePath((dir / "gone").string(), "p.dan"), fs::path("p.dan"));
    EXPECT_EQ(records::recordFilePath("", "p.dan"), fs::path("p.dan"));
    EXPECT_EQ(records::recordFilePath(dir.string(), "p.dan"), dir / "p.dan");
    // Windows-1250 names reach the file system as the characters they are.
    EXPECT_EQ(records::recordFilePath(dir.string(), cp("pomiar ł.dan")), dir / fs::path(u8"pomiar ł.dan"));
}

TEST_F(MeasurementFile, AFileThatCannotBeWrittenIsReportedAndTheCountRestarts)
{
    const struct {
        const char* why;
        std::function<void()> arrange;
        std::string message; // empty: "Błąd zapisu pliku.. <file>: <cause>. Czeka linii: 1."
        // True where the line stays queued in the writer. Without a file name there is no file to
        // wait for, so that line is not kept.
        bool waits;
    } cases[] = {
        {"empty name", [&] { settings.fileName = ""; }, cp("Błąd otwarcia pliku.. "), false},
        {"a directory of that name", [&] { fs::create_directory(file()); }, "", true},
    };
    for (const auto& c : cases) {
        // arrange() has to follow SetUp(), which sets the file name again and picks the new
        // directory that file() points into.
        TearDown();
        SetUp();
        writer = records::RecordWriter();
        settings.everyNth = 5;
        // The case before leaves the count at 5, and "kept" would then not be due.
        countdown = 0;
        c.arrange();
        const FileLogResult r = log("kept");
        EXPECT_TRUE(r.due) << c.why;
        EXPECT_FALSE(r.report.lineWritten) << c.why;
        const std::string expected = !c.message.empty() ? c.message
            : cp("Błąd zapisu pliku.. ") + file().string() + cp(": błąd systemu. Czeka linii: 1.");
        EXPECT_EQ(r.messages, std::vector<std::string>{expected}) << c.why;
        EXPECT_EQ(writer.waiting(), c.waits ? 1u : 0u) << c.why;
        // A failed line uses up its turn like a written one: the next is due five measurements
        // later.
        EXPECT_EQ(countdown, 5) << c.why;
    }
}
