// The program file's lines: writing, reading back, and damaged files.
#include "controller/ProgramText.h"
#include "text/Cp1250.h"

#include <gtest/gtest.h>

using namespace regulation;

namespace {

using Lines = std::vector<std::string>;

RegulationValues twoStepProgram()
{
    return {.proportional = "10", .integral = "0.01", .derivative = "0.0", .lowerLimit = "20",
            .upperLimit = "1000", .setPoint = "20", .sendSetPoint = false,
            .steps = {{"00:00:00", "20"}, {"00:30:00", "300"}}};
}

// The file of the two-step program with line 5 and line 8 replaced, and `steps` after.
Lines fileWith(const std::string& line5, const std::string& line8, Lines steps)
{
    Lines lines = {"10", "0.01", "0.0", "20", line5, "20", "1000", line8};
    lines.insert(lines.end(), steps.begin(), steps.end());
    return lines;
}

} // namespace

TEST(ProgramText, WritesTheFileLines)
{
    EXPECT_EQ(WriteProgramText(twoStepProgram()),
              (Lines{"10", "0.01", "0.0", "20", "OFF", "20", "1000", " CTRL 2", "00:00:00 20", "00:30:00 300"}));
    RegulationValues setPoint;
    setPoint.sendSetPoint = true;
    EXPECT_EQ(WriteProgramText(setPoint), (Lines{"", "", "", "", "ON", "", "", " CTRL 0"}));
}

TEST(ProgramText, RoundTripGivesTheSameValues)
{
    // The grid has fewer or more rows than the file needs, and the file's count decides each time:
    // 2 steps + 1 header row = 3.
    for (int rowsBefore : {1, 2, 11}) {
        const AppliedProgram back = ApplyProgramText(WriteProgramText(twoStepProgram()), rowsBefore);
        EXPECT_EQ(back.rowCount, 3);
        EXPECT_EQ(back.values, twoStepProgram());
    }
}

TEST(ProgramText, ParametersAreTakenUntrimmed)
{
    const Lines lines = {" 10 ", "0.01\t", "", "  22", "ON", " 20", "1000 ", " CTRL 0"};
    const RegulationValues v = ApplyProgramText(lines, 2).values;
    EXPECT_EQ(v.proportional, " 10 ");
    EXPECT_EQ(v.integral, "0.01\t");
    EXPECT_EQ(v.setPoint, "  22");
    EXPECT_EQ(v.lowerLimit, " 20");
    EXPECT_EQ(v.upperLimit, "1000 ");
}

TEST(ProgramText, OnlyAnExactOnSendsTheSetPoint)
{
    struct Case { std::string line5; bool setPoint; };
    // Blanks or a tab around the word do not matter; its case and a further letter do.
    for (const Case& c : {Case{"ON", true}, Case{" ON ", true}, Case{"\tON", true}, Case{"on", false},
                          Case{"On", false}, Case{"OFF", false}, Case{"", false}, Case{"ONE", false}}) {
        EXPECT_EQ(ApplyProgramText(fileWith(c.line5, " CTRL 0", {}), 1).values.sendSetPoint, c.setPoint)
            << '"' << c.line5 << '"';
    }
}

TEST(ProgramText, StepCountLine)
{
    struct Case { std::string line8; int rowsBefore; int rows; };
    // The expected rows are the count plus one header row: "CTRL 2" turns 5 rows into 3, and the
    // largest count, 9999, gives 10000. In "abc5" the text from the 4th character is "5", so 6
    // rows; in "abcd5" it is "d5", no number, and the one row stays. After 24 blanks the 25th
    // character is the 7 of "71", so the count is 7; after 25 blanks the digit is out of reach.
    const Case cases[] = {
        {" CTRL 2", 5, 3},
        {"CTRL 2", 5, 3},
        {"xx CTRL   3   ", 1, 4},
        {"CTRL +1", 5, 2},
        {"CTRL x", 4, 4},    // no number: the grid keeps its rows
        {"CTRL ", 4, 4},
        {"CTRL 2 3", 4, 4},
        {"CTRL -1", 4, 4},   // no count the grid can take
        {"CTRL 10000", 4, 4},
        {"CTRL 99999999999999999999999", 4, 4},
        {"CTRL 9999", 4, 10000},
        {"abc5", 1, 6},      // without "CTRL" from the 4th character on
        {"abcd5", 1, 1},
        {"", 3, 3},
        // The count is read from at most 25 characters after "CTRL".
        {"CTRL" + std::string(24, ' ') + "7", 1, 8},
        {"CTRL" + std::string(24, ' ') + "71", 1, 8},
        {"CTRL" + std::string(25, ' ') + "7", 2, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplyProgramText(fileWith("OFF", c.line8, {}), c.rowsBefore).rowCount, c.rows) << '"' << c.line8 << '"';
}

TEST(ProgramText, ANonNumericCountStillFillsTheRowsFromLineNine)
{
    const AppliedProgram p = ApplyProgramText(fileWith("OFF", "CTRL x", {"00:00:00 20", "00:30:00 300", "01:00:00 5"}), 3);
    EXPECT_EQ(p.rowCount, 3);
    // The 3 rows kept, less the header, have room for 2 steps, so the file's third one, 01:00:00,
    // is not taken.
    EXPECT_EQ(p.values.steps, (std::vector<ProgramStep>{{"00:00:00", "20"}, {"00:30:00", "300"}}));
}

TEST(ProgramText, StepLines)
{
    struct Case { std::string line; ProgramStep step; };
    // The first blank after any leading ones parts time and value; without one, everything is the
    // value. The last two cases show the cut: time and value together keep 60 characters, 1 + 59
    // and 0 + 60.
    const Case cases[] = {
        {"00:30:00 300", {"00:30:00", "300"}},
        {"  00:30:00    300  ", {"00:30:00", "300"}},
        {"00:30:00 300 extra", {"00:30:00", "300 extra"}},
        {"00:30:00\t300", {"", "00:30:00\t300"}}, // a tab is no blank
        {"300", {"", "300"}},
        {"", {"", ""}},
        {"1 " + std::string(58, 'v') + "cut", {"1", std::string(58, 'v') + "c"}},
        {std::string(61, 'w'), {"", std::string(60, 'w')}},
    };
    for (const Case& c : cases) {
        const AppliedProgram p = ApplyProgramText(fileWith("OFF", " CTRL 1", {c.line}), 1);
        ASSERT_EQ(p.values.steps.size(), 1u);
        EXPECT_EQ(p.values.steps[0], c.step) << '"' << c.line << '"';
    }
}

TEST(ProgramText, MoreStepsThanTheSpinnerReaches)
{
    Lines steps;
    for (int i = 1; i <= 15; ++i)
        steps.push_back("00:0" + std::to_string(i % 10) + ":00 " + std::to_string(i * 10));
    const AppliedProgram p = ApplyProgramText(fileWith("OFF", " CTRL 15", steps), 2);
    EXPECT_EQ(p.rowCount, 16);
    ASSERT_EQ(p.values.steps.size(), 15u);
    // Index 14 is i = 15: 15 % 10 gives the minute 05, and 15 * 10 the value 150.
    EXPECT_EQ(p.values.steps[14], (ProgramStep{"00:05:00", "150"}));
}

TEST(ProgramText, MissingLinesReadEmpty)
{
    // Shorter than its count: the missing steps are empty cells.
    AppliedProgram p = ApplyProgramText(fileWith("OFF", " CTRL 3", {"00:00:00 20"}), 1);
    EXPECT_EQ(p.rowCount, 4);
    EXPECT_EQ(p.values.steps, (std::vector<ProgramStep>{{"00:00:00", "20"}, {"", ""}, {"", ""}}));

    // An empty file: every value empty, the program chosen, the rows kept.
    p = ApplyProgramText({}, 3);
    EXPECT_EQ(p.rowCount, 3);
    EXPECT_EQ(p.values.proportional, "");
    EXPECT_FALSE(p.values.sendSetPoint);
    EXPECT_EQ(p.values.steps, (std::vector<ProgramStep>{{"", ""}, {"", ""}}));
}

TEST(ProgramText, HeaderWriters)
{
    // The headers come as CP1250 bytes, so expected texts with Polish letters or the degree sign
    // are converted from UTF-8; the plain ASCII time texts are the same in both.
    const auto cp = [](const char* utf8) { return text::utf8ToCp1250(utf8); };
    const GridHeader spinner = spinnerHeader(1);
    EXPECT_EQ(spinner.count, cp("Ilość=1"));
    EXPECT_EQ(spinner.time, "Czas,hh:mm:ss");
    EXPECT_EQ(spinner.value, cp("Wartość,[°C]"));
    const GridHeader tab = tabHeader(10);
    EXPECT_EQ(tab.count, cp("Ilość=10"));
    EXPECT_EQ(tab.time, "hh:mm:ss");
    EXPECT_EQ(tab.value, cp("Wartość[°C]"));
    // A loaded file's header has the tab's wording, without the comma of the spinner's, and a
    // count of 0 is written out too.
    EXPECT_EQ(loadedHeader(0).count, cp("Ilość=0"));
    EXPECT_EQ(loadedHeader(0).value, cp("Wartość[°C]"));
}
