// The module record file: one series per module and channel, records of several
// modules mixed, a module's first record without channels, damaged records.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ReaderFeed.h"
#include "reader/ModuleRecordReader.h"

using namespace viewer;

namespace {

// Gives the module record reader short texts of records through readAll, which passes the whole
// text in one feed and then finishes it, and checks the PlotData left behind. Groups, times and
// values are compared as exact lists, so their order counts as much as their content. Times are
// seconds built on this constant: 45413 whole days of 86400 seconds, to which a test adds the
// seconds of the day.
constexpr double may1 = 45413.0 * 86400; // 2024-05-01 00:00

std::vector<std::string> names(const PlotData& d)
{
    // Takes the first column of each group, in group order; at(0) throws on a group without
    // columns, so such a group fails the test.
    std::vector<std::string> out;
    for (const Group& g : d.groups)
        out.push_back(g.columns.at(0).name);
    return out;
}

TEST(ModuleRecordReader, TwoModulesGiveASeriesPerModuleAndChannel)
{
    const auto reader = readAll<ModuleRecordReader>(
        "WS72L4N7609 2024-05-01 12:00:00\r\n"
        "WS72L4N7608 2024-05-01 12:00:10\r\n"
        "WS72L4N7609 2024-05-01 12:01:00  L1 -2.34  L2 -12.5  L10 -0.5\r\n"
        "WS72L4N7608 2024-05-01 12:01:10 L1 -29.89 L2 -30.57 L3 -30.61 L4 -30.30\r\n"
        "WS72L4N7609 2024-05-01 12:02:00  L1 -2.30  L2 -12.4  L10 -0.6\r\n");
    const PlotData& d = reader.data();
    EXPECT_EQ(d.timeKind, TimeKind::dated);
    EXPECT_EQ(d.readLines, 5) << "a module's first record, without channels, is a record all the same";
    EXPECT_EQ(d.skippedLines, 0);
    // Modules stand in the order the text first names them, 7609 before 7608, and L10 stays after
    // L2, where a sort by text would put it right after L1.
    EXPECT_EQ(names(d), (std::vector<std::string>{"WS72L4N7609 L1", "WS72L4N7609 L2", "WS72L4N7609 L10",
                                                   "WS72L4N7608 L1", "WS72L4N7608 L2", "WS72L4N7608 L3",
                                                   "WS72L4N7608 L4"}));
    // 12:01:00 is 12 * 3600 + 60 = 43260 seconds into the day; the record of 12:00:00 had no
    // channel and leaves no point.
    EXPECT_EQ(d.groups[0].x, (std::vector<double>{may1 + 43260, may1 + 43320}));
    EXPECT_EQ(d.groups[0].columns[0].y, (std::vector<double>{-2.34, -2.30}));
    EXPECT_EQ(d.groups[3].x, (std::vector<double>{may1 + 43270}));
    EXPECT_EQ(d.groups[3].columns[0].y, (std::vector<double>{-29.89})) << "L1 of one module is not L1 of the other";
    EXPECT_EQ(d.groups[6].columns[0].y, (std::vector<double>{-30.30}));
}

TEST(ModuleRecordReader, DamagedRecordsAreSkippedAndCounted)
{
    const auto reader = readAll<ModuleRecordReader>(
        "WS72L4N7609 2024-05-01 12:01:00  L1 -2.34\r\n"
        "WS72L4N7609 2024-05-01 12:01:00  L1\r\n"            // a tag without its value
        "WS72L4N7609 2024-05-01 12:01:00  L1 abc\r\n"        // no number
        "WS72L4N7609 2024-13-01 12:01:00  L1 -2.34\r\n"      // no date
        "WS72L4N7609 12:01:00  L1 -2.34\r\n"                 // no date at all
        "WS72L4N7609 2024-05-01  L1 -2.34\r\n"               // no time
        "WS72L4N7609 2024-05-01 12:01:00L1 -2.34\r\n"
        "WS72L4N7609\r\n"
        "\r\n"
        "WS72L4N7609 2024-05-01 12:02:00  L1 -2.30\n");
    const PlotData& d = reader.data();
    // The seven damaged lines count as skipped and the two good ones as read; the empty line is in
    // neither count, so ten lines give nine.
    EXPECT_EQ(d.skippedLines, 7);
    EXPECT_EQ(d.readLines, 2);
    ASSERT_EQ(d.groups.size(), 1u);
    EXPECT_EQ(d.groups[0].columns[0].y, (std::vector<double>{-2.34, -2.30}));
}

TEST(ModuleRecordReader, ANonFiniteValueIsAGap)
{
    const auto reader = readAll<ModuleRecordReader>("M 2024-05-01 12:01:00 L1 INF L2 1.5\r\n");
    const PlotData& d = reader.data();
    ASSERT_EQ(d.groups.size(), 2u);
    // Tested with isnan because NaN compares unequal even to itself; the point stays in its
    // series, and L2 of the same record is unharmed.
    EXPECT_TRUE(std::isnan(d.groups[0].columns[0].y[0]));
    EXPECT_EQ(d.groups[1].columns[0].y[0], 1.5);
}

} // namespace
