// The measurement line, the value grid's cells and the summary panel, composed from
// fixed inputs.
#include <gtest/gtest.h>

#include "acquisition/MeasurementLine.h"
#include "acquisition/MeasurementLog.h"
#include "text/Cp1250.h"
#include "text/DateTime.h"

#include <algorithm>

using namespace measurement;

namespace {

std::string cp(const char* utf8)
{
    return text::utf8ToCp1250(utf8);
}

// The result counts in days with the time of day as the fraction, which is why 25 hours are
// written as 25.0 / 24.0 below.
double at(int year, int month, int day, int h, int m, int s)
{
    text::CivilTime c;
    c.year = year, c.month = month, c.day = day, c.hour = h, c.minute = m, c.second = s;
    return text::toDateTime(c);
}

// One cycle's inputs with the measurement page's defaults, and the state it keeps.
struct Fixture {
    ReplyFields reply;
    MeasurementInput in;
    TPomiar distance;
    // compose() hands over this and the next two members by reference, so a second call on the
    // same fixture sees what the first one left.
    std::array<std::string, 2> history;
    int historyIndex = 0;
    // Unset before the first compose(), so that even an empty decimals text counts as a change and
    // is told.
    std::optional<std::string> decimalsUsed;

    Fixture()
    {
        // One second behind stampedAt, so the time in a line shows which of the two clocks it came
        // from.
        reply.systemTime = "12:30:04";
        // This text goes into the line, while the grid takes its cells from replyFields; changing
        // one does not change the other.
        reply.replyValues = "22.4  23.1";
        reply.replyFields = {"22.4", "23.1"};
        reply.replyFieldCount = 2;
        reply.setPointReported = "300.0";
        reply.compensationTemp = "21.5";
        reply.systemError = "0";
        reply.ctrlOutput = "255";
        // Points into this same object: a copied Fixture would still read the reply of the one it
        // was copied from.
        in.reply = &reply;
        in.stampedAt = at(2026, 12, 15, 12, 30, 5);
        in.format = hourMinuteSecond;
        in.sources = {true, true, true};
        // The raw text is what the check for a repeated reading compares; distanceText is what
        // gets parsed and shown.
        in.distanceRaw = "12.345";
        in.distanceText = "12.345";
        in.errorMarker = "<font";
        in.decimalsText = "3";
    }
    Measurement compose() { return composeMeasurement(in, distance, {history, historyIndex, decimalsUsed}); }
};

std::string cell(const Measurement& m, int row)
{
    // Tells a row that was never written from one written with an empty text.
    std::string text = "(none)";
    for (const auto& [r, t] : m.gridCells)
        if (r == row)
            text = t; // the last write of a row is what the grid shows
    return text;
}

bool hasMessage(const Measurement& m, const std::string& text)
{
    return std::find(m.messages.begin(), m.messages.end(), text) != m.messages.end();
}

} // namespace

TEST(MeasurementLine, AllColumnsWithLocalTime)
{
    Fixture f;
    const Measurement m = f.compose();
    // The stamp ends in three blanks, the set point brings four in front of it and the distance
    // two.
    EXPECT_EQ(m.line, "12:30:05   22.4  23.1    300.0  12.345");
    EXPECT_EQ(cell(m, 0), "12:30:05   ");
    EXPECT_EQ(cell(m, 1), "22.4");
    EXPECT_EQ(cell(m, 2), "23.1");
    // Two reply fields fill rows 1 and 2, so row 3 is not written.
    EXPECT_EQ(cell(m, 3), "(none)");
    EXPECT_EQ(cell(m, 5), "12.345");
    EXPECT_TRUE(m.messages.empty());
    EXPECT_EQ(f.distance.decimals, 3);
}

TEST(MeasurementLine, SystemFormatTakesTheUnitsClockAndOneBlank)
{
    Fixture f;
    f.in.format = systemClock;
    EXPECT_EQ(f.compose().line, "12:30:04 22.4  23.1    300.0  12.345");
    // Without the poll the local time stands, with three blanks.
    f.in.sources = {false, false, false};
    EXPECT_EQ(f.compose().line, "12:30:05   ");
}

TEST(MeasurementLine, TimeStampFormats)
{
    // The elapsed time is 01:05:07 against a time of day of 09:05:07, so a format that used the
    // wrong one would show.
    const double now = at(2026, 12, 15, 9, 5, 7);
    const double start = at(2026, 12, 15, 8, 0, 0);
    // noFormatSelected and an unknown number such as 7 both fall back to hours and minutes.
    // systemClock gives the local time here, as timeStamp is not handed the unit's.
    const struct {
        int format;
        double start;
        const char* stamp;
    } cases[] = {
        {systemClock, start, "09:05:07   "},
        {hourMinute, start, "09:05   "},
        {hourMinuteSecond, start, "09:05:07   "},
        {dateHourMinute, start, "2026-12-15 09:05   "},
        {dateHourMinuteSecond, start, "2026-12-15 09:05:07   "},
        {elapsedHourMinute, start, "01:05   "},
        {elapsedHourMinuteSecond, start, "01:05:07   "},
        {noFormatSelected, start, "09:05   "},
        {7, start, "09:05   "},
        // Hours of the elapsed time wrap after 24; the days are not shown.
        {elapsedHourMinute, now - 25.0 / 24.0, "01:00   "},
        // Never started: the start is 0, so the elapsed time is the time of day.
        {elapsedHourMinuteSecond, 0.0, "09:05:07   "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timeStamp(c.format, now, c.start), c.stamp) << "format " << c.format;
}

TEST(MeasurementLine, AllSwitchesOffGiveTheTimeStampAlone)
{
    Fixture f;
    f.in.sources = {false, false, false};
    const Measurement m = f.compose();
    EXPECT_EQ(m.line, "12:30:05   ");
    // With all sources off not even the time cell in row 0 is written.
    EXPECT_TRUE(m.gridCells.empty());
    EXPECT_EQ(m.summary, (std::vector<std::string>{cp("KX350: Wyłaczony"), cp("NCD2300: Wyłaczony")}));
}

TEST(MeasurementLine, EachSwitchAddsItsColumn)
{
    Fixture f;
    f.in.sources = {true, false, false};
    EXPECT_EQ(f.compose().line, "12:30:05   22.4  23.1");
    f.in.sources = {false, true, false};
    // Seven blanks: three of the stamp and four of the set point. A column left out takes its
    // blanks with it.
    EXPECT_EQ(f.compose().line, "12:30:05       300.0");
    f.in.sources = {false, false, true};
    EXPECT_EQ(f.compose().line, "12:30:05     12.345");
}

TEST(MeasurementLine, SummaryWithTheUnitPolled)
{
    Fixture f;
    f.in.measurementStart = at(2026, 12, 15, 11, 0, 30);
    // Shown with the 3 decimals read from decimalsText, hence "0.500" in the summary.
    f.distance.zeroText = "0.5";
    const Measurement m = f.compose();
    EXPECT_EQ(m.summary, (std::vector<std::string>{
                             cp("Tx:   300.0°C"),
                             cp("Tkomp: 21.5°C"),
                             "Start pomiaru:  11:00:30",
                             "Czas systemu:  12:30:04",
                             cp("Błąd systemu:  0"),
                             "CTRL:  0%",
                             "NCD2300 zero: 0.500",
                         }));
}

TEST(MeasurementLine, CtrlOutputAsPercentOfFullPower)
{
    // The numbers fit (255 - ctrl) * 100 / 255 with the fraction dropped toward zero: 128 gives
    // 49.8, shown as 49, and 300 gives -17.6, shown as -17. Values above 255 are not held at 0%.
    const struct {
        const char* ctrl;
        const char* shown;
    } cases[] = {
        {"0", "CTRL:  100%"},
        {"128", "CTRL:  49%"},
        {"255", "CTRL:  0%"},
        {"300", "CTRL:  -17%"},
        // Before the first reply the field is empty: shown as it is, no "%".
        {"", "CTRL:  "},
        {"x7", "CTRL:  x7"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.reply.ctrlOutput = c.ctrl;
        const Measurement m = f.compose();
        // An ASSERT, because element 5 is read next and a shorter summary would be read past its
        // end.
        ASSERT_EQ(m.summary.size(), 7u) << c.ctrl;
        EXPECT_EQ(m.summary[5], c.shown) << c.ctrl;
    }
}

TEST(MeasurementLine, ErrorMarkerGivesZeroesAndRangeInTheGrid)
{
    Fixture f;
    f.in.distanceText = "<font";
    f.in.decimalsText = "x"; // not read when the marker shows
    const Measurement m = f.compose();
    EXPECT_EQ(m.line, "12:30:05   22.4  23.1    300.0  00");
    EXPECT_EQ(cell(m, distanceRow), "Zakres!");
    EXPECT_TRUE(m.messages.empty());
}

TEST(MeasurementLine, DistanceThatIsNoNumberIsAFormatError)
{
    Fixture f;
    // A decimal comma is not accepted as a number. The other columns are still written.
    f.in.distanceText = "12,3";
    const Measurement m = f.compose();
    EXPECT_EQ(m.line, "12:30:05   22.4  23.1    300.0  FormatError");
    EXPECT_EQ(cell(m, distanceRow), "FormatError");
    f.distance.zeroText = "";
    EXPECT_EQ(f.compose().summary.back(), "NCD2300 zero: FormatError");
}

TEST(MeasurementLine, DecimalsThatAreNoWholeNumberOrOutOfRange)
{
    // The range is 0 to 6: 9 comes down to 6, which pads the value to 12.345000, and -1 goes up to
    // 0. Text that is no whole number gives 3. In all these cases a value is still written.
    const struct {
        const char* text;
        int decimals;
        const char* value;
        bool told;
    } cases[] = {
        {"3", 3, "12.345", false},
        {"0", 0, "12", false},
        {"x", 3, "12.345", true},
        {"", 3, "12.345", true},
        {"9", 6, "12.345000", true},
        {"-1", 0, "12", true},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.in.decimalsText = c.text;
        Measurement m = f.compose();
        EXPECT_EQ(f.distance.decimals, c.decimals) << c.text;
        EXPECT_EQ(m.line, std::string("12:30:05   22.4  23.1    300.0  ") + c.value) << c.text;
        EXPECT_EQ(m.messages.size(), c.told ? 1u : 0u) << c.text;
        // Told once per change of the text, not at every measurement.
        f.in.distanceRaw = "12.346";
        m = f.compose();
        EXPECT_TRUE(m.messages.empty()) << c.text;
    }
    Fixture f;
    // The text is compared with the one just before it, not with all those told so far: "x" is
    // told again because "2" came between.
    for (const auto& [text, told] : {std::pair{"x", true}, {"2", false}, {"x", true}}) {
        f.in.decimalsText = text;
        f.in.distanceRaw += "1"; // a new reading each time
        EXPECT_EQ(f.compose().messages.size(), told ? 1u : 0u) << text;
    }
}

TEST(MeasurementLine, TheSameRawReadingTwiceIsReported)
{
    const std::string problem = "Problem z czujnikiem NCDT2300";
    Fixture f;
    f.in.distanceRaw = "12.345";
    EXPECT_FALSE(hasMessage(f.compose(), problem)); // the other slot is still empty
    const Measurement second = f.compose();
    EXPECT_TRUE(hasMessage(second, problem));
    EXPECT_EQ(second.line, "12:30:05   22.4  23.1    300.0  12.345"); // still logged
    f.in.distanceRaw = "12.346";
    EXPECT_FALSE(hasMessage(f.compose(), problem));
    // The readings take the two slots in turn, so the third replaced the first and the second
    // still stands in slot 1.
    EXPECT_EQ(f.history, (std::array<std::string, 2>{"12.346", "12.345"}));
    // Two empty tokens in a row count too.
    f.in.distanceRaw = "";
    // This empty reading replaces 12.345 in slot 1 and differs from 12.346 in slot 0; the next one
    // makes both slots equal.
    f.compose();
    EXPECT_TRUE(hasMessage(f.compose(), problem));
}

// The log keeps what a line needs of the measurements before it, across its calls:
// the reading repeated is noticed, a bad decimals text is told only once.
TEST(MeasurementLog, RemembersFromOneMeasurementToTheNext)
{
    Fixture f;
    // The fixture's own history and decimalsUsed play no part here, as log.compose is not given
    // them.
    measurement::Log log;
    f.in.decimalsText = "x";
    const Measurement first = log.compose(f.in, f.distance);
    EXPECT_FALSE(hasMessage(first, "Problem z czujnikiem NCDT2300"));
    EXPECT_EQ(first.messages.size(), 1u) << "the bad decimals text";
    const Measurement second = log.compose(f.in, f.distance);
    EXPECT_TRUE(hasMessage(second, "Problem z czujnikiem NCDT2300"));
    // One message both times, but not the same one: first the decimals text, now the sensor.
    EXPECT_EQ(second.messages.size(), 1u) << "the decimals text is not told again";
}

TEST(MeasurementLine, GridShowsTheFieldsThatFitAndTheDistanceRow)
{
    Fixture f;
    // Field n goes to row n, as row 0 holds the time. Fields that would land at gridRows or beyond
    // are left out.
    f.reply.replyFields = {"1", "2", "3", "4", "5", "6", "7", "8"};
    f.reply.replyFieldCount = 8;
    f.in.sources = {true, false, false};
    Measurement m = f.compose();
    EXPECT_EQ(cell(m, 5), "5");
    for (const auto& [row, text] : m.gridCells)
        EXPECT_LT(row, gridRows) << text;
    f.in.sources = {true, false, true};
    m = f.compose();
    // Row 5 is written twice, first with "5". In the other order the field would hide the
    // distance.
    EXPECT_EQ(cell(m, 5), "12.345"); // the distance is written after the values
}

TEST(MeasurementLine, ALineBreakFromTheUnitDoesNotSplitTheLine)
{
    Fixture f;
    // Each break character becomes one blank, so the final CR leaves a blank at the end. Let
    // through, a break would make two lines of one record.
    f.reply.replyValues = "22.4\n23.1\r";
    f.in.sources = {true, false, false};
    EXPECT_EQ(f.compose().line, "12:30:05   22.4 23.1 ");
}
