// The regulation block and the single-line regulation commands, byte for byte.
#include "controller/RegulationCommand.h"
#include "text/TextFile.h"

#include <gtest/gtest.h>

using namespace regulation;

namespace {

RegulationValues examplePanel()
{
    return {.proportional = "10", .integral = "0.01", .derivative = "0.0", .lowerLimit = "20",
            .upperLimit = "1000", .setPoint = "22", .sendSetPoint = true};
}

// joinLines ends the last line with CR LF too, so the expected texts close with the terminator and
// a line end.
std::string block(const RegulationValues& v, int mode)
{
    return text::joinLines(ComposeRegulationCommand(v, mode));
}

} // namespace

TEST(RegulationBlock, ParametersAndSetPoint)
{
    EXPECT_EQ(block(examplePanel(), sendBoth), "S_P 10\r\nS_I 0.01\r\nS_D 0.0\r\nS_d 20\r\nS_u 1000\r\nS_X 22\r\n&\r\n");
    EXPECT_EQ(block(examplePanel(), sendTarget), "S_X 22\r\n&\r\n");
}

TEST(RegulationBlock, EmptyEditsSendTheirKeywordsAlone)
{
    RegulationValues empty;
    empty.setPoint = "99"; // not asked for: parameters only
    EXPECT_EQ(block(empty, sendParameters), "S_P \r\nS_I \r\nS_D \r\nS_d \r\nS_u \r\n&\r\n");
}

TEST(RegulationBlock, ProgramInsteadOfSetPoint)
{
    RegulationValues v = examplePanel();
    v.sendSetPoint = false;
    // With sendSetPoint off the target is the program: CTRL and the step count take the place of
    // S_X, followed by one line per step. Having no steps still gives "CTRL 0".
    EXPECT_EQ(block(v, sendTarget), "CTRL 0\r\n&\r\n");

    v.steps = {{"00:00:00", "20"}, {"00:30:00", "300"}};
    EXPECT_EQ(block(v, sendTarget), "CTRL 2\r\n00:00:00 20\r\n00:30:00 300\r\n&\r\n");
    // Cells go out as they stand, empty ones too.
    v.steps = {{"", ""}};
    // The empty step is counted and leaves just the blank between its two cells.
    EXPECT_EQ(block(v, sendTarget), "CTRL 1\r\n \r\n&\r\n");
}

TEST(RegulationBlock, NoModeSendsTheTerminatorOnly)
{
    EXPECT_EQ(block(examplePanel(), 0), "&\r\n");
}

TEST(RegulationCommands, SingleLines)
{
    // The blanks count: setPointCommand has them at both ends, clockCommand has two after TIME,
    // while programStartCommand has one and puts the clock reset in front of a whole block, in the
    // same text.
    EXPECT_EQ(setPointCommand("350"), " S_X 350 & ");
    EXPECT_EQ(stopRegulationCommand, "S_X 20.0 &");
    EXPECT_EQ(storeParametersCommand, "SAVEP &");
    EXPECT_EQ(programQuery, "?CTRL &");
    EXPECT_EQ(clockCommand("01:30:00"), "TIME  01:30:00 &");
    EXPECT_EQ(programStartCommand(block(examplePanel(), sendBoth)),
              "TIME 00:00:00 S_P 10\r\nS_I 0.01\r\nS_D 0.0\r\nS_d 20\r\nS_u 1000\r\nS_X 22\r\n&\r\n");
}
