/*
 * Checks the text helpers in three parts: searching and cutting strings with positions counted
 * from 1, converting between UTF-8 and Windows-1250, and turning dates into day numbers and back
 * into text. The tests share no state and touch no files, so each can run alone.
 */
#include "text/Cp1250.h"
#include "text/DateTime.h"
#include "text/Text.h"

#include <gtest/gtest.h>

using namespace text;

TEST(Text, FindPieceTrimCountFromOne)
{
    // Positions count from 1, which leaves 0 free to mean "not found".
    EXPECT_EQ(find("abcabc", "c"), 3);
    EXPECT_EQ(find("abc", "x"), 0);
    EXPECT_EQ(find("", "x"), 0);
    EXPECT_EQ(find("ABC", "b"), 0) << "search is case-sensitive";

    EXPECT_EQ(piece("abcdef", 2, 3), "bcd");
    EXPECT_EQ(piece("abcdef", 0, 2), "ab") << "a start below 1 counts as 1";
    EXPECT_EQ(piece("abcdef", -5, 2), "ab");
    EXPECT_EQ(piece("abcdef", 7, 2), "");
    EXPECT_EQ(piece("abcdef", 5, 100), "ef");
    EXPECT_EQ(piece("abcdef", 2, 0), "");

    // The length of 9 is needed: built from the literal alone, the string would end at the leading
    // NUL.
    EXPECT_EQ(trim(std::string("\0\t a b \r\n", 9)), "a b");
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim("\xB9x\xB9"), "\xB9x\xB9") << "bytes above 127 are characters, not blanks";
}

TEST(Cp1250, RoundTripsEveryByteAndReplacesWhatItCannotHold)
{
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    // Windows-1250 leaves a few byte values unassigned; they too must come back unchanged.
    EXPECT_EQ(utf8ToCp1250(cp1250ToUtf8(all)), all);

    EXPECT_EQ(cp1250ToUtf8("Dom\xB9\xB3\xB9\x63zaj"), "Domąłączaj");
    EXPECT_EQ(utf8ToCp1250("Błąd otwarcia pliku.."), "B\xB3\xB9\x64 otwarcia pliku..");
    // The literal is split because "b" would otherwise be read as a further digit of the hex
    // escape.
    EXPECT_EQ(utf8ToCp1250("a€b"), "a\x80" "b");
    EXPECT_EQ(utf8ToCp1250("日本"), "??");
    EXPECT_EQ(utf8ToCp1250("x\xC3"), "x?") << "a cut sequence at the end";
}

TEST(DateTime, DaysSince1899AndFormats)
{
    EXPECT_DOUBLE_EQ(toDateTime({1899, 12, 30, 0, 0, 0, 0}), 0.0);
    // 31 December is day 1, 1 January day 2, and noon adds the half.
    EXPECT_DOUBLE_EQ(toDateTime({1900, 1, 1, 12, 0, 0, 0}), 2.5);
    const double dt = toDateTime({2026, 12, 15, 9, 5, 7, 0});
    EXPECT_EQ(formatDateTime(dt), "2026-12-15 09:05:07");
    EXPECT_EQ(formatTime(dt), "09:05:07");
    EXPECT_EQ(formatHourMinute(dt), "09:05");
    EXPECT_EQ(formatTime(toDateTime({2026, 1, 1, 23, 59, 59, 999})), "23:59:59") << "never rounds up to the next day";

    double f = -1;
    EXPECT_TRUE(parseTime("00:01:00", f));
    // A time of day is a fraction of a day: one minute is 60 of 86400 seconds.
    EXPECT_DOUBLE_EQ(f, 60 / 86400.0);
    EXPECT_TRUE(parseTime("1:30:00", f));
    EXPECT_DOUBLE_EQ(f, 5400 / 86400.0);
    for (const char* bad : {"", "abc", "25:00:00", "12:60:00", "12:00:61", "12::00", "1:2:3:4", "-1:00:00"})
        EXPECT_FALSE(parseTime(bad, f)) << bad;
}
