/*
 * Checks number parsing and the two ways of printing numbers against fixed expectations. The first
 * two tests walk tables in which every row is tried, because a failed EXPECT does not stop the
 * loop, and the message names the row that failed.
 */
#include "text/Number.h"

#include <gtest/gtest.h>

using namespace text;

TEST(Number, ParsesOnlyDecimalNumbers)
{
    struct Case { const char* text; bool ok; double value; };
    const Case cases[] = {
        {"2.5", true, 2.5}, {"-00", true, 0}, {"+1.5", true, 1.5}, {".5", true, 0.5}, {"5.", true, 5},
        {"1e3", true, 1000}, {"-2.5E-1", true, -0.25}, {"123456", true, 123456},
        {"", false, 0}, {"abc", false, 0}, {" 1", false, 0}, {"1 ", false, 0}, {"1,5", false, 0},
        {".", false, 0}, {"-", false, 0}, {"1e", false, 0}, {"0x10", false, 0}, {"inf", false, 0},
        {"nan", false, 0}, {"1.2.3", false, 0}, {"1e999", false, 0},
    };
    for (const auto& c : cases) {
        // A start value found nowhere in the table, so a parse that reports success without
        // writing v shows up.
        double v = -7;
        EXPECT_EQ(parseNumber(c.text, v), c.ok) << c.text;
        if (c.ok)
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
}

TEST(Number, FixedFormatRoundsHalvesAwayFromZeroOnDecimalDigits)
{
    struct Case { double v; int d; const char* out; };
    // The double nearest to 2.675 lies just below it, yet 2.68 is due: halves are judged on
    // decimal digits. A result of zero loses its sign, a negative count of decimals works as 0,
    // and nine decimals give six.
    const Case cases[] = {
        {2.5, 3, "2.500"}, {2.5, 0, "3"}, {-2.5, 0, "-3"}, {0.0, 0, "0"}, {0.0, 2, "0.00"},
        {static_cast<float>(-29.89), 2, "-29.89"}, {1.005, 2, "1.01"}, {2.675, 2, "2.68"},
        {0.4, 0, "0"}, {-0.4, 0, "0"}, {-0.004, 2, "0.00"}, {9.995, 2, "10.00"}, {0.05, 1, "0.1"},
        {123456789.0, 1, "123456789.0"}, {-9999999, 6, "-9999999.000000"}, {1e-7, 6, "0.000000"},
        {5e-7, 6, "0.000001"}, {1.23456, 9, "1.234560"}, {1.5, -3, "2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatFixed(c.v, c.d), c.out) << c.v << " with " << c.d;
}

TEST(Number, GeneralFormat)
{
    // A negative zero must print without its sign.
    EXPECT_EQ(formatGeneral(-0.0 * 2), "0");
    EXPECT_EQ(formatGeneral(-4.68), "-4.68");
    EXPECT_EQ(formatGeneral(-60.6), "-60.6");
    EXPECT_EQ(formatGeneral(1000000), "1000000");
    EXPECT_EQ(formatGeneral(0.1 + 0.2), "0.3");
    EXPECT_EQ(formatGeneral(1e20), "1E+20");
    EXPECT_EQ(formatGeneral(1.5e-7), "1.5E-7");

    long v = 0;
    EXPECT_TRUE(parseInt("-12", v));
    EXPECT_EQ(v, -12);
    EXPECT_FALSE(parseInt("12a", v));
    EXPECT_FALSE(parseInt("", v));
    // More digits than a long can hold is a failure, not a clamped value.
    EXPECT_FALSE(parseInt("99999999999999999999999", v));
}
