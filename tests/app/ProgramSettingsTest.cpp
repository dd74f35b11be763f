// The program settings file: its 24 lines both ways, damaged and short files, the
// defaults and what they leave alone, the caption with the user's name.
#include "app/ProgramSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using settings::ProgramSettings;

namespace {

// Every value set apart from the defaults and from the form's design values.
ProgramSettings sample()
{
    ProgramSettings s;
    s.portName = "/dev/ttyUSB1";
    // The literal is split after \xF3 because "d" is also a hex digit: written together, the
    // escape would run on into it.
    s.measurementDirectory = "/dane/pomiary \xB3\xF3" "d\x9F/"; // "łódź" in Windows-1250
    s.tcpPort = "1224";
    s.measurementFileName = "seria 7.dan";
    // 7200 + 180 + 4 = 7384 seconds, which sampleLines() holds as "02:03:04" and the damaged-line
    // cases expect back as 7384.
    s.intervalSeconds = 2 * 3600 + 3 * 60 + 4;
    s.checkSensorConnection = true;
    s.everyNth = 5;
    s.editorLineLimit = 250;
    s.rememberEditor = true;
    s.userName = "Kowalski";
    s.readDistance = false;
    s.blockZeroing = true;
    s.setPoint = 350;
    s.pollController = true;
    s.timeFormat = 4;
    s.sensorAddress = "http://127.0.0.1:8080/meas.html?idx=0";
    s.mainMarker = "id=\"x\"";
    s.detailMarker = ">";
    s.decimals = "2";
    s.errorMarker = "<b";
    s.left = -8;
    s.top = 40;
    s.height = 700;
    s.appendSetPoint = true;
    return s;
}

std::vector<std::string> sampleLines()
{
    return {"/dev/ttyUSB1", "/dane/pomiary \xB3\xF3" "d\x9F/", "1224", "seria 7.dan", "02:03:04", "true", "5",
            "250", "true", "Kowalski", "", "true", "350", "true", "4", "http://127.0.0.1:8080/meas.html?idx=0",
            "id=\"x\"", ">", "2", "<b", "-8", "40", "700", "true"};
}

// The file's lines with line n (1-based) replaced.
std::vector<std::string> withLine(int n, const std::string& value)
{
    std::vector<std::string> lines = sampleLines();
    // n must lie between 1 and 24; the index is not checked, so 0 or 25 would write outside the
    // vector.
    lines[n - 1] = value;
    return lines;
}

TEST(ProgramSettings, ComposesOneLinePerControlAndReadsItBack)
{
    EXPECT_EQ(settings::composeProgramSettings(sample()), sampleLines());
    // Starting from sample() instead would hide a field the reader skips, since it would already
    // hold the expected value.
    ProgramSettings read; // the form's values before reading
    settings::readProgramSettings(sampleLines(), read);
    EXPECT_EQ(read, sample());
    // Off boxes and the picker's small times survive too.
    ProgramSettings off = sample();
    // readDistance is already false in sample(), so with these and appendSetPoint all six check
    // boxes are off.
    off.checkSensorConnection = off.rememberEditor = off.blockZeroing = off.pollController = false;
    off.appendSetPoint = false;
    off.intervalSeconds = 5;
    off.userName.clear();
    const std::vector<std::string> lines = settings::composeProgramSettings(off);
    EXPECT_EQ(lines[4], "00:00:05");
    EXPECT_EQ(lines[5], "");
    // An empty user name still takes up its line; dropping it would shift every later setting up
    // by one.
    EXPECT_EQ(lines[9], "");
    // The boxes and the name start out set here, so the empty lines have to switch them off and
    // clear it, not merely be skipped.
    ProgramSettings back = sample();
    settings::readProgramSettings(lines, back);
    EXPECT_EQ(back, off);
}

TEST(ProgramSettings, AnyTextOnACheckBoxLineTurnsItOn)
{
    // Only the empty line means off. The words are not interpreted, so "false", "0" and even a
    // single blank switch the box on.
    for (const char* line : {"true", "false", "0", " ", "nie"}) {
        SCOPED_TRACE(line);
        ProgramSettings s;
        settings::readProgramSettings(withLine(11, line), s);
        EXPECT_TRUE(s.readDistance);
    }
    ProgramSettings s;
    // Set first, so that the empty line has something to switch off.
    s.readDistance = true;
    settings::readProgramSettings(withLine(11, ""), s);
    EXPECT_FALSE(s.readDistance);
}

TEST(ProgramSettings, DamagedNumberLinesKeepTheControlsValue)
{
    struct Case {
        int line;
        const char* text;
        // A pointer to member lets one loop check different int fields, read below as s.*c.field.
        int ProgramSettings::*field;
        int expected; // the value kept is sample()'s
    };
    // Three rules meet here. A set point that cannot be read becomes 20, whatever was there
    // before. A height that reads as a number is raised to at least 30, so 12 and -5 give 30 and
    // 31 stays, while "wysoko" keeps 700. The other fields keep their old value when the text is
    // no whole number or does not fit an int; blanks around a number are accepted. For the
    // interval, "0:05" is hours and minutes, 5 * 60 = 300, and hour 25 is refused.
    const Case cases[] = {
        {13, "abc", &ProgramSettings::setPoint, 20},  // a set point that is no number gives 20
        {13, "", &ProgramSettings::setPoint, 20},
        {13, "500", &ProgramSettings::setPoint, 500},
        {23, "12", &ProgramSettings::height, 30},     // too low a window
        {23, "-5", &ProgramSettings::height, 30},
        {23, "31", &ProgramSettings::height, 31},
        {23, "wysoko", &ProgramSettings::height, 700},
        {7, "x", &ProgramSettings::everyNth, 5},
        {7, " 9 ", &ProgramSettings::everyNth, 9},
        {8, "", &ProgramSettings::editorLineLimit, 250},
        {8, "99999999999", &ProgramSettings::editorLineLimit, 250},
        {15, "2.5", &ProgramSettings::timeFormat, 4},
        {15, "0", &ProgramSettings::timeFormat, 0},
        {21, "1e3", &ProgramSettings::left, -8},
        {22, "-1200", &ProgramSettings::top, -1200},
        {5, "25:00:00", &ProgramSettings::intervalSeconds, 7384},
        {5, "minuta", &ProgramSettings::intervalSeconds, 7384},
        {5, "0:05", &ProgramSettings::intervalSeconds, 300},
        {5, "00:00:30", &ProgramSettings::intervalSeconds, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.line) + ": " + c.text);
        // A fresh sample for each case, so a value kept from before can be told from one left by
        // the previous case.
        ProgramSettings s = sample();
        settings::readProgramSettings(withLine(c.line, c.text), s);
        EXPECT_EQ(s.*c.field, c.expected);
    }
}

TEST(ProgramSettings, TcpPortIsAlways1224)
{
    ProgramSettings s;
    settings::readProgramSettings(withLine(3, "5000"), s);
    EXPECT_EQ(s.tcpPort, "1224");
    s.tcpPort = "x";
    settings::readProgramSettings({}, s);
    EXPECT_EQ(s.tcpPort, "1224");
}

TEST(ProgramSettings, AShortFileLeavesTheMissingLinesAsTheyWere)
{
    const std::vector<std::string> all = sampleLines();
    const std::vector<std::string> ten(all.begin(), all.begin() + 10);
    ProgramSettings before; // the form's design values
    before.height = 20;     // below the floor, to show the floor needs line 23
    before.blockZeroing = true;
    ProgramSettings s = before;
    settings::readProgramSettings(ten, s);

    ProgramSettings expected = before;
    const ProgramSettings full = sample();
    expected.portName = full.portName;
    expected.measurementDirectory = full.measurementDirectory;
    expected.tcpPort = "1224";
    expected.measurementFileName = full.measurementFileName;
    expected.intervalSeconds = full.intervalSeconds;
    expected.checkSensorConnection = full.checkSensorConnection;
    expected.everyNth = full.everyNth;
    expected.editorLineLimit = full.editorLineLimit;
    expected.rememberEditor = full.rememberEditor;
    expected.userName = full.userName;
    EXPECT_EQ(s, expected);
}

TEST(ProgramSettings, DefaultsLeaveLineLimitEveryNthUserWindowAndSetPointColumn)
{
    ProgramSettings s = sample();
    // Applied over sample() and not over a new object, so that the fields the defaults skip show
    // their earlier values.
    settings::applyDefaults(s, "/home/lab", "http://127.0.0.1:9/meas.html?idx=0");
    ProgramSettings expected = sample(); // lines 7, 8, 10, 21-24 as they were
    expected.portName = "com1";
    expected.measurementDirectory = "/home/lab/pomiary/";
    expected.tcpPort = "1224";
    expected.measurementFileName = "pomiary.dan";
    expected.intervalSeconds = 60;
    expected.checkSensorConnection = false;
    expected.rememberEditor = false;
    expected.readDistance = true;
    expected.blockZeroing = true;
    expected.setPoint = 20;
    expected.pollController = true;
    expected.timeFormat = 1;
    expected.sensorAddress = "http://127.0.0.1:9/meas.html?idx=0";
    expected.mainMarker = "id=\"Data_Abstand_1\"";
    expected.detailMarker = ">";
    expected.decimals = "3";
    expected.errorMarker = "<font";
    EXPECT_EQ(s, expected);
    // The escaped quotes count as one character each: 4 for id=", 14 for the name and 1 for the
    // closing quote.
    EXPECT_EQ(s.mainMarker.size(), 19u);

    // A slash is added only when the folder does not already end in a separator. A backslash
    // counts as one, as the last case shows.
    EXPECT_EQ(settings::defaultMeasurementDirectory("/"), "/pomiary/");
    EXPECT_EQ(settings::defaultMeasurementDirectory("C:/KELVARIO"), "C:/KELVARIO/pomiary/");
    EXPECT_EQ(settings::defaultMeasurementDirectory("C:\\KELVARIO\\"), "C:\\KELVARIO\\pomiary/");
}

TEST(ProgramSettings, CaptionPutsTheUserBeforeTheWindowsCaption)
{
    EXPECT_EQ(settings::captionWithUser("Kowalski", "KELVARIO  2015"), "Kowalski    KELVARIO  2015");
    // The four blanks between name and caption stay even when there is no name.
    EXPECT_EQ(settings::captionWithUser("", "KELVARIO  2015"), "    KELVARIO  2015");
}

TEST(ProgramSettings, IntervalIsWrittenAsHoursMinutesSeconds)
{
    // The first pair is spelled out so that the list's element type can be deduced; the others
    // convert to it. The last case is a day and 61 seconds: whole days are dropped, leaving
    // 00:01:01.
    for (auto [seconds, shown] : {std::pair{0, "00:00:00"}, {60, "00:01:00"}, {86399, "23:59:59"},
                                  {86400 + 61, "00:01:01"}}) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(settings::formatInterval(seconds), shown);
    }
}

} // namespace
