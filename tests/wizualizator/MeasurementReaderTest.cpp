// The measurement file as the station writes it: each time stamp format, elapsed
// times past 24 h, layouts changing while the file grows, gaps and damaged lines,
// any line end, bytes arriving in pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ReaderFeed.h"
#include "reader/FileKind.h"
#include "reader/MeasurementReader.h"
#include "text/Cp1250.h"

using namespace viewer;

namespace {

// In Windows-1250, as the reader expects the bytes of a file; this source is UTF-8.
const std::string header = text::utf8ToCp1250("CzasProc.  T1     Tstr   T3     T4    Tx Odległość");

// Column names keep the file's encoding, so they are turned into UTF-8 before they are compared
// with literals of this source.
std::vector<std::string> names(const Group& g)
{
    std::vector<std::string> out;
    for (const Column& c : g.columns)
        out.push_back(text::cp1250ToUtf8(c.name));
    return out;
}

// The seven formats of the station's time stamp (and the one used when none is
// chosen), each ending as the station ends it.
struct StampCase {
    // Only names the case in failure messages; the reader is not told the format and has to find
    // it from the line.
    const char* format;
    const char* line;
    TimeKind kind;
    // Expected time in seconds: from midnight for a clock stamp, from 1899-12-30 for a dated one.
    double x;
};

class StampFormats : public ::testing::TestWithParam<StampCase> {};

TEST_P(StampFormats, TimeAndValuesAreRead)
{
    const StampCase& c = GetParam();
    const auto reader = readAll<MeasurementReader>(std::string(c.line) + "\r\n");
    const PlotData& d = reader.data();
    // ASSERT rather than EXPECT, because the checks below index into the first group and must not
    // run without it.
    ASSERT_EQ(d.skippedLines, 0) << c.format;
    ASSERT_EQ(d.groups.size(), 1u) << c.format;
    EXPECT_EQ(d.timeKind, c.kind) << c.format;
    ASSERT_EQ(d.groups[0].x.size(), 1u);
    EXPECT_DOUBLE_EQ(d.groups[0].x[0], c.x) << c.format;
    EXPECT_DOUBLE_EQ(d.groups[0].columns[0].y[0], 22.4) << c.format;
    EXPECT_DOUBLE_EQ(d.groups[0].columns[1].y[0], 23.1) << c.format;
}

// 2024-05-01 is day 45413 after 1899-12-30.
constexpr double may1 = 45413.0 * 86400;

// 12:30:05 is 12 * 3600 + 30 * 60 + 5 = 45005. The "System" line has one blank after its stamp
// where the others have three, and both must be accepted. Elapsed times look just like clock times
// and are read as such: 01:05 gives 3900.
INSTANTIATE_TEST_SUITE_P(
    Station, StampFormats,
    ::testing::Values(StampCase{"System", "12:30:04 22.4  23.1", TimeKind::clock, 45004},
                      StampCase{"hh:mm", "12:30   22.4  23.1", TimeKind::clock, 45000},
                      StampCase{"hh:mm:ss", "12:30:05   22.4  23.1", TimeKind::clock, 45005},
                      StampCase{"yyyy-mm-dd hh:mm", "2024-05-01 12:30   22.4  23.1", TimeKind::dated, may1 + 45000},
                      StampCase{"yyyy-mm-dd hh:mm:ss", "2024-05-01 12:30:05   22.4  23.1", TimeKind::dated,
                                may1 + 45005},
                      StampCase{"Start hh:mm", "01:05   22.4  23.1", TimeKind::clock, 3900},
                      StampCase{"Start hh:mm:ss", "00:00:07   22.4  23.1", TimeKind::clock, 7}));

TEST(MeasurementReader, ElapsedTimeGoesOnPast24Hours)
{
    // "Start hh:mm:ss" over two days: the stamp wraps at 24 h twice.
    const auto reader = readAll<MeasurementReader>("23:59:00   1\r\n"
                                                   "00:00:30   2\r\n"
                                                   "12:00:00   3\r\n"
                                                   "23:59:59   4\r\n"
                                                   "00:00:01   5\r\n");
    const Group& g = reader.data().groups.at(0);
    // Each wrap adds 86400 to the lines after it: 00:00:30 becomes 86430 and 12:00:00 becomes
    // 129600. After the second wrap 00:00:01 is 2 * 86400 + 1 = 172801.
    EXPECT_EQ(g.x, (std::vector<double>{86340, 86430, 129600, 172799, 172801}));
    EXPECT_TRUE(g.sorted);
}

TEST(MeasurementReader, ClockSetBackAnHourIsNoNewDay)
{
    // The time falls by 3590 s. Taken as a midnight, that would move all later lines a day ahead;
    // so a small step back stays in the same day and the group is marked as unsorted instead.
    const auto reader = readAll<MeasurementReader>("03:00:00   1\r\n02:00:10   2\r\n");
    const Group& g = reader.data().groups.at(0);
    EXPECT_EQ(g.x, (std::vector<double>{10800, 7210}));
    EXPECT_FALSE(g.sorted);
}

TEST(MeasurementReader, ClockTimesInADatedFileTakeTheDayBefore)
{
    const auto reader = readAll<MeasurementReader>("2024-05-01 23:59:00   1\r\n00:00:30   2\r\n");
    // The second line has no date of its own: it takes 1 May from the line before, and the fall
    // from 23:59:00 to 00:00:30 carries it into the next day, at 86400 + 30 s after the start of 1
    // May.
    EXPECT_EQ(reader.data().groups.at(0).x, (std::vector<double>{may1 + 86340, may1 + 86430}));
}

TEST(MeasurementReader, HeaderNamesTheColumnsAndDistanceErrorIsAGap)
{
    // The second line holds "00" twice, once as a unit value and once as the distance, to show
    // that the column's role decides what it means.
    const auto reader = readAll<MeasurementReader>(header + "\r\n"
                                                            "12:30:05   22.4  23.1  21.0  20.5    300.0  12.345\r\n"
                                                            "12:30:10   22.5  23.2  00  20.6    300.0  00\r\n");
    const PlotData& d = reader.data();
    ASSERT_EQ(d.groups.size(), 1u);
    const Group& g = d.groups[0];
    EXPECT_EQ(names(g), (std::vector<std::string>{"T1", "Tstr", "T3", "T4", "Tx", "Odległość"}));
    EXPECT_EQ(g.columns[4].role, Role::setPoint);
    EXPECT_EQ(g.columns[5].role, Role::distance);
    EXPECT_DOUBLE_EQ(g.columns[5].y[0], 12.345);
    EXPECT_TRUE(std::isnan(g.columns[5].y[1])) << "\"  00\" is the sensor's error, not a distance of 0";
    EXPECT_EQ(g.columns[2].y[1], 0.0) << "a unit value of 00 is a value";
    // The header counts as a line read, next to the two measurements.
    EXPECT_EQ(d.readLines, 3);
}

TEST(MeasurementReader, ALayoutChangeStartsAGroupAndReturningResumesTheFirst)
{
    // The set point switched off for two lines, then on again.
    const auto reader = readAll<MeasurementReader>(header + "\r\n"
                                                            "12:00:00   20.0  21.0  22.0  23.0    300.0  12.000\r\n"
                                                            "12:00:10   20.1  21.1  22.1  23.1  12.001\r\n"
                                                            "12:00:20   20.2  21.2  22.2  23.2  12.002\r\n"
                                                            "12:00:30   20.3  21.3  22.3  23.3    300.0  12.003\r\n");
    const PlotData& d = reader.data();
    ASSERT_EQ(d.groups.size(), 2u);
    // The second layout lacks the set point, so its distance is column 4 instead of 5. The names
    // get a number so that both groups can stand in one legend or table.
    EXPECT_EQ(names(d.groups[1]), (std::vector<std::string>{"T1 (2)", "Tstr (2)", "T3 (2)", "T4 (2)", "Odległość (2)"}));
    EXPECT_EQ(d.groups[1].columns[4].role, Role::distance);
    EXPECT_EQ(d.groups[1].x, (std::vector<double>{43210, 43220}));
    // 12:00:30 comes back to the first group, whose readings are then 20 s apart from the others
    // in the file: 43200 and 43230. The break at index 1 is the reading that came after the
    // change.
    EXPECT_EQ(d.groups[0].x, (std::vector<double>{43200, 43230}));
    EXPECT_EQ(d.groups[0].breaks, (std::vector<std::size_t>{1})) << "no line across the other layout's lines";
    EXPECT_DOUBLE_EQ(d.groups[0].columns[5].y[1], 12.003);
}

// A series stopped and started again into the same file: the line breaks across the
// pause, not at the series' own steps, a late line or minute stamps.
TEST(MeasurementReader, APauseOfMoreThanFiveUsualStepsBreaksTheLine)
{
    // Each expected break is the index of the first reading after the pause. With steps of 10 s
    // the limit is 50 s: the 120 s before reading 4 break the line, while a step of exactly 50 s
    // does not. With minute stamps the repeated times do not count as steps, so 60 s is usual and
    // the jump from 12:04 to 12:30 breaks at reading 7.
    const struct {
        const char* name;
        std::string lines;
        std::vector<std::size_t> breaks;
    } cases[] = {
        {"every 10 s, a 2 min pause",
         "12:00:00   1\r\n12:00:10   2\r\n12:00:20   3\r\n12:00:30   4\r\n12:02:30   5\r\n12:02:40   6\r\n", {4}},
        {"a step of five usual steps is no pause",
         "12:00:00   1\r\n12:00:10   2\r\n12:00:20   3\r\n12:00:30   4\r\n12:01:20   5\r\n", {}},
        {"too few steps to tell",
         "12:00:00   1\r\n12:00:10   2\r\n12:05:00   3\r\n", {}},
        {"hh:mm stamps at one a second: the minute steps are the usual ones",
         "12:00   1\r\n12:00   2\r\n12:01   3\r\n12:01   4\r\n12:02   5\r\n12:03   6\r\n12:04   7\r\n12:30   8\r\n",
         {7}},
        {"across midnight",
         "23:59:57   1\r\n23:59:58   2\r\n23:59:59   3\r\n00:00:00   4\r\n00:00:01   5\r\n00:10:00   6\r\n", {5}},
    };
    for (const auto& c : cases) {
        const auto reader = readAll<MeasurementReader>(c.lines);
        // The breaks are looked up in the first group, so a file split into several would make the
        // check below meaningless.
        ASSERT_EQ(reader.data().groups.size(), 1u) << c.name;
        EXPECT_EQ(reader.data().groups[0].breaks, c.breaks) << c.name;
    }
}

// Which columns a line has, from the header and the blanks the station writes.
struct LayoutCase {
    const char* name;
    const char* header; // empty: no header line
    const char* line;
    // Number of unit values expected, without set point and distance.
    int values;
    bool setPoint;
    bool distance;
};

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, ColumnsAreTold)
{
    const LayoutCase& c = GetParam();
    // Without a header line the reader has only the blanks of the data line to go by.
    std::string file = c.header[0] ? text::utf8ToCp1250(c.header) + "\r\n" : "";
    const auto reader = readAll<MeasurementReader>(file + c.line + "\r\n");
    ASSERT_EQ(reader.data().groups.size(), 1u) << c.name;
    const Group& g = reader.data().groups[0];
    int values = 0;
    bool setPoint = false, distance = false;
    // Counts by role and not by position, since the same column number can hold a value, the set
    // point or the distance, depending on what was switched on.
    for (const Column& col : g.columns) {
        values += col.role == Role::value;
        setPoint |= col.role == Role::setPoint;
        distance |= col.role == Role::distance;
    }
    EXPECT_EQ(values, c.values) << c.name;
    EXPECT_EQ(setPoint, c.setPoint) << c.name;
    EXPECT_EQ(distance, c.distance) << c.name;
}

// The blanks tell the columns apart: three follow the stamp, then two stand before each unit value
// after the first and before the distance, and four before the set point. With the unit off the
// gaps add up, so seven blanks lead to a set point and five to a distance. Several headers
// disagree with their line on purpose, as happens when a column is switched on or off during a
// series; there the line decides.
INSTANTIATE_TEST_SUITE_P(
    Station, Layouts,
    ::testing::Values(
        LayoutCase{"all, as the header says", "CzasProc.  T1     Tstr   T3     T4    Tx Odległość",
                   "12:30:05   22.4  23.1  21.0  20.5    300.0  12.345", 4, true, true},
        LayoutCase{"two unit values, all on", "CzasProc.  T1     Tstr   T3     T4    Tx Odległość",
                   "12:30:05   22.4  23.1    300.0  12.345", 2, true, true},
        LayoutCase{"set point switched off", "CzasProc.  T1     Tstr   T3     T4    Tx Odległość",
                   "12:30:05   22.4  23.1  21.0  20.5  12.345", 4, false, true},
        LayoutCase{"set point switched on", "CzasProc.  T1     Tstr   T3     T4 Odległość",
                   "12:30:05   22.4  23.1  21.0  20.5    300.0  12.345", 4, true, true},
        LayoutCase{"distance switched on, sensor in error", "CzasProc.  T1     Tstr   T3     T4",
                   "12:30:05   22.4  23.1  21.0  20.5  00", 4, false, true},
        LayoutCase{"unit switched off", "CzasProc.  T1     Tstr   T3     T4    Tx Odległość",
                   "12:30:05       300.0  12.345", 0, true, true},
        LayoutCase{"distance alone", "CzasProc. Odległość", "12:30:05     12.345", 0, false, true},
        LayoutCase{"unit's clock", "CzasProc.  T1     Tstr   T3     T4    Tx", "12:30:04 22.4  23.1  21.0  20.5    300.0",
                   4, true, false},
        LayoutCase{"no header, two values", "", "12:30:05   22.4  23.1", 2, false, false},
        LayoutCase{"no header, set point alone", "", "12:30:05       300.0", 0, true, false}));

TEST(MeasurementReader, DamagedLinesAreSkippedAndCounted)
{
    const auto reader = readAll<MeasurementReader>(header + "\r\n"
                                                            "12:30:05   22.4  23.1  21.0  20.5    300.0  12.345\r\n"
                                                            "garbage\r\n"
                                                            "25:00:00   22.4  23.1  21.0  20.5    300.0  12.345\r\n"
                                                            "12:61   22.4\r\n"
                                                            "12:30:06   22.4  23.1x  21.0  20.5    300.0  12.345\r\n"
                                                            "12:30:07   22.4  23.112:30:08   22.5  23.2\r\n"
                                                            "2024-02-30 12:00   1\r\n"
                                                            "12:30:0922.4\r\n"
                                                            "\r\n"
                                                            "   \r\n"
                                                            "12:30:10   22.5  23.2  21.1  20.6    300.0  12.346\r\n");
    const PlotData& d = reader.data();
    // In order: no stamp at all, hour 25, minute 61, a letter after a number, two lines run
    // together, 30 February, and a stamp joined to its value. A line with one bad value is dropped
    // whole, so its good values are not kept either.
    EXPECT_EQ(d.skippedLines, 7);
    EXPECT_EQ(d.readLines, 3) << "the header and two lines; empty lines are neither";
    ASSERT_EQ(d.groups.size(), 1u);
    // The skipped lines leave no trace in the times: 12:30:05 and 12:30:10 stand next to each
    // other in one group.
    EXPECT_EQ(d.groups[0].x, (std::vector<double>{45005, 45010}));
}

TEST(MeasurementReader, AnOverlongLineIsSkippedWholeEvenInPieces)
{
    MeasurementReader reader;
    // Ends in the middle of a line, which the next two pieces make 20000 digits longer.
    reader.feed("12:00:00   1\r\n12:00:01   ");
    const std::string junk(10000, '7');
    reader.feed(junk);
    reader.feed(junk);
    reader.feed("\r\n12:00:02   3\r\n");
    // One line is one skip, however many pieces it came in. The reader must drop the rest up to
    // the line end and then take up the next line as usual.
    EXPECT_EQ(reader.data().skippedLines, 1);
    EXPECT_EQ(reader.data().groups.at(0).x, (std::vector<double>{43200, 43202}));
}

TEST(MeasurementReader, AnyLineEndAndAnyPiecesGiveTheSameData)
{
    // Chosen to cover a gap, by the distance of 00, and a change of layout, by the last line
    // without a set point; hence two groups below, and four lines with the header.
    const std::string lines[] = {header, "12:30:05   22.4  23.1  21.0  20.5    300.0  12.345",
                                 "12:30:06   22.5  23.2  21.1  20.6    300.0  00",
                                 "12:30:07   22.6  23.3  21.2  20.7  12.347"};
    for (const char* end : {"\r\n", "\n", "\r"}) {
        std::string file;
        for (const auto& l : lines)
            file += l + end;
        // The file read in one go is the reference for the reading in pieces.
        const auto whole = readAll<MeasurementReader>(file);
        ASSERT_EQ(whole.data().readLines, 4) << "line end " << int(end[0]);
        ASSERT_EQ(whole.data().groups.size(), 2u);
        // Byte by byte, as a growing file may be read.
        MeasurementReader pieces;
        // One byte at a time splits every CR LF and every number, so whatever the reader has to
        // remember between two calls is put to use.
        for (char c : file)
            pieces.feed(std::string_view(&c, 1));
        pieces.finish();
        EXPECT_EQ(pieces.data().readLines, 4);
        EXPECT_EQ(pieces.data().skippedLines, 0);
        for (std::size_t g = 0; g < 2; ++g) {
            EXPECT_EQ(pieces.data().groups[g].x, whole.data().groups[g].x);
            for (std::size_t c = 0; c < whole.data().groups[g].columns.size(); ++c)
                for (std::size_t i = 0; i < whole.data().groups[g].x.size(); ++i) {
                    const double a = pieces.data().groups[g].columns[c].y[i];
                    const double b = whole.data().groups[g].columns[c].y[i];
                    // A gap is stored as NaN, which is unequal even to itself, so two gaps have to
                    // be matched separately.
                    EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b)));
                }
        }
    }
}

TEST(MeasurementReader, AnUnfinishedLastLineWaitsForItsEnd)
{
    MeasurementReader reader;
    // The "2" would already pass for a value, but the line has no end yet and may still grow, as
    // it does here to 22.5. Only the first line may be in the data.
    reader.feed("12:30:05   22.4\r\n12:30:06   2");
    EXPECT_EQ(reader.data().groups.at(0).x.size(), 1u);
    EXPECT_TRUE(reader.hasPendingLine());
    reader.feed("2.5\r");
    // The CR alone ends the line; the reader does not wait to see whether an LF follows.
    EXPECT_FALSE(reader.hasPendingLine());
    // The LF belongs to the CR of the piece before and must not count as a line end of its own.
    reader.feed("\n12:30:07   22.6");
    EXPECT_EQ(reader.data().groups.at(0).columns[0].y, (std::vector<double>{22.4, 22.5}));
    // Says that no more bytes will come, so the last line is taken although it has no end.
    reader.finish();
    EXPECT_EQ(reader.data().groups.at(0).columns[0].y, (std::vector<double>{22.4, 22.5, 22.6}));
    EXPECT_EQ(reader.data().skippedLines, 0) << "the LF of a CR LF split between pieces is no empty line";
}

TEST(FileKind, NameAndFirstLineChooseTheReader)
{
    // The ending of the name is enough, in capitals too and with nothing read from the file yet.
    EXPECT_EQ(kindOf("moduly.WSD", ""), FileKind::moduleRecords);
    EXPECT_EQ(kindOf("pomiary.dan", "CzasProc.  T1\r\n"), FileKind::measurement);
    // Without an ending the first line decides: a module's name before the date marks module
    // records.
    EXPECT_EQ(kindOf("pomiary", "WS72L4N7608 2024-05-01 12:01:10 L1 -29.89\r\n"), FileKind::moduleRecords);
    EXPECT_EQ(kindOf("pomiary.txt", "12:30:05   22.4\r\n"), FileKind::measurement);
    // What neither the name nor the first line settles is treated as a measurement file.
    EXPECT_EQ(kindOf("x.bin", "\x01\x02"), FileKind::measurement);
    // Capitals do not matter, and a name without an ending is offered as well. In the last one the
    // dot belongs to the folder, so the file itself has no ending.
    for (const char* name : {"pomiary.dan", "POMIARY.DAN", "a.txt", "pomiary", "m.wsd", "C:\\dir.d\\plik"})
        EXPECT_TRUE(offeredInFolder(name)) << name;
    for (const char* name : {"obraz.png", "kelvprogconfig.cfg", "dane.csv"})
        EXPECT_FALSE(offeredInFolder(name)) << name;
}

} // namespace
