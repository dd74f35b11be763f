/*
 * Checks a single channel record on its own, without the parser. It covers how the record writes
 * its numbers with a given count of decimals, how strictly it converts text, and how it takes its
 * current reading as the new zero. The parameterised suites set the fields directly, call one
 * method and compare the text or fields that result.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>

#include "sensors/TPomiar.h"
#include "sensors/TWS72.h"

namespace {

TEST(TPomiar, StartsWithItsDefaults)
{
    const TPomiar p;
    EXPECT_EQ(p.FormatValue(), "0");
    // The extremes start crossed, maximum at the low end and minimum at the high end, so an
    // ordinary first reading replaces both.
    EXPECT_EQ(p.max, -9999999.0f);
    EXPECT_EQ(p.min, 9999999.0f);
    EXPECT_EQ(p.scale, 1.0f);
    EXPECT_EQ(p.valid, 0);
    // The index into formats is the number of decimals, from 0 to 6.
    EXPECT_STREQ(p.formats[0].data(), "#0");
    EXPECT_STREQ(p.formats[6].data(), "0.#####0");
}

struct FormatCase {
    double value;
    int decimals;
    const char* written;
};

// GoogleTest finds this overload through the parameter's namespace, so it must stay beside the
// struct. Without it a failing case would be shown as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << "«" << c.value << " with " << c.decimals << "»"; }

class Formats : public testing::TestWithParam<FormatCase> {};

TEST_P(Formats, WriteTheStoredFloatWithTheRecordsDecimals)
{
    const auto& c = GetParam();
    TPomiar p;
    p.value = static_cast<float>(c.value);
    p.decimals = c.decimals;
    EXPECT_EQ(p.FormatValue(), c.written);
}

// Halves round away from zero: 2.5 becomes 3, -2.5 becomes -3 and 0.25 becomes 0.3. Out-of-range
// counts use the nearest format, so 9 acts as 6 and -3 as 0.
INSTANTIATE_TEST_SUITE_P(TPomiar, Formats,
    testing::Values(FormatCase{2.5, 3, "2.500"}, FormatCase{2.5, 0, "3"}, FormatCase{-2.5, 0, "-3"},
                    FormatCase{-29.89, 2, "-29.89"}, FormatCase{-30.3, 2, "-30.30"},
                    FormatCase{0.25, 1, "0.3"},
                    FormatCase{1234567, 0, "1234567"}, FormatCase{0.5, 6, "0.500000"},
                    FormatCase{1.0 / 3.0, 5, "0.33333"},
                    // a count outside the seven formats is clamped, never a crash
                    FormatCase{2.5, 9, "2.500000"}, FormatCase{2.5, -3, "3"}));

TEST(TPomiar, FormatZeroMinMaxUseTheSameDecimals)
{
    TPomiar p;
    p.decimals = 2;
    p.zero = 1.5f;
    EXPECT_EQ(p.FormatZero(), "1.50");
    // The untouched extremes print exactly, because a float holds whole numbers up to 16777216
    // without rounding.
    EXPECT_EQ(p.FormatMin(), "9999999.00");
    EXPECT_EQ(p.FormatMax(), "-9999999.00");
}

struct TextCase {
    const char* text;
    int decimals;
    const char* written;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << "«" << c.text << "»"; }

class FormatText : public testing::TestWithParam<TextCase> {};

// FormatText carries the conversion rule: sign, digits, optional point and digits,
// optional exponent; anything else is "FormatError".
TEST_P(FormatText, ConvertsOrSaysFormatError)
{
    const auto& c = GetParam();
    TPomiar p;
    p.decimals = c.decimals;
    // If they were applied, "2.5" would come out as (2.5 - 100) * 3 = -292.500 instead of 2.500.
    p.zero = 100; // neither zero nor scale is applied
    p.scale = 3;
    EXPECT_EQ(p.FormatText(c.text), c.written) << "text «" << c.text << "»";
}

// The whole text has to fit the rule. One side of the point may be empty, as in ".5" and "5.", but
// not both, and an exponent needs digits. Blanks, a decimal comma, hexadecimal and "inf" are
// refused.
INSTANTIATE_TEST_SUITE_P(TPomiar, FormatText,
    testing::Values(TextCase{"2.5", 3, "2.500"}, TextCase{"2.5", 1, "2.5"}, TextCase{"-00", 0, "0"},
                    TextCase{"+1.25", 2, "1.25"}, TextCase{".5", 1, "0.5"}, TextCase{"5.", 0, "5"},
                    TextCase{"1e3", 0, "1000"}, TextCase{"-2.5E-1", 2, "-0.25"},
                    TextCase{"abc", 2, "FormatError"}, TextCase{"", 0, "FormatError"},
                    TextCase{" 1.5", 1, "FormatError"}, TextCase{"1,5", 1, "FormatError"},
                    TextCase{"1e", 0, "FormatError"}, TextCase{".", 0, "FormatError"},
                    TextCase{"--1", 0, "FormatError"}, TextCase{"0x10", 0, "FormatError"},
                    TextCase{"1.2.3", 0, "FormatError"}, TextCase{"inf", 0, "FormatError"}));

// returned is 0 when the reading was taken or the text was empty, and 1 when the text did not
// convert.
struct ZeroCase {
    const char* strWart;
    int returned;
    float zero;
    const char* zeroText;
    const char* strWartAfter;
};

void PrintTo(const ZeroCase& c, std::ostream* os) { *os << "«" << c.strWart << "»"; }

class TakeZero : public testing::TestWithParam<ZeroCase> {};

TEST_P(TakeZero, TakesTheTrimmedReadingOrKeepsTheOldZero)
{
    const auto& c = GetParam();
    TPomiar p;
    // A starting zero of 7 occurs in none of the readings, so a kept zero can be told from a newly
    // taken one.
    p.zero = 7;
    p.zeroText = "7";
    p.strWart = c.strWart;
    EXPECT_EQ(p.TakeZero(), c.returned);
    EXPECT_EQ(p.zero, c.zero);
    EXPECT_EQ(p.zeroText, c.zeroText);
    EXPECT_EQ(p.strWart, c.strWartAfter);
}

// The trimmed text is stored back even when it does not convert, so " 1 2 " becomes "1 2". An
// empty text returns 0 and keeps the old zero, but one made only of blanks returns 1, although it
// is empty once trimmed.
INSTANTIATE_TEST_SUITE_P(TPomiar, TakeZero,
    testing::Values(ZeroCase{"  1.25  ", 0, 1.25f, "1.25", "1.25"},
                    ZeroCase{"\t-3\r\n", 0, -3.0f, "-3", "-3"},
                    ZeroCase{"x", 1, 7.0f, "7", "x"},
                    ZeroCase{" 1 2 ", 1, 7.0f, "7", "1 2"},
                    ZeroCase{"", 0, 7.0f, "7", ""},
                    ZeroCase{"   ", 1, 7.0f, "7", ""}));

TEST(TPomiar, AHugeZeroStaysAFloatWithoutOverflowingTheConversion)
{
    TPomiar p;
    p.strWart = "1e300";
    EXPECT_EQ(p.TakeZero(), 0);
    // 1e300 is a valid double but far above the float limit of about 3.4e38. It becomes infinity
    // and still counts as a successful reading.
    EXPECT_TRUE(std::isinf(p.zero));
}

} // namespace
