// The record files when the file system fails, for the measurement file and the module
// records alike (both go through the one record writer), on a fake file layer: a disk
// that fills in the middle of a line, each cause of failure, an undo that fails too, a
// queue over its bound. Whatever happens the file holds whole lines, each line once and
// in its order, and the panel says which file, why and how many lines wait.
#include <gtest/gtest.h>

#include "acquisition/MeasurementFile.h"
#include "sensors/HandleModuleLine.h"
#include "support/FakeFileLayer.h"
#include "text/Cp1250.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using records::Fault;

namespace {

std::string cp(const char* utf8)
{
    return text::utf8ToCp1250(utf8);
}

enum class Kind { measurement, module };

// The module records' settings, as far as the writer goes.
ModuleLineSettings moduleSettings(const std::string& dir)
{
    ModuleLineSettings s;
    s.fileName = "seria";
    s.measurementDirectory = dir;
    return s;
}

class RecordFault : public testing::TestWithParam<Kind> {
protected:
    void SetUp() override { reset(records::RecordWriter::defaultBound); }
    void reset(std::size_t bound)
    {
        writer = std::make_unique<records::RecordWriter>(disk, bound);
    }

    bool measurement() const { return GetParam() == Kind::measurement; }
    fs::path file() const { return dir / (measurement() ? "pomiary.dan" : "seria.wsd"); }
    std::string header() const { return measurement() ? measurement::fileHeader(sources) + "\r\n" : ""; }
    static std::string line(int n) { return "12:00:" + std::to_string(10 + n) + "   20.5  21.5  22.5  23.5"; }
    std::string lines(std::initializer_list<int> ns) const
    {
        std::string s;
        for (int n : ns)
            s += line(n) + "\r\n";
        return s;
    }

    // Line n falls due; the panel's texts of it are kept in `messages`.
    void due(int n)
    {
        if (measurement()) {
            measurement::FileLogSettings settings;
            settings.directory = dir.string();
            settings.fileName = "pomiary.dan";
            const auto r = measurement::logToFile(line(n), sources, settings, countdown, *writer);
            messages = r.messages;
        } else {
            const ModuleRecordResult r = writeModuleRecord(line(n), moduleSettings(dir.string()), *writer);
            // The module records' own success text is not the writer's.
            messages.clear();
            for (const auto& m : r.messages)
                if (!m.starts_with("Zapisano do pliku: "))
                    messages.push_back(m);
        }
    }
    void retry() { messages = records::reportMessages(writer->retry()); }

    std::string failed(const char* cause, int waiting) const
    {
        return cp("Błąd zapisu pliku.. ") + file().string() + ": " + cp(cause) + cp(". Czeka linii: ")
            + std::to_string(waiting) + ".";
    }
    std::string caughtUp(int lines) const
    {
        return cp("Zapisano zaległe linie do pliku: ") + file().string() + " (" + std::to_string(lines) + ").";
    }

    // A real directory, so that the records are placed in it; the files are the fake's.
    fs::path dir = fs::temp_directory_path();
    measurement::Sources sources{true, false, false};
    int countdown = 0;
    FakeFileLayer disk;
    std::unique_ptr<records::RecordWriter> writer;
    std::vector<std::string> messages;
};

} // namespace

TEST_P(RecordFault, ADiskFullInTheMiddleOfALineCutsNothingAndTheLinesWaitInOrder)
{
    due(1);
    disk.room = line(2).size() + 2 + 7; // line 2 fits, line 3 does not
    due(2);
    due(3);
    EXPECT_EQ(disk.text(file()), header() + lines({1, 2}));
    EXPECT_EQ(messages, std::vector<std::string>{failed("brak miejsca na dysku", 1)});
    due(4);
    EXPECT_EQ(messages, std::vector<std::string>{failed("brak miejsca na dysku", 2)});
    EXPECT_EQ(disk.text(file()), header() + lines({1, 2}));
    EXPECT_EQ(*disk.room, 7u); // what was taken in part went out again

    disk.room.reset();
    due(5);
    EXPECT_EQ(disk.text(file()), header() + lines({1, 2, 3, 4, 5}));
    EXPECT_EQ(messages, std::vector<std::string>{caughtUp(2)});
    EXPECT_EQ(writer->waiting(), 0u);
}

TEST_P(RecordFault, EachCauseIsNamedAndTheRetryWritesTheLinesWithoutANewOne)
{
    const struct {
        Fault fault;
        const char* cause;
    } cases[] = {
        {Fault::noRoom, "brak miejsca na dysku"},
        {Fault::noAccess, "brak dostępu"},
        {Fault::folderGone, "brak folderu"},
        {Fault::other, "błąd systemu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        disk.files.clear();
        reset(records::RecordWriter::defaultBound);
        disk.refuse = c.fault;
        due(1);
        due(2);
        EXPECT_EQ(messages, std::vector<std::string>{failed(c.cause, 2)});
        retry();
        EXPECT_EQ(messages, std::vector<std::string>{failed(c.cause, 2)});
        EXPECT_EQ(disk.files.count(file()), 0u);

        // The series has stopped; the retry alone brings them in, the header first.
        disk.refuse = Fault::none;
        retry();
        EXPECT_EQ(messages, std::vector<std::string>{caughtUp(2)});
        EXPECT_EQ(disk.text(file()), header() + lines({1, 2}));
        retry();
        EXPECT_TRUE(messages.empty());
    }
}

TEST_P(RecordFault, ANewFileCutShortIsRemovedSoItsHeaderComesOnce)
{
    disk.room = 5; // the file is made, then the disk is full
    due(1);
    EXPECT_EQ(disk.files.count(file()), 0u);
    EXPECT_EQ(writer->waiting(), 1u);
    disk.room.reset();
    due(2);
    EXPECT_EQ(disk.text(file()), header() + lines({1, 2}));
}

TEST_P(RecordFault, AnUndoThatFailsIsDoneBeforeAnythingElseGoesToTheFile)
{
    due(1);
    disk.room = 9;
    disk.refuseUndo = Fault::noAccess;
    due(2); // 9 bytes of it stay in the file for now
    EXPECT_EQ(disk.text(file()), header() + lines({1}) + line(2).substr(0, 9));
    disk.room.reset();
    due(3); // the cut cannot be undone yet: nothing is appended after it
    EXPECT_EQ(writer->waiting(), 2u);
    EXPECT_EQ(disk.text(file()), header() + lines({1}) + line(2).substr(0, 9));
    disk.refuseUndo = Fault::none;
    retry();
    EXPECT_EQ(disk.text(file()), header() + lines({1, 2, 3}));
}

TEST_P(RecordFault, BeyondTheBoundTheOldestGoAndThePanelSaysSo)
{
    reset(3);
    disk.refuse = Fault::noRoom;
    for (int n = 1; n <= 3; ++n)
        due(n);
    due(4);
    EXPECT_EQ(messages, (std::vector<std::string>{cp("Przepełniona kolejka zapisu.. ") + file().string()
                                                      + cp(": utracono najstarsze linie: 1."),
                                                  failed("brak miejsca na dysku", 3)}));
    due(5);
    EXPECT_EQ(writer->droppedTotal(), 2u);
    disk.refuse = Fault::none;
    retry();
    EXPECT_EQ(disk.text(file()), header() + lines({3, 4, 5}));
}

TEST_P(RecordFault, AKilledStationsCutLastLineIsCutOffBeforeTheNextLine)
{
    // What a station killed between a failed append and its undo leaves behind.
    disk.files[file()] = header() + lines({1}) + line(2).substr(0, 11);
    due(3);
    EXPECT_EQ(disk.text(file()), header() + lines({1, 3}));
    // Only once a run: a file another program writes on is not watched.
    disk.files[file()] += "x";
    due(4);
    EXPECT_EQ(disk.text(file()), header() + lines({1, 3}) + "x" + lines({4}));
}

// The module records' file name is the window's: the measurement file shows this.
class MeasurementRecordFault : public RecordFault {};

TEST_P(MeasurementRecordFault, AFileThatFailsHoldsBackOnlyItsOwnLines)
{
    disk.refuseFile[file()] = Fault::folderGone;
    due(1);
    // Another name: its lines go at once, those of the first file keep waiting.
    measurement::FileLogSettings other;
    other.directory = dir.string();
    other.fileName = "inny.dan";
    for (int n : {2, 3})
        EXPECT_TRUE(measurement::logToFile(line(n), sources, other, countdown, *writer).report.lineWritten);
    EXPECT_EQ(disk.text(dir / "inny.dan"), header() + lines({2, 3}));
    EXPECT_EQ(writer->waitingByFile(), (std::vector<std::pair<fs::path, std::size_t>>{{file(), 1}}));
    disk.refuseFile.clear();
    retry();
    EXPECT_EQ(disk.text(file()), header() + lines({1}));
}

INSTANTIATE_TEST_SUITE_P(BothFiles, RecordFault, testing::Values(Kind::measurement, Kind::module),
                         [](const auto& info) { return info.param == Kind::measurement ? "measurement" : "module"; });
INSTANTIATE_TEST_SUITE_P(MeasurementFile, MeasurementRecordFault, testing::Values(Kind::measurement),
                         [](const auto&) { return "measurement"; });
