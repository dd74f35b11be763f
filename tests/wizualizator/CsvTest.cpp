// The data in view as CSV: what a spreadsheet reads, a row per time.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "ReaderFeed.h"
#include "reader/Csv.h"
#include "reader/MeasurementReader.h"
#include "reader/ModuleRecordReader.h"
#include "text/Cp1250.h"

using namespace viewer;

namespace {

constexpr double all = std::numeric_limits<double>::infinity();

TEST(Csv, MeasurementsWithAGapAndALayoutChange)
{
    const auto reader = readAll<MeasurementReader>(text::utf8ToCp1250(
        "CzasProc.  T1     Tstr   T3     T4    Tx Odległość\r\n"
        "23:59:00   22.4  23.1  21.0  20.5    300.0  00\r\n"
        "00:00:10   22.5  23.2  21.1  20.6  12.345\r\n"));
    const PlotData& d = reader.data();
    // Without the file's date: the time of day and the seconds since the first line.
    EXPECT_EQ(text::cp1250ToUtf8(toCsv(d, allSeries(d), -all, all)),
              "czas,sekundy,T1,Tstr,T3,T4,Tx,Odległość,T1 (2),Tstr (2),T3 (2),T4 (2),Odległość (2)\r\n"
              "23:59:00,0,22.4,23.1,21,20.5,300,,,,,,\r\n"
              "00:00:10,70,,,,,,,22.5,23.2,21.1,20.6,12.345\r\n");
    // Only the series and the times in view.
    EXPECT_EQ(toCsv(d, {{0, 0}, {1, 4}}, 86000, 86400),
              text::utf8ToCp1250("czas,sekundy,T1,Odległość (2)\r\n23:59:00,0,22.4,\r\n"));
}

// A clock file dated by when it was last written (2026-05-02 is day 46144): midnights
// counted back from its last line, which may have been written just before the
// midnight that the file's date lies after.
TEST(Csv, ClockTimesTakeTheirDatesFromTheFile)
{
    const auto reader = readAll<MeasurementReader>("23:59:00   1\r\n00:00:10   2\r\n");
    const PlotData& d = reader.data();
    const struct {
        FileDate written;
        const char* csv;
    } cases[] = {
        {{46144, 15 * 3600}, "czas,T1\r\n2026-05-01T23:59:00,1\r\n2026-05-02T00:00:10,2\r\n"},
        {{46145, 30}, "czas,T1\r\n2026-05-02T23:59:00,1\r\n2026-05-03T00:00:10,2\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toCsv(d, allSeries(d), -all, all, c.written), c.csv);

    // Its last line at 23:59:00, the file closed 30 s after midnight: that line is the day's before.
    const auto lateReader = readAll<MeasurementReader>("23:58:00   1\r\n23:59:00   2\r\n");
    EXPECT_EQ(toCsv(lateReader.data(), allSeries(lateReader.data()), -all, all, FileDate{46144, 30}),
              "czas,T1\r\n2026-05-01T23:58:00,1\r\n2026-05-01T23:59:00,2\r\n");
}

TEST(Csv, ModuleChannelsOfOneRecordShareARow)
{
    const auto reader = readAll<ModuleRecordReader>("A 2024-05-01 12:00:00 L1 1.5 L2 2.5\r\n"
                                                    "B 2024-05-01 12:00:00 L1 7\r\n"
                                                    "A 2024-05-01 12:00:05 L1 1.75 L2 2.25\r\n");
    const PlotData& d = reader.data();
    EXPECT_EQ(toCsv(d, allSeries(d), -all, all), "czas,A L1,A L2,B L1\r\n"
                                                 "2024-05-01T12:00:00,1.5,2.5,7\r\n"
                                                 "2024-05-01T12:00:05,1.75,2.25,\r\n");
}

TEST(Csv, TwoLinesStampedAlikeStayTwoRows)
{
    // "hh:mm" stamps: several measurements in one minute.
    const auto reader = readAll<MeasurementReader>("12:30   1\r\n12:30   2\r\n");
    const PlotData& d = reader.data();
    EXPECT_EQ(toCsv(d, allSeries(d), -all, all), "czas,sekundy,T1\r\n12:30:00,0,1\r\n12:30:00,0,2\r\n");
}

TEST(Csv, ANameWithACommaIsQuoted)
{
    const auto reader = readAll<ModuleRecordReader>("A,\"B 2024-05-01 12:00:00 L1 1\r\n");
    const PlotData& d = reader.data();
    EXPECT_EQ(toCsv(d, allSeries(d), -all, all), "czas,\"A,\"\"B L1\"\r\n2024-05-01T12:00:00,1\r\n");
}

} // namespace
