// The unit's model without the line: regulation, limits and the prepared commands.
#include "Unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using kx350::Unit;
using kx350::UnitConfig;

namespace {
// With noise off and no modules, the checks below can use exact values and narrow tolerances.
UnitConfig quiet()
{
    UnitConfig c;
    c.noise = false;
    c.modules = 0;
    return c;
}
} // namespace

TEST(Kx350Model, DefaultPidSettlesAtTheSetPoint)
{
    for (double target : {100.0, 300.0, 800.0}) {
        Unit unit(quiet());
        unit.command("S_X " + std::to_string(target), 0.0);
        unit.advanceTo(3 * 3600.0);
        EXPECT_NEAR(unit.oven().temperature(0), target, 1.0) << target;
        // A second look an hour later: a temperature only passing through the target at three
        // hours would fail here.
        unit.advanceTo(4 * 3600.0);
        EXPECT_NEAR(unit.oven().temperature(0), target, 1.0) << target;
        EXPECT_NEAR(unit.oven().temperature(1), target, 1.5) << "the sample follows";
    }
}

TEST(Kx350Model, HeaterCutsOutAboveTheUpperLimit)
{
    Unit unit(quiet());
    unit.command("S_X 400", 0.0);
    unit.advanceTo(3600.0);
    EXPECT_EQ(unit.errorCode(), 0);
    // The limit drops below the set point of 400 while the oven is hot. One second later the set
    // point reads 300, the power is 0 and the error code is 1.
    unit.command("S_u 300", 3600.0);
    unit.advanceTo(3601.0);
    EXPECT_EQ(unit.setPoint(3601.0), 300.0);
    EXPECT_EQ(unit.oven().power(), 0.0);
    EXPECT_EQ(unit.errorCode(), 1);
    // Once the oven has cooled to the limit, the code returns to 0 without a command to clear it.
    unit.advanceTo(3 * 3600.0);
    EXPECT_NEAR(unit.oven().temperature(0), 300.0, 1.0);
    EXPECT_EQ(unit.errorCode(), 0);
}

TEST(Kx350Model, EveryPreparedServiceCommandIsUnderstood)
{
    const char* prepared[] = {
        "?B_U ", "?CTRL ", "CTRL 2  00:00:00 20  00:30:00 300 ", "S_X 20.0 ",
        "S_P 10 S_I 0.01 S_D 0.0 S_X 22.0 ", "k2 T_.1 ", "k1 T_.1 k3  T_.1  k4  T_.1 ",
        "k1 S_C 0.0  k2 S_C 0.0  k3 S_C 0.0  K4 S_C 0.0 ", "TIME 00:00:00 ", "M_SP 00:05:00 ",
        "CLR_S ", "CLR_MEM ", "?MEM ", "MEM_ON ", "MEM_OFF ", "M_S 00:10:00 ", "ZERO ", "SAVEP ",
    };
    Unit unit(quiet());
    double t = 0;
    for (const char* c : prepared) {
        // One unit takes all the commands in turn, a second apart: the increment comes before the
        // call, so the first runs at 1 s and the eighteenth at 18 s.
        const auto answer = unit.command(c, t += 1.0);
        const bool isQuery = std::string(c).find('?') != std::string::npos;
        EXPECT_EQ(answer.query, isQuery) << c;
        if (isQuery) {
            EXPECT_EQ(answer.reply.substr(answer.reply.size() - 2), "\n\r") << c;
            EXPECT_EQ(answer.reply.find("Err"), std::string::npos) << c;
        } else {
            EXPECT_TRUE(answer.reply.empty()) << c;
            EXPECT_EQ(unit.errorCode(), 0) << c;
        }
    }
    // Left pending by SAVEP, the last command of the list.
    EXPECT_TRUE(unit.takeSaveRequest());
}

TEST(Kx350Model, EmptyParameterLinesAreRejectedWithoutEatingTheNextKeyword)
{
    Unit unit(quiet());
    // S_P and S_I come without a number, which gives error 2, yet S_X on the third line must still
    // set 150.
    unit.command("S_P \r\nS_I \r\nS_X 150\r\n", 1.0);
    EXPECT_EQ(unit.errorCode(), 2);
    EXPECT_EQ(unit.setPoint(1.0), 150.0);
}
