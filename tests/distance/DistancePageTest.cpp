// Cutting the distance out of the sensor page's body, the zero applied to it, and a
// zeroing press.
#include "distance/DistancePage.h"
#include "support/DeviceNames.h"

#include <QByteArray>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

using namespace distance;

namespace {

// The cut looks for the id first and then for the next >, which ends the span tag, so other
// attributes in that tag don't get into the value.
const Markers sensorMarkers{"id=\"Data_Abstand_1\"", ">"};

struct LineBreakCase {
    const char* in;
    const char* out;
};

// Printed as an escaped string, so a failing case shows its \r and \n instead of breaking the
// output's own lines.
void PrintTo(const LineBreakCase& c, std::ostream* os)
{
    *os << ::testing::PrintToString(std::string(c.in));
}

class LineBreaks : public ::testing::TestWithParam<LineBreakCase> {};

TEST_P(LineBreaks, EveryLineEndsWithCrLf)
{
    EXPECT_EQ(normaliseLineBreaks(GetParam().in), GetParam().out);
}

// Only \r directly followed by \n counts as one break. In a\n\rb the two characters are two
// breaks, which leaves an empty line between a and b. A last line without a break gets one, and
// text already in CrLf form stays as it is.
INSTANTIATE_TEST_SUITE_P(Distance, LineBreaks,
                         ::testing::Values(LineBreakCase{"", ""}, LineBreakCase{"a", "a\r\n"},
                                           LineBreakCase{"a\rb\nc\r\nd", "a\r\nb\r\nc\r\nd\r\n"},
                                           LineBreakCase{"a\r\n", "a\r\n"}, LineBreakCase{"a\n\n", "a\r\n\r\n"},
                                           LineBreakCase{"a\n\rb", "a\r\n\r\nb\r\n"}));

struct TagCase {
    // Also the suffix of the generated test's name, so it must be unique within the suite and made
    // of letters and digits.
    const char* name;
    std::string text;
    std::string content;
};

void PrintTo(const TagCase& c, std::ostream* os)
{
    *os << c.name;
}

class TagContents : public ::testing::TestWithParam<TagCase> {};

// In LastTwoLeftOut the end tag starts at the 17th character; 17 less 9 is 8, and 8 characters
// from the 7th on give 01234567. In StartTagWithAttributes it starts at the 27th, so 18 characters
// are taken from the 6th on, and trimming then drops the leading blank.
TEST_P(TagContents, CountsAsThePageReaderAlwaysHas)
{
    EXPECT_EQ(TagContent(GetParam().text, "body"), GetParam().content);
}

INSTANTIATE_TEST_SUITE_P(
    Distance, TagContents,
    ::testing::Values(
        // The length is the end tag's place less 9, counted from the content's start:
        // the last two characters before the end tag are left out.
        TagCase{"LastTwoLeftOut", "<body>0123456789</body>", "01234567"},
        TagCase{"ShortBodyGivesZero", "<body>abc</body>", "0"},
        TagCase{"UpperCaseTagsGiveZero", "<BODY>0123456789abcdef</BODY>", "0"},
        TagCase{"NoEndTagGivesZero", "<body>0123456789abcdef", "0"},
        // Without the plain start tag the content starts at the 6th character.
        TagCase{"StartTagWithAttributes", "<body class=\"m\">0123456789</body>", "class=\"m\">0123456"},
        TagCase{"UpperCaseBrOnly", "<body>a<BR>b<br>c  </body>", "a\rb<br>c"},
        TagCase{"Trimmed", "<body>\r\n  x y  \r\n  </body>", "x y"}),
    [](const auto& info) { return info.param.name; });

struct ValueCase {
    const char* name;
    std::string body;
    std::string value;
};

// Prints the name alone, which keeps whole pages out of the failure output.
void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.name;
}

class ValueTexts : public ::testing::TestWithParam<ValueCase> {};

// The body's content is taken first, then the window from the start marker, then the 20 characters
// after the end marker. Leading blanks and line breaks are dropped, and the value ends at the
// first blank. Without a blank there is no value: in NoBlankWithinTwenty, 12.345 (6), </span> (7),
// <b> (3) and four x fill the 20. In EndMarkerBeyondWindow the id attribute is 19 characters long
// and the blank after it is the 20th, so the whole attribute comes out.
TEST_P(ValueTexts, CutFromTheBody)
{
    EXPECT_EQ(cutValueText(GetParam().body, sensorMarkers), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Distance, ValueTexts,
    ::testing::Values(
        ValueCase{"Plain", "<body><p><span id=\"Data_Abstand_1\">  12.345 mm</span></p>\n</body>", "12.345"},
        ValueCase{"LinesBrokenByLf", "<body>\n<span id=\"Data_Abstand_1\">\n  12.345 mm</span>\n</body>", "12.345"},
        ValueCase{"ErrorDisplay",
                  "<body><span id=\"Data_Abstand_1\"><font color=\"red\">Error</font></span>\n</body>", "<font"},
        ValueCase{"NoBlankWithinTwenty",
                  "<body><span id=\"Data_Abstand_1\">12.345</span><b>xxxxxxxxxxxxxxxx</b> mm\n</body>", ""},
        ValueCase{"UpperCaseBody", "<BODY><span id=\"Data_Abstand_1\">  12.345 mm</span>\n</BODY>", ""},
        ValueCase{"BodyWithAttributes",
                  "<body onload=\"go()\"><span id=\"Data_Abstand_1\">  12.345 mm</span>\n</body>", "12.345"},
        // The 200-character window starts at the beginning of the page text.
        ValueCase{"MarkerAbsent", "<body><p>Abstand:  7.5 mm</p>\n</body>", "Abstand:"},
        // The end marker lies beyond the 200 characters: the 20 are taken from the
        // marker itself.
        ValueCase{"EndMarkerBeyondWindow",
                  "<body><span id=\"Data_Abstand_1\" title=\"" + std::string(200, 'x')
                      + "\">  12.345 mm</span>\n</body>",
                  "id=\"Data_Abstand_1\""},
        ValueCase{"BrBecomesLineEnd", "<body><span id=\"Data_Abstand_1\">12.345<BR>mm m</span>\n</body>", "12.345\r\nmm"}),
    [](const auto& info) { return info.param.name; });

// The > in this text is no boundary: the cut starts at the x and ends at the first blank, which
// gives x> and not 4.25.
TEST(DistanceReading, EmptyMarkersMarkNothing)
{
    EXPECT_EQ(cutValueText("<body>x>  4.25 mm</span>\n</body>", Markers{"", ""}), "x>");
}

struct ZeroCase {
    const char* name;
    // While false, the zero is ignored whatever it holds, as the 10 in NotZeroed shows.
    bool zeroed;
    // As a float, 0.1 is really 0.100000001490116, so 12.345 less the zero gives 12.2449999985099
    // and not 12.245.
    float zero;
    std::string raw;
    std::string text;
};

void PrintTo(const ZeroCase& c, std::ostream* os)
{
    *os << c.name;
}

class ZeroApplied : public ::testing::TestWithParam<ZeroCase> {};

TEST_P(ZeroApplied, RawKeptTextLessTheZero)
{
    TPomiar q;
    q.zeroed = GetParam().zeroed;
    q.zero = GetParam().zero;
    // Both start with a text that no case expects, so an output left unwritten fails the test.
    std::string raw = "old", text = "old";
    takeReading(GetParam().raw, q, raw, text);
    EXPECT_EQ(raw, GetParam().raw);
    EXPECT_EQ(text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Distance, ZeroApplied,
    ::testing::Values(ZeroCase{"NotZeroed", false, 10.0f, "12.5", "12.5"},
                      ZeroCase{"Zeroed", true, 10.0f, "12.5", "2.5"},
                      ZeroCase{"Negative", true, 10.0f, "7.5", "-2.5"},
                      ZeroCase{"ToZero", true, 12.5f, "12.5", "0"},
                      // The zero is single precision, the difference general with 15 digits.
                      ZeroCase{"SinglePrecisionZero", true, 0.1f, "12.345", "12.2449999985099"},
                      // No number while zeroed: the raw text goes on to the line.
                      ZeroCase{"ErrorMarkerWhileZeroed", true, 10.0f, "<font", "<font"},
                      ZeroCase{"EmptyWhileZeroed", true, 10.0f, "", ""}),
    [](const auto& info) { return info.param.name; });

TEST(DistanceZeroing, TwoPressesOnAStillTargetGiveTheRawReadingsBack)
{
    TPomiar q;
    // The button's state, kept by the caller and flipped by each press that finds a number.
    bool down = false;
    std::string raw, text;
    ASSERT_TRUE(zeroOnReading(std::string("12.5"), q, down, raw, text));
    EXPECT_TRUE(down);
    EXPECT_EQ(q.zeroed, 1);
    EXPECT_FLOAT_EQ(q.zero, 12.5f);
    EXPECT_EQ(q.zeroText, "12.5");
    takeReading("12.5", q, raw, text);
    EXPECT_EQ(text, "0");

    // The second press sees 12.5 less the zero of 12.5, which is 0, and stores that as the new
    // zero. Readings then come through unchanged although the zeroed mark is still set.
    ASSERT_TRUE(zeroOnReading(std::string("12.5"), q, down, raw, text));
    EXPECT_FALSE(down);
    EXPECT_EQ(q.zeroed, 1) << "the mark stays for good";
    EXPECT_FLOAT_EQ(q.zero, 0.0f);
    EXPECT_EQ(q.zeroText, "0");
    takeReading("12.5", q, raw, text);
    EXPECT_EQ(text, "12.5");
    EXPECT_EQ(raw, "12.5");
}

// 12.5 less the old zero of 10 gives 2.5, and this replaces the old zero instead of adding to it.
// The raw text stays uncorrected.
TEST(DistanceZeroing, NewZeroIsTheReadingCorrectedByThePreviousZero)
{
    TPomiar q;
    q.zeroed = 1;
    q.zero = 10.0f;
    bool down = true;
    std::string raw, text;
    ASSERT_TRUE(zeroOnReading(std::string("12.5"), q, down, raw, text));
    EXPECT_FALSE(down);
    EXPECT_FLOAT_EQ(q.zero, 2.5f);
    EXPECT_EQ(q.zeroText, "2.5");
    EXPECT_EQ(raw, "12.5");
}

// A reading that is present but no number still replaces both texts, while an absent one leaves
// them at 12.0, hence the value_or below. The zero and the button start at values other than their
// defaults, so a reset would show as well as an overwrite.
TEST(DistanceZeroing, NoNumberChangesNothingButTheReading)
{
    for (const std::optional<std::string>& reading :
         {std::optional<std::string>("<font"), std::optional<std::string>(""), std::optional<std::string>()}) {
        TPomiar q;
        q.zero = 1.5f;
        q.zeroText = "1.5";
        bool down = true;
        std::string raw = "12.0", text = "12.0";
        EXPECT_FALSE(zeroOnReading(reading, q, down, raw, text));
        EXPECT_TRUE(down);
        EXPECT_EQ(q.zeroed, 0);
        EXPECT_FLOAT_EQ(q.zero, 1.5f);
        EXPECT_EQ(q.zeroText, "1.5");
        EXPECT_EQ(raw, reading.value_or("12.0"));
        EXPECT_EQ(text, reading.value_or("12.0"));
    }
}

// The fuzz seeds of the page reader are sensor pages with the fuzzer's three trailing
// bytes (zero, flags); the pages themselves read as the sensor's do and name the
// sensor only as NCDT2300.
TEST(DistanceSeeds, PagesReadAsTheSensorsAndNameOnlyTheNCDT2300)
{
    struct Seed {
        const char* name;
        const char* value;
    };
    // The zeroed seed gives the same value as the plain one, because cutting the value knows
    // nothing of the zero.
    for (const Seed& seed : {Seed{"measuring", "12.359"}, Seed{"measuring-zeroed", "12.359"},
                             Seed{"error-display", "<font"}}) {
        SCOPED_TRACE(seed.name);
        std::ifstream in(std::string(KELVARIO_TEST_DATA) + "/fuzz/distance_page/" + seed.name, std::ios::binary);
        ASSERT_TRUE(in) << seed.name;
        // The extra parentheses keep this from being parsed as a function declaration.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Must hold before the three bytes are cut off: the size is unsigned, and a shorter file
        // would wrap around in the subtraction.
        ASSERT_GT(bytes.size(), 3u);
        const std::string page = normaliseLineBreaks(bytes.substr(0, bytes.size() - 3));
        EXPECT_EQ(cutValueText(page, sensorMarkers), seed.value);
    }
    // Goes through every entry of the directory, so a seed added later is checked for model names
    // without being listed above.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(KELVARIO_TEST_DATA) + "/fuzz/distance_page")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(devicenames::foreignModelWords(bytes), std::vector<std::string>{}) << entry.path();
    }
}

TEST(DistanceDefaults, SensorAddressFromTheEnvironmentAlwaysWithThePath)
{
    const QByteArray saved = qgetenv("KELVARIO_SENSOR_ADDRESS");
    // qgetenv gives an empty result both for an unset and for an empty variable, so whether it was
    // set is kept separately for restoring it.
    const bool wasSet = qEnvironmentVariableIsSet("KELVARIO_SENSOR_ADDRESS");

    // Without the variable the factory host stands in (only compared, never reached).
    const std::string factory = std::string(factorySensorHost) + "/meas.html?idx=0";
    qunsetenv("KELVARIO_SENSOR_ADDRESS");
    EXPECT_EQ(defaultSensorAddress(), factory);
    qputenv("KELVARIO_SENSOR_ADDRESS", "");
    EXPECT_EQ(defaultSensorAddress(), factory);
    // An address that already ends in the path is kept as it is; the one below ends in a slash and
    // gets the path without a second slash.
    qputenv("KELVARIO_SENSOR_ADDRESS", "http://127.0.0.1:9/meas.html?idx=0");
    EXPECT_EQ(defaultSensorAddress(), "http://127.0.0.1:9/meas.html?idx=0");
    qputenv("KELVARIO_SENSOR_ADDRESS", "http://127.0.0.1:8080/");
    EXPECT_EQ(defaultSensorAddress(), "http://127.0.0.1:8080/meas.html?idx=0");

    // Leaves the process environment as it was for the tests that follow. The checks above are
    // EXPECTs, so this is reached even when one of them fails.
    if (wasSet)
        qputenv("KELVARIO_SENSOR_ADDRESS", saved);
    else
        qunsetenv("KELVARIO_SENSOR_ADDRESS");
}

} // namespace
