/*
 * Drives HandleModuleLine with sample module lines and checks what reaches the editor, the record
 * file, the grid cells, the log and the message list. Each feed() call hands over the fixture's
 * parser data, counter and writer together with the fake window's current switches and clock, then
 * unpacks the returned result into that window. Parser data, counter and clock carry over from one
 * feed to the next, so the order and number of feeds matter: a module's first line only registers
 * it, and its values appear from the second line on. Files go to a temporary directory named after
 * the running test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "SampleLines.h"
#include "sensors/HandleModuleLine.h"
#include "text/Cp1250.h"
#include "text/DateTime.h"

namespace fs = std::filesystem;

namespace {

// The main window as the handler sees it: switches to set, and everything it is told
// to show, shown as the window shows it.
struct FakeWindow {
    int n = 1;
    // The tests call toFile CheckBox1 and everyRecord CheckBox4. touched decides whether a
    // successful write also asks for a refresh of the file list.
    bool toFile = true, everyRecord = false, echo = false, touched = false;
    std::string fileName = "PlikPomiarow";
    std::string directory;
    double clock = text::toDateTime({2026, 3, 7, 14, 5, 9});

    std::vector<std::string> editor, log, messages;
    std::map<std::pair<int, int>, std::string> cells;
    int refreshes = 0;
    records::RecordWriter writer;

    // The values are matched to the members of ModuleLineSettings by position. toFile, everyRecord
    // and echo are neighbouring bools, so swapping two of them would still compile and quietly
    // test the wrong switch.
    ModuleLineSettings settings() const { return {n, toFile, everyRecord, echo, fileName, directory, touched}; }
    // Returns the time before advancing it, so the first line is stamped 14:05:09 and the second
    // 14:05:10. After a feed, clock minus one second is therefore the time that line was given.
    double now()
    {
        const double t = clock;
        clock += 1.0 / 86400; // one second per line keeps the records apart
        return t;
    }
    void show(const ModuleLineResult& r, const std::string& line)
    {
        messages.insert(messages.end(), r.messages.begin(), r.messages.end());
        refreshes += r.refreshFileList ? 1 : 0;
        editor.insert(editor.end(), r.editorLines.begin(), r.editorLines.end());
        // A later value for the same column and row replaces the earlier one, while cells absent
        // from the result keep their text, as in a real grid.
        for (const ChannelCell& cell : r.cells)
            cells[{cell.column, cell.row}] = cell.text;
        if (r.echo)
            log.push_back(line);
    }
};

std::string readFile(const fs::path& p)
{
    // Binary mode keeps the "\r\n" line ends as they are stored; text mode on Windows would turn
    // them into "\n" and the comparisons would fail.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ModuleLine : public testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path()
              / ("kelvario-wsd-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Removes what an interrupted earlier run may have left, since an old record file would
        // change the contents the tests compare.
        fs::remove_all(dir);
        fs::create_directories(dir);
        window.directory = dir.string();
    }
    void TearDown() override { fs::remove_all(dir); }

    void feed(const std::string& line)
    {
        window.show(HandleModuleLine(data, counter, line, window.settings(), window.now(), window.writer), line);
    }

    fs::path dir;
    FakeWindow window;
    TWS72 data;
    int counter = 0;
};

TEST_F(ModuleLine, RecordLineIsNameTimeAndChannelList)
{
    feed(samples::line2);
    // a module's first line ends right after the time
    EXPECT_EQ(window.editor.back(), "WS72L4N7608 2026-03-07 14:05:09");
    feed(samples::line2);
    EXPECT_EQ(window.editor.back(), "WS72L4N7608 2026-03-07 14:05:10 L1 -29.89 L2 -30.57 L3 -30.61 L4 -30.30");
}

TEST(ModuleRecordFile, NameGetsWsdUnlessItContainsIt)
{
    struct Case {
        const char* typed;
        const char* file;
    };
    // The search for ".wsd" is case-sensitive and looks anywhere in the name: "x.wsd.bak" stays as
    // typed, while "DANE.WSD" still gets the suffix. An empty name becomes just ".wsd".
    for (const Case& c : {Case{"PlikPomiarow", "PlikPomiarow.wsd"}, Case{"a.wsd", "a.wsd"},
                          Case{"x.wsd.bak", "x.wsd.bak"}, Case{"DANE.WSD", "DANE.WSD.wsd"},
                          Case{"pomiary.dan", "pomiary.dan.wsd"}, Case{"", ".wsd"}})
        EXPECT_EQ(wsdFileName(c.typed), c.file) << c.typed;
}

TEST_F(ModuleLine, EveryThirdLineGoesToFileAndEditorWhenCheckBox4IsOff)
{
    window.n = 3;
    std::vector<std::string> records;
    for (int i = 0; i < 9; ++i) {
        feed(samples::line1);
        // Rebuilds the record of the line just fed from the parser data, which still holds that
        // line, and the time it was stamped with. It must run before the next feed changes both.
        records.push_back(moduleRecordLine(data, window.clock - 1.0 / 86400));
    }
    // With n = 3 the counter reaches its limit on the 3rd, 6th and 9th line, which are indexes 2,
    // 5 and 8. It restarts at 0 each time, so it is 0 again after nine lines.
    const std::vector<std::string> due = {records[2], records[5], records[8]};
    EXPECT_EQ(window.editor, due);
    EXPECT_EQ(readFile(dir / "PlikPomiarow.wsd"), due[0] + "\r\n" + due[1] + "\r\n" + due[2] + "\r\n");
    EXPECT_EQ(counter, 0);
}

TEST_F(ModuleLine, WithCheckBox4OnTheEditorGetsEveryRecordAndTheFileEveryThird)
{
    window.n = 3;
    window.everyRecord = true;
    std::vector<std::string> records;
    for (int i = 0; i < 9; ++i) {
        feed(samples::line1);
        records.push_back(moduleRecordLine(data, window.clock - 1.0 / 86400));
    }
    // The editor shows all nine records here, but the file keeps to the n = 3 rhythm, so the
    // switch affects only the editor.
    EXPECT_EQ(window.editor, records);
    EXPECT_EQ(readFile(dir / "PlikPomiarow.wsd"),
              records[2] + "\r\n" + records[5] + "\r\n" + records[8] + "\r\n");
}

TEST_F(ModuleLine, WithNOneEveryLineIsRecordedOnce)
{
    feed(samples::line1);
    feed(samples::line1);
    ASSERT_EQ(window.editor.size(), 2u);
    EXPECT_EQ(readFile(dir / "PlikPomiarow.wsd"), window.editor[0] + "\r\n" + window.editor[1] + "\r\n");
}

TEST_F(ModuleLine, WithCheckBox1OffNothingIsWrittenButTheCounterRuns)
{
    window.toFile = false;
    window.n = 3;
    feed(samples::line1);
    feed(samples::line1);
    // The counter goes 1, 2, 0 just as it does when writing is on. The editor gets the third
    // record even though no file is created and no message is given.
    EXPECT_EQ(counter, 2);
    feed(samples::line1);
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(window.editor.size(), 1u);
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_TRUE(window.messages.empty());
}

TEST_F(ModuleLine, AWriteReportsTheNameAsTypedAndRefreshesTheListOnlyOnceTouched)
{
    const fs::path before = fs::current_path();
    feed(samples::line1);
    // The message repeats the name without the added ".wsd", although the file on disk carries it.
    EXPECT_EQ(window.messages, std::vector<std::string>{"Zapisano do pliku: PlikPomiarow"});
    EXPECT_EQ(window.refreshes, 0);
    window.touched = true;
    feed(samples::line1);
    EXPECT_EQ(window.refreshes, 1);
    EXPECT_EQ(fs::current_path(), before); // the process's directory is not moved
}

TEST_F(ModuleLine, AFileThatCannotBeOpenedIsReportedAndTheEditorStillGetsTheRecord)
{
    struct Case {
        const char* what;
        fs::path directory;
        std::string name;
        fs::path file;
        const char* cause;
    };
    // "taken.wsd" already contains ".wsd", so the name is used unchanged and meets this directory.
    // "nie/ma" does get the suffix, but its parent folder does not exist.
    fs::create_directory(dir / "taken.wsd"); // a directory where the file should be
    for (const Case& c : {Case{"name of a directory", dir, "taken.wsd", dir / "taken.wsd", "błąd systemu"},
                          Case{"name through a missing folder", dir, "nie/ma", dir / "nie/ma.wsd", "brak folderu"}}) {
        SCOPED_TRACE(c.what);
        window.directory = c.directory.string();
        window.fileName = c.name;
        window.messages.clear();
        window.editor.clear();
        // A fresh writer drops the line the previous case left waiting. Without it the second case
        // would not start from zero, and its message could not report one waiting line.
        window.writer = records::RecordWriter();
        feed(samples::line1);
        EXPECT_EQ(window.messages, std::vector<std::string>{text::utf8ToCp1250("Błąd zapisu pliku.. ") + c.file.string()
                                                            + ": " + text::utf8ToCp1250(c.cause)
                                                            + text::utf8ToCp1250(". Czeka linii: 1.")});
        EXPECT_EQ(window.writer.waiting(), 1u);
        EXPECT_EQ(window.editor.size(), 1u);
        EXPECT_EQ(window.refreshes, 0);
    }
}

TEST_F(ModuleLine, AMissingMeasurementDirectoryLeavesTheRecordInTheCurrentDirectory)
{
    const fs::path before = fs::current_path();
    fs::create_directory(dir / "cwd");
    // The record is expected in the current directory, so the test moves into a folder of its own
    // that TearDown removes. It moves back before the checks, because Windows does not delete a
    // directory that is some process's current one.
    fs::current_path(dir / "cwd");
    // A missing measurement directory falls back to the current one and is not created. A missing
    // folder inside the typed name is different: that write fails and the record waits.
    window.directory = (dir / "no-such").string();
    feed(samples::line1);
    fs::current_path(before);
    // Where the record went is named once, when the directory is first missed.
    EXPECT_EQ(window.messages, (std::vector<std::string>{"Zapisano do pliku: PlikPomiarow",
                                                         text::utf8ToCp1250("Brak folderu pomiarów, zapis do pliku: ")
                                                             + (dir / "cwd" / "PlikPomiarow.wsd").string()}));
    EXPECT_TRUE(fs::exists(dir / "cwd" / "PlikPomiarow.wsd"));
    EXPECT_FALSE(fs::exists(dir / "no-such"));
}

TEST_F(ModuleLine, AWindows1250NameBecomesThePlatformsFileName)
{
    // The byte B3 is the letter ł in Windows-1250. The file must appear under that letter, not
    // under whatever the raw byte means to the file system.
    window.fileName = "pomiar\xB3"; // "pomiarł"
    feed(samples::line1);
    EXPECT_TRUE(fs::exists(dir / fs::path(u8"pomiarł.wsd")));
}

TEST_F(ModuleLine, ChannelsGoToTheirGridCellsAndKeepTheLatestValuePerLabel)
{
    feed(samples::line1); // registration: no values yet
    EXPECT_TRUE(window.cells.empty());
    feed(samples::line1);
    // Keys are column, then row. L1 and L2 land in row 1, while L7 and L10 open row 2 at columns 0
    // and 3.
    const std::map<std::pair<int, int>, std::string> afterLine1 = {
        {{0, 1}, "-2.34"}, {{1, 1}, "-12.5"}, {{0, 2}, "-9.21"}, {{3, 2}, "0.000"}};
    EXPECT_EQ(window.cells, afterLine1);

    feed(samples::line3);
    feed(samples::line3);
    EXPECT_EQ(window.cells.at({0, 1}), "-2.34"); // L1 from the other module stays
    EXPECT_EQ(window.cells.at({0, 2}), "-29.89");
    EXPECT_EQ(window.cells.at({3, 2}), "-30.30");
}

TEST_F(ModuleLine, EchoesTheModuleLineItWasCalledFor)
{
    feed(samples::line1);
    EXPECT_TRUE(window.log.empty());
    window.echo = true;
    // This is the first line from its module, so echoing does not depend on the module being
    // registered already.
    feed(samples::line2);
    EXPECT_EQ(window.log, std::vector<std::string>{samples::line2});
    EXPECT_EQ(data.nazwaSystemu, "WS72L4N7608");
}

TEST(ModuleRecordFile, ChannelCellsFollowTheGridTable)
{
    // Six channels fill a row, columns count from 0 and rows from 1: L7 is the first of the second
    // row, giving column 0, row 2. L12 is the last channel with a cell. Starting at -1 shows that
    // the function really sets both outputs.
    int column = -1, row = -1;
    EXPECT_TRUE(channelCell("L1", column, row));
    EXPECT_EQ(std::make_pair(column, row), std::make_pair(0, 1));
    EXPECT_TRUE(channelCell("L6", column, row));
    EXPECT_EQ(std::make_pair(column, row), std::make_pair(5, 1));
    EXPECT_TRUE(channelCell("L7", column, row));
    EXPECT_EQ(std::make_pair(column, row), std::make_pair(0, 2));
    EXPECT_TRUE(channelCell("L12", column, row));
    EXPECT_EQ(std::make_pair(column, row), std::make_pair(5, 2));
    EXPECT_FALSE(channelCell("L13", column, row));
    EXPECT_FALSE(channelCell("", column, row));
}

} // namespace
