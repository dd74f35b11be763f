/*
 * Compares the text listing that listParserTest produces for one module line with the exact lines
 * expected. The listing first reports what it finds in the line itself, then the modules already
 * registered in the TWS72 passed to it. Tests that need a module therefore call ParseTransmission
 * beforehand, once to register it and a second time to give it values. The expected text is put
 * together from a head, a module block and channel rows.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "SampleLines.h"
#include "sensors/ParserTestListing.h"
#include "text/Cp1250.h"
#include "text/DateTime.h"

using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

// A fixed time makes the clock lines of the listing predictable, "Teraz= 14:05:09" among them.
const double kNow = text::toDateTime({2026, 3, 7, 14, 5, 9});

std::string cp(const char* utf8) { return text::utf8ToCp1250(utf8); }

// What the listing says of sample line 1 before the module table.
std::vector<std::string> line1Head()
{
    // NextTransisja is the current time plus the NeTx interval: 14:05:09 + 00:00:59 = 14:06:08.
    // L10 is shown as the text "-00", while its double has gone through a number and reads 0.
    return {"Bat= 3.9",
            "L10= -00",
            "2*L10= 0",
            "L1= -2.34",
            "Teraz= 14:05:09",
            "NextTransisja = 14:06:08",
            "Zwracaj nazwe= WS72L4N7609",
            "nazwaSystemu= WS72L4N7609",
            "czasSystemu= 00:01:12",
            "Error= 777707",
            "Pomiary= L1 -2.34 L2 -12.5 L10 -00 L7  -9.21"};
}

// Only the parameters depend on how often the line was parsed: one pass gives 1 transmission, 0
// channels and an empty list, two passes give 2, 10 and the four values. The rest is the same
// after either pass.
std::vector<std::string> moduleOfLine1(int transmissions, int channels, const std::string& list)
{
    // Just the strings with Polish letters need cp(); plain ASCII has the same bytes in UTF-8 and
    // Windows-1250.
    return {cp("----- Lista systemów. Ilosc= 1-----------"),
            "--->System nr. 0",
            "nrSystemu= 0",
            "nazwaSystemu= WS72L4N7609",
            "czasSystemu= 00:01:12",
            "Error= 777707",
            "Pomiary= L1 -2.34 L2 -12.5 L10 -00 L7  -9.21",
            "Zwracaj nap.Bateri= 3.9",
            "Zwracaj temp.Baterii= 22.5",
            cp("Max kanałów= ") + std::to_string(channels),
            cp("Ilość pomiarów= ") + std::to_string(transmissions),
            "PomiaryWynik= " + list,
            "K: Przecine: Etykieta: strWart.: Wartosc: Zero:    Min:   Max: "};
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ParserTestListing, SampleLine1BeforeDodajEndsWithNoModules)
{
    TWS72 d;
    const auto r = listParserTest(d, samples::line1, kNow);
    EXPECT_EQ(r.error, "");
    EXPECT_THAT(r.lines, ElementsAreArray(concat(line1Head(), {cp("Brak systemów")})));
    // The head shows the module's name, yet reading the header fields does not add the module to
    // the table.
    EXPECT_EQ(d.systemCount, 0); // the listing registers nothing
}

TEST(ParserTestListing, AfterOneDodajTheModuleIsListedWithoutChannelRows)
{
    TWS72 d;
    d.ParseTransmission(samples::line1, true, kNow); // Button8Click
    const auto r = listParserTest(d, samples::line1, kNow);
    EXPECT_THAT(r.lines, ElementsAreArray(concat(line1Head(), moduleOfLine1(1, 0, ""))));
}

TEST(ParserTestListing, AfterTwoDodajTheChannelRowsUpToTheHighestFedRecordFollow)
{
    TWS72 d;
    d.ParseTransmission(samples::line1, true, kNow);
    d.ParseTransmission(samples::line1, true, kNow);
    const auto r = listParserTest(d, samples::line1, kNow);
    // The channel count is 10 because L10 is the highest record fed, so rows for L3 to L6, L8 and
    // L9 appear although the line has no such channels.
    auto expected = concat(line1Head(), moduleOfLine1(2, 10, "  L1 -2.34  L2 -12.5 L10 0.000  L7 -9.21"));
    // A record that was never fed still shows its starting values: zero 0, minimum 9999999 and
    // maximum -9999999.
    const std::string untouched = "  0  9999999  -9999999";
    const std::string gap(11, ' ');
    expected.insert(expected.end(),
        {"1   2" + gap + "L1      -2.34    -2.34  0.00  -2.34  -2.34",
         "2   1" + gap + "L2      -12.5    -12.5  0.0  -12.5  -12.5",
         "0   0" + gap + "L3          0" + untouched,
         "0   0" + gap + "L4          0" + untouched,
         "0   0" + gap + "L5          0" + untouched,
         "0   0" + gap + "L6          0" + untouched,
         "4   2" + gap + "L7      -9.21    -9.21  0.00  -9.21  -9.21",
         "0   0" + gap + "L8          0" + untouched,
         "0   0" + gap + "L9          0" + untouched,
         "3   3" + gap + "L10      -00    0.000  0.000  0.000  0.000"});
    EXPECT_THAT(r.lines, ElementsAreArray(expected));
}

TEST(ParserTestListing, KeysAreBlankDelimited)
{
    TWS72 d;
    const auto two = listParserTest(d, samples::line2, kNow).lines;
    // Stops the test when the listing is too short, since the iterator range below would otherwise
    // run past the end.
    ASSERT_GE(two.size(), 3u);
    EXPECT_THAT(std::vector<std::string>(two.begin(), two.begin() + 3),
                ElementsAre("Bat= 4.0", "Brak L10", "L1= -29.89"));
    const auto three = listParserTest(d, samples::line3, kNow).lines;
    ASSERT_GE(three.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(three.begin(), three.begin() + 4),
                ElementsAre("Bat= 4.0", "L10= -30.30", "2*L10= -60.6", "Brak L1"));
}

TEST(ParserTestListing, AShortTextHasNothingToTest)
{
    TWS72 d;
    // The longest of these texts has 15 characters and still counts as too short; the 27
    // characters used in the next test get the full listing. Being too short is reported as a
    // line, not as an error.
    for (const char* t : {"Dodaj..", "", "WS72A 00:00:01 "}) {
        const auto r = listParserTest(d, t, kNow);
        EXPECT_THAT(r.lines, ElementsAre(cp("Nie ma co testować"))) << t;
        EXPECT_EQ(r.error, "");
    }
}

TEST(ParserTestListing, WithoutKeysEachSectionSaysWhatIsMissing)
{
    TWS72 d;
    const auto r = listParserTest(d, "just some text without keys", kNow);
    EXPECT_THAT(std::vector<std::string>(r.lines.begin(), r.lines.begin() + 4),
                ElementsAre("Bat= ", "Brak L10", "Brak L1", "Brak NeTx"));
    EXPECT_EQ(r.lines.back(), cp("Brak systemów"));
}

TEST(ParserTestListing, AConversionErrorStopsTheListingAfterTheLineThatShowedIt)
{
    struct Case {
        const char* line;
        std::vector<std::string> lines;
    };
    // The raw text is listed before it is converted, so the offending value is the last thing
    // shown: "L10= abc" appears, its double does not. With "L10 <" the next word, "<", is taken as
    // the value. A bad or empty NeTx time stops the listing after the current time.
    for (const Case& c :
         {Case{"WS72A 00:00:01 L10 abc < NeTx 00:00:59 Bat 3.9 >", {"Bat= 3.9", "L10= abc"}},
          Case{"WS72A 00:00:01 L10 < NeTx 00:00:59 >", {"Bat= ", "L10= <"}},
          Case{"WS72A 00:00:01 L1 5 < NeTx 99:99 >", {"Bat= ", "Brak L10", "L1= 5", "Teraz= 14:05:09"}},
          Case{"WS72A 00:00:01 L1 5 < NeTx ", {"Bat= ", "Brak L10", "L1= 5", "Teraz= 14:05:09"}}}) {
        TWS72 d;
        const auto r = listParserTest(d, c.line, kNow);
        EXPECT_EQ(r.lines, c.lines) << c.line;
        EXPECT_NE(r.error, "") << c.line;
        EXPECT_EQ(d.nazwaSystemu, "") << "header fields untouched when the listing stops early";
    }
}

} // namespace
