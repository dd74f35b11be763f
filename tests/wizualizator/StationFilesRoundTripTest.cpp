// The station's writers against the viewer's readers: every measurement line and file
// header the station can write (each time-stamp format, each set of switches) and its
// module record lines read back to the values that went in.
#include <gtest/gtest.h>

#include "acquisition/MeasurementFile.h"
#include "acquisition/MeasurementLine.h"
#include "reader/MeasurementReader.h"
#include "reader/ModuleRecordReader.h"
#include "sensors/HandleModuleLine.h"
#include "sensors/TWS72.h"
#include "text/DateTime.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

// Composes text with the station's own functions, joins it into a file in memory, reads it with
// the viewer's readers and compares the result with the values put in. The first test runs
// composeMeasurement over each combination of time format and switches; the second sends module
// lines through TWS72 and moduleRecordLine. All stamps start from this helper, which gives a time
// on one fixed day as a number of days, so seconds are added as a fraction of 86400.
double at(int h, int m, int s)
{
    text::CivilTime c;
    c.year = 2026, c.month = 12, c.day = 15, c.hour = h, c.minute = m, c.second = s;
    return text::toDateTime(c);
}

template <class Reader>
viewer::PlotData readBack(const std::string& bytes)
{
    // The reader lives only for this call, so the data is returned by value; finish comes after
    // the last byte and before data is read.
    Reader reader;
    reader.feed(bytes);
    reader.finish();
    return reader.data();
}

const viewer::Column* column(const viewer::Group& g, const std::string& name)
{
    // The pointer leads into the caller's group and lasts no longer than it does; a missing name
    // gives null, which the tests assert against before using it.
    for (const viewer::Column& c : g.columns)
        if (c.name == name)
            return &c;
    return nullptr;
}

// One combination to try: a time-stamp format and the set of values written beside the stamp.
struct Case {
    int format;
    measurement::Sources sources;
};

std::string describe(const Case& c)
{
    // Labels a failure inside the loop, for example "format 2 unit distance", as the assertions
    // themselves are the same for every case.
    return "format " + std::to_string(c.format) + (c.sources.pollUnit ? " unit" : "") +
           (c.sources.addSetPoint ? " set-point" : "") + (c.sources.readDistance ? " distance" : "");
}

} // namespace

TEST(StationFilesRoundTrip, EveryMeasurementLayoutReadsBackToItsValues)
{
    const std::vector<double> unitValues = {22.4, 23.1, 24.0, 25.5};
    const double setPoint = 300.0, distance = 12.345;
    // Seconds between two measurements: more than a minute, so minute stamps move too.
    const int step = 61;

    std::vector<Case> cases;
    // Counts through the formats as integers, so it relies on their values being consecutive from
    // systemClock to elapsedHourMinuteSecond; each format gets 2 * 2 * 2 = 8 cases.
    for (int format = measurement::systemClock; format <= measurement::elapsedHourMinuteSecond; ++format)
        for (bool unit : {false, true})
            for (bool addSetPoint : {false, true})
                for (bool readDistance : {false, true})
                    cases.push_back({format, {unit, addSetPoint, readDistance}});

    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c));
        ReplyFields reply;
        // The same four readings appear here as one text, below as separate fields and above as
        // the numbers in unitValues; a change to one must be made in all three.
        reply.replyValues = "22.4  23.1  24.0  25.5";
        reply.replyFields = {"22.4", "23.1", "24.0", "25.5"};
        reply.replyFieldCount = 4;
        reply.setPointReported = "300.0";
        reply.compensationTemp = "21.5";
        reply.systemError = "0";
        reply.ctrlOutput = "255";

        std::string file = measurement::fileHeader(c.sources) + "\r\n";
        std::vector<std::string> lines;
        for (int i = 0; i < 3; ++i) {
            // The product is made in whole seconds and then divided into days: the three stamps
            // are 10:00:05, 10:01:06 and 10:02:07.
            const double stampedAt = at(10, 0, 5) + i * step / 86400.0;
            reply.systemTime = text::formatTime(stampedAt); // the unit's clock, in step
            measurement::MeasurementInput in;
            in.format = c.format;
            in.stampedAt = stampedAt;
            // Five seconds before the first stamp, so the time elapsed at the three lines is 5, 66
            // and 127 seconds.
            in.measurementStart = at(10, 0, 0);
            in.sources = c.sources;
            in.reply = &reply;
            in.distanceRaw = in.distanceText = "12.345";
            in.errorMarker = "<font";
            in.decimalsText = "3";
            // The quantity, the history and the decimals start fresh for every line, so no line
            // depends on the one before it.
            TPomiar quantity;
            std::array<std::string, 2> history;
            int historyIndex = 0;
            std::optional<std::string> decimalsUsed;
            const measurement::Measurement m =
                measurement::composeMeasurement(in, quantity, {history, historyIndex, decimalsUsed});
            lines.push_back(m.line);
            file += m.line + "\r\n";
        }

        const viewer::PlotData data = readBack<viewer::MeasurementReader>(file);
        EXPECT_EQ(data.skippedLines, 0) << file;
        if (!c.sources.pollUnit && !c.sources.addSetPoint && !c.sources.readDistance) {
            EXPECT_TRUE(data.groups.empty()) << "time stamps alone: nothing to plot\n" << file;
            // Leaves before the group checks, since front() must not be called on an empty list.
            continue;
        }
        ASSERT_EQ(data.groups.size(), 1u) << file;
        const viewer::Group& g = data.groups.front();
        ASSERT_EQ(g.x.size(), 3u) << file;
        // Only the order of the times is checked, which holds for every format; stamps cut to the
        // minute still give 10:00, 10:01 and 10:02.
        for (size_t i = 1; i < g.x.size(); ++i)
            EXPECT_GT(g.x[i], g.x[i - 1]) << file;

        // Every value that went in comes out under its column.
        size_t expectedColumns = 0;
        if (c.sources.pollUnit) {
            // In the same order as unitValues, because one index serves both.
            const char* names[] = {"T1", "Tstr", "T3", "T4"};
            for (size_t k = 0; k < unitValues.size(); ++k) {
                const viewer::Column* col = column(g, names[k]);
                ASSERT_NE(col, nullptr) << names[k] << "\n" << file;
                for (double y : col->y)
                    EXPECT_DOUBLE_EQ(y, unitValues[k]) << names[k] << "\n" << file;
            }
            expectedColumns += unitValues.size();
        }
        // The set point is the last one the unit reported, written with or without a poll.
        if (c.sources.addSetPoint) {
            const viewer::Column* col = column(g, "Tx");
            ASSERT_NE(col, nullptr) << file;
            EXPECT_EQ(col->role, viewer::Role::setPoint);
            for (double y : col->y)
                EXPECT_DOUBLE_EQ(y, setPoint) << file;
            ++expectedColumns;
        }
        if (c.sources.readDistance) {
            // Found by its role, so the check does not hang on how the header words the distance
            // column.
            const viewer::Column* col = nullptr;
            for (const viewer::Column& candidate : g.columns)
                if (candidate.role == viewer::Role::distance)
                    col = &candidate;
            ASSERT_NE(col, nullptr) << file;
            for (double y : col->y)
                EXPECT_DOUBLE_EQ(y, distance) << file;
            ++expectedColumns;
        }
        // Catches a column too many, which the lookups above would not notice; with all switches
        // on it must be 4 + 1 + 1 = 6.
        EXPECT_EQ(g.columns.size(), expectedColumns) << file;
    }
}

TEST(StationFilesRoundTrip, ModuleRecordsReadBackToTheirChannels)
{
    const std::vector<std::string> moduleLines = {
        "WS72L4N7608  00:09:13  L1  -29.89 L2  -30.57 L3  -30.61 L4  -30.30 < Err000077 NeTx 00:00:59  T 22.2 Bat  4.0 >",
        "WS72L4N7610  00:09:23  L7  -29.89 L8  -30.57 L9  -30.61 L10  -30.30 < Err000077 NeTx 00:00:59  T 22.2 Bat  4.0 >",
        "WS72L4N7608  00:09:43  L1  -28.00 L2  -29.50 L3  -29.75 L4  -29.00 < Err000077 NeTx 00:00:59  T 22.2 Bat  4.0 >",
    };
    // One object serves both passes: what it learns of the modules in the first, where nothing is
    // written, is what the second builds its records on.
    TWS72 ws72;
    // A module's first line only makes it known.
    for (const std::string& line : moduleLines)
        ws72.ParseTransmission(line, true, at(10, 0, 0));
    std::string file;
    for (size_t i = 0; i < moduleLines.size(); ++i) {
        // The records are stamped one second apart, at 10:00:05, 10:00:06 and 10:00:07.
        const double now = at(10, 0, 5) + i / 86400.0;
        ws72.ParseTransmission(moduleLines[i], true, now);
        // moduleRecordLine is told no module, only the object and the time, so it has to follow
        // each parse directly, before the next line is taken in.
        file += moduleRecordLine(ws72, now) + "\r\n";
    }

    const viewer::PlotData data = readBack<viewer::ModuleRecordReader>(file);
    EXPECT_EQ(data.skippedLines, 0) << file;
    EXPECT_EQ(data.timeKind, viewer::TimeKind::dated);
    // One series per module and channel, each value where the module sent it.
    std::map<std::string, std::vector<double>> series;
    // Gathers the values by name. The map sorts the names, so the order of the groups does not
    // matter here, but the order of values within a series does.
    for (const viewer::Group& g : data.groups)
        for (const viewer::Column& c : g.columns)
            for (double y : c.y)
                series[c.name].push_back(y);
    // Module 7608 sent two lines and has two values per channel, 7610 sent one; values landing
    // under the wrong module would change these lengths.
    const std::map<std::string, std::vector<double>> expected = {
        {"WS72L4N7608 L1", {-29.89, -28.00}}, {"WS72L4N7608 L2", {-30.57, -29.50}},
        {"WS72L4N7608 L3", {-30.61, -29.75}}, {"WS72L4N7608 L4", {-30.30, -29.00}},
        {"WS72L4N7610 L7", {-29.89}},         {"WS72L4N7610 L8", {-30.57}},
        {"WS72L4N7610 L9", {-30.61}},         {"WS72L4N7610 L10", {-30.30}},
    };
    EXPECT_EQ(series, expected) << file;
}
