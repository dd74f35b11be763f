/*
 * Checks the parser of module lines from the header fields and key lookup up to the module table
 * and the channel records. ParseTransmission reads the header, then looks the module up by name:
 * an unknown one is registered if allowed and the call returns -1, a known one is updated and its
 * index returned. Channel values are therefore scanned only from a module's second line on, which
 * is why many tests go through parseRegistered. The channel records belong to the parser and are
 * shared by its modules, so values from one module remain visible after another has been parsed.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "SampleLines.h"
#include "sensors/TWS72.h"

namespace {

constexpr double kNow = 46000.5; // a fixed local time for lastUpdate

TEST(TWS72, LabelsTheFirstTwelveChannelRecords)
{
    const TWS72 d;
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(d.channels[i].label, "L" + std::to_string(i + 1));
    // Records from index 12 on have an empty label, which matters when a tag in the line comes
    // without a value.
    EXPECT_EQ(d.channels[12].label, "");
    EXPECT_EQ(d.columnWidth, 10);
    EXPECT_EQ(d.systemCount, 0);
}

// next is the time after NeTx or, failing that, after M_S; fromNeTx tells which key supplied it.
struct HeaderCase {
    std::string line;
    const char* name;
    const char* clock;
    const char* measurements;
    const char* error;
    const char* next;
    int fromNeTx;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << "«" << c.line << "»"; }

class Header : public testing::TestWithParam<HeaderCase> {};

TEST_P(Header, ZwracajNazweSetsTheHeaderFields)
{
    const auto& c = GetParam();
    TWS72 d;
    d.nextFromNeTx = 1; // must be reset when the line has no "NeTx"
    EXPECT_EQ(d.ZwracajNazwe(c.line), c.name);
    EXPECT_EQ(d.nazwaSystemu, c.name);
    EXPECT_EQ(d.czasSystemu, c.clock);
    EXPECT_EQ(d.measurements, c.measurements);
    EXPECT_EQ(d.error, c.error);
    EXPECT_EQ(d.nextTransmission, c.next);
    EXPECT_EQ(d.nextFromNeTx, c.fromNeTx);
}

// Dashes mean that a field was not found, while an empty text means its key was found but no blank
// ends the word after it: "Err12" at the end of the line gives "", "Err12 x" gives "12". A lone
// "WS72A" yields no name for the same reason. The clock must have the form 00:00:00, and without
// it there are no measurements either. Measurements also need the closing "<".
INSTANTIATE_TEST_SUITE_P(TWS72, Header, testing::Values(
    HeaderCase{samples::line1, "WS72L4N7609", "00:01:12", "L1 -2.34 L2 -12.5 L10 -00 L7  -9.21", "777707", "00:00:59", 1},
    HeaderCase{samples::line2, "WS72L4N7608", "00:09:13", "L1  -29.89 L2  -30.57 L3  -30.61 L4  -30.30", "000077", "00:00:59", 1},
    HeaderCase{samples::line3, "WS72L4N7610", "00:09:23", "L7  -29.89 L8  -30.57 L9  -30.61 L10  -30.30", "000077", "00:00:59", 1},
    // the prefix may stand after other text; without it the first word is the name
    HeaderCase{"xx WS72A 00:01:12 L1 5 < Err1 >", "WS72A", "00:01:12", "L1 5", "1", "----", 0},
    HeaderCase{"ABC 00:01:12 L1 5 < >", "ABC", "00:01:12", "L1 5", "----", "----", 0},
    HeaderCase{"WS72A", "", "--:--:--", "", "----", "----", 0},
    HeaderCase{"WS72A 0:01:12 L1 5 < Err1 >", "WS72A", "--:--:--", "", "1", "----", 0},
    HeaderCase{"WS72A 00-01-12 L1 5 <", "WS72A", "--:--:--", "", "----", "----", 0},
    HeaderCase{"WS72A 00:01:12 L1 5 Err12 x", "WS72A", "00:01:12", "", "12", "----", 0},
    HeaderCase{"WS72A 00:01:12 < Err3 >", "WS72A", "00:01:12", "", "3", "----", 0},
    HeaderCase{"WS72A 00:01:12 L1 5 < Err12", "WS72A", "00:01:12", "L1 5", "", "----", 0},
    HeaderCase{"WS72A 00:01:12 L1 5 < M_S 00:10:00 >", "WS72A", "00:01:12", "L1 5", "----", "00:10:00", 0},
    HeaderCase{"WS72A 00:01:12 L1 5 < NeTx 00:00:59", "WS72A", "00:01:12", "L1 5", "----", "", 1},
    HeaderCase{"", "", "--:--:--", "", "----", "----", 0}));

struct KeyCase {
    std::string line;
    const char* key;
    int position;
    const char* value;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << "«" << c.line << " / " << c.key << "»"; }

class Keys : public testing::TestWithParam<KeyCase> {};

// The position is that of the blank before the key, counted from 1, so in "WS72A Bat 3.9" the key
// Bat is at 6. Zero means the key is missing.
TEST_P(Keys, FindBlankDelimitedKeysAndTheWordAfterThem)
{
    const auto& c = GetParam();
    EXPECT_EQ(TWS72::KeyPosition(c.line, c.key), c.position);
    EXPECT_EQ(TWS72::ValueAfterKey(c.line, c.key), c.value);
}

// The key "T" is found at 86 as a word of its own, not inside "NeTx". Several blanks between key
// and value are skipped, as in "T  22.5". A key may also be passed with its own blanks and gives
// the same kind of position.
INSTANTIATE_TEST_SUITE_P(TWS72, Keys, testing::Values(
    KeyCase{samples::line1, "Bat", 94, "3.9"},
    KeyCase{samples::line1, "T", 86, "22.5"},
    KeyCase{samples::line1, "L10", 40, "-00"},
    KeyCase{samples::line1, "L1", 22, "-2.34"},
    KeyCase{samples::line1, " NeTx ", 71, "00:00:59"},
    // "L1" inside "L10" is not the key "L1"
    KeyCase{samples::line3, "L1", 0, ""},
    // a missing key gives nothing, not the line's second word
    KeyCase{samples::line1, "Xyz", 0, ""},
    KeyCase{"WS72A 00:00:01 L1 5 <", "Bat", 0, ""},
    // no blank after the word that follows the key
    KeyCase{"WS72A Bat 3.9", "Bat", 6, ""}));

// Registers the module of `line` by a first line of the same module.
int parseRegistered(TWS72& d, const std::string& line)
{
    d.ParseTransmission(line, true, kNow);
    // The second call is the one that scans values. It returns the module's index, so a second
    // module registered in the same parser gives 1.
    return d.ParseTransmission(line, true, kNow);
}

TEST(TWS72, FirstLineRegistersTheModuleAndValuesCountFromTheSecond)
{
    TWS72 d;
    EXPECT_EQ(d.ParseTransmission(samples::line1, true, kNow), -1);
    ASSERT_EQ(d.systemCount, 1);
    // This is a reference, so the checks after the second call read the updated module and not a
    // copy of its first state.
    const TSystem& s = d.systems[0];
    EXPECT_EQ(s.nazwaSystemu, "WS72L4N7609");
    EXPECT_EQ(s.transmissionCount, 1);
    EXPECT_EQ(s.batteryVoltage, "3.9");
    EXPECT_EQ(s.batteryTemperature, "22.5");
    EXPECT_EQ(s.nextTransmission, "00:00:59");
    EXPECT_EQ(s.nextFromNeTx, 1);
    // Registration fills in the header and battery fields and counts the transmission, but leaves
    // the values, the update flag and the update time untouched.
    EXPECT_EQ(s.PomiaryWynik, "");
    EXPECT_EQ(s.updated, 0);
    EXPECT_EQ(s.lastUpdate, 0);
    EXPECT_EQ(s.channelCount, 0);
    EXPECT_EQ(d.lastResult, "");
    EXPECT_EQ(d.channels[0].valid, 0);

    EXPECT_EQ(d.ParseTransmission(samples::line1, true, kNow), 0);
    EXPECT_EQ(d.systemCount, 1);
    EXPECT_EQ(s.transmissionCount, 2);
    EXPECT_EQ(s.updated, 1);
    EXPECT_EQ(s.lastUpdate, kNow);
    EXPECT_EQ(d.currentSystem, 0);
    EXPECT_EQ(d.channels[0].valid, 1);
    EXPECT_EQ(s.PomiaryWynik, d.lastResult);
}

TEST(TWS72, ScansTheChannelsOfSampleLine1)
{
    TWS72 d;
    parseRegistered(d, samples::line1);
    struct Expect {
        int index, position, decimals;
        const char* strWart;
        const char* written;
    };
    // index follows the label and position the order in the line: L10 is record 9 but stands
    // third, and L7 is record 6 but stands fourth.
    for (const Expect& e : {Expect{0, 1, 2, "-2.34", "-2.34"}, Expect{1, 2, 1, "-12.5", "-12.5"},
                            Expect{9, 3, 3, "-00", "0.000"}, Expect{6, 4, 2, "-9.21", "-9.21"}}) {
        const TPomiar& ch = d.channels[e.index];
        SCOPED_TRACE(ch.label);
        EXPECT_EQ(ch.position, e.position);
        EXPECT_EQ(ch.decimals, e.decimals);
        EXPECT_EQ(ch.strWart, e.strWart);
        EXPECT_EQ(ch.valid, 1);
        EXPECT_EQ(ch.FormatValue(), e.written);
        EXPECT_EQ(ch.labelAndValue, ch.label + " " + e.written);
    }
    EXPECT_EQ(d.channels[2].valid, 0); // L3 not in the line
    // entries padded toward 10: eight characters get two blanks, nine get one
    EXPECT_EQ(d.lastResult, "  L1 -2.34  L2 -12.5 L10 0.000  L7 -9.21");
    EXPECT_EQ(d.systems[0].channelCount, 10); // L10 is record 9
}

TEST(TWS72, ScansTheChannelsOfSampleLines2And3)
{
    TWS72 d;
    parseRegistered(d, samples::line2);
    EXPECT_EQ(d.lastResult, " L1 -29.89 L2 -30.57 L3 -30.61 L4 -30.30");
    EXPECT_EQ(d.systems[0].channelCount, 4);
    EXPECT_EQ(d.systems[0].batteryVoltage, "4.0");
    EXPECT_EQ(d.systems[0].batteryTemperature, "22.2");

    EXPECT_EQ(parseRegistered(d, samples::line3), 1);
    // Width 10 is a minimum that includes the separating blank. "L10 -30.30" already has ten
    // characters and still gets one blank in front, so entries never run together.
    EXPECT_EQ(d.lastResult, " L7 -29.89 L8 -30.57 L9 -30.61 L10 -30.30");
    // The count is the highest record fed plus one, not the number of channels in the line: four
    // values, L7 to L10, give 10.
    EXPECT_EQ(d.systems[1].channelCount, 10);
    // channel records are shared: module 0's L1 keeps its value
    EXPECT_EQ(d.channels[0].FormatValue(), "-29.89");
    EXPECT_EQ(d.channels[9].position, 4);
}

struct ValueCase {
    const char* text;
    int decimals;
    int valid;
    const char* written;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << "«" << c.text << "»"; }

class ChannelValue : public testing::TestWithParam<ValueCase> {};

// The decimals are the characters after the point or, when there is no point, the length of the
// whole text, with 5 as the upper limit. "-00" gives 3, "123456" gives 5 instead of 6, and "5."
// gives 0.
TEST_P(ChannelValue, DecimalsComeFromTheValueText)
{
    const auto& c = GetParam();
    TWS72 d;
    // Zero and scale are set before parsing because the value is worked out while scanning, as
    // (reading - zero) * scale.
    d.channels[0].zero = 2;
    d.channels[0].scale = 3;
    parseRegistered(d, std::string("WS72A 00:00:01 L1 ") + c.text + " < >");
    const TPomiar& ch = d.channels[0];
    EXPECT_EQ(ch.decimals, c.decimals);
    EXPECT_EQ(ch.valid, c.valid);
    EXPECT_EQ(ch.FormatValue(), c.written);
    // a value that is not a number still lands in the list and the extremes
    EXPECT_EQ(ch.FormatMax(), c.written);
    EXPECT_EQ(ch.FormatMin(), c.written);
}

// Text that is no number counts as a reading of 0, so "abc" becomes (0 - 2) * 3 = -6. Its three
// characters make three decimals, and only the valid flag tells it from a real reading.
INSTANTIATE_TEST_SUITE_P(TWS72, ChannelValue, testing::Values(
    ValueCase{"1.5", 1, 1, "-1.5"},        // (1.5 - 2) * 3
    ValueCase{"123456", 5, 1, "370362.00000"},
    ValueCase{"-00", 3, 1, "-6.000"},
    ValueCase{"5.", 0, 1, "9"},
    ValueCase{"2.123456789", 5, 1, "0.37037"},
    ValueCase{"abc", 3, 0, "-6.000"},
    ValueCase{"1,5", 3, 0, "-6.000"}));

TEST(TWS72, TheFirstValueSetsTheExtremesOnlyInsideTheirStartingRange)
{
    struct Case {
        const char* text;
        const char* max;
        const char* min;
    };
    // The maximum starts at -9999999 and the minimum at 9999999, and a value has to pass them to
    // replace them. -10000000 lies below both, so it sets the minimum only; 10000000 lies above
    // both and sets the maximum only.
    for (const Case& c : {Case{"5.5", "5.5", "5.5"}, Case{"-10000000.0", "-9999999.0", "-10000000.0"},
                          Case{"10000000.0", "10000000.0", "9999999.0"}}) {
        TWS72 d;
        parseRegistered(d, std::string("WS72A 00:00:01 L1 ") + c.text + " <");
        EXPECT_EQ(d.channels[0].FormatMax(), c.max) << c.text;
        EXPECT_EQ(d.channels[0].FormatMin(), c.min) << c.text;
    }
}

TEST(TWS72, ExtremesOnlyMoveOutward)
{
    TWS72 d;
    parseRegistered(d, "WS72A 00:00:01 L1 5.0 <");
    d.ParseTransmission("WS72A 00:00:02 L1 -1.0 <", true, kNow);
    d.ParseTransmission("WS72A 00:00:03 L1 2.0 <", true, kNow);
    // The last reading, 2.0, lies between the extremes set by 5.0 and -1.0, so it changes the
    // value and nothing else.
    EXPECT_EQ(d.channels[0].FormatValue(), "2.0");
    EXPECT_EQ(d.channels[0].FormatMax(), "5.0");
    EXPECT_EQ(d.channels[0].FormatMin(), "-1.0");
}

TEST(TWS72, ATagWithoutAValueFeedsTheUnlabelledRecords)
{
    TWS72 d;
    parseRegistered(d, "WS72A 00:00:01 L1 1.5 L2 < >");
    EXPECT_EQ(d.channels[0].FormatValue(), "1.5");
    EXPECT_EQ(d.channels[1].valid, 0); // L2 got nothing
    EXPECT_EQ(d.channels[1].strWart, "");
    // With no word after it, "L2" is taken as the value of an empty tag. That matches the records
    // with an empty label, from 12 up to 127, and the last of them raises the channel count to
    // 128.
    EXPECT_EQ(d.channels[12].strWart, "L2");
    EXPECT_EQ(d.channels[127].strWart, "L2");
    EXPECT_EQ(d.channels[127].valid, 0);
    EXPECT_EQ(d.channels[127].position, 2);
    EXPECT_EQ(d.systems[0].channelCount, 128);
}

TEST(TWS72, ATagNoRecordCarriesEndsTheScan)
{
    TWS72 d;
    // The scan stops at L99, so the L2 value behind it is never read, even though L2 does have a
    // record.
    parseRegistered(d, "WS72A 00:00:01 L1 1 L99 5 L2 7 <");
    EXPECT_EQ(d.channels[0].valid, 1);
    EXPECT_EQ(d.channels[1].valid, 0);
    EXPECT_EQ(d.lastResult, "    L1 1.0"); // "1" counts one decimal
    EXPECT_EQ(d.systems[0].channelCount, 1);
}

TEST(TWS72, ALastValueIsCutToTwentyCharacters)
{
    TWS72 d;
    parseRegistered(d, "WS72A 00:00:01 L1 1234567890.1234567890123 <");
    // The value in the line has 24 characters; the last four are dropped before it is stored.
    EXPECT_EQ(d.channels[0].strWart, "1234567890.123456789");
}

TEST(TWS72, TheEleventhModuleIsNotRegistered)
{
    TWS72 d;
    for (int i = 0; i < 10; ++i) {
        const std::string line = "WS72M" + std::to_string(i) + " 00:00:01 L1 1.0 <";
        // Registering returns -1 as well, so the return value alone does not tell a new module
        // from a refused one; systemCount does.
        EXPECT_EQ(d.ParseTransmission(line, true, kNow), -1);
        EXPECT_EQ(d.systems[i].nrSystemu, i);
    }
    EXPECT_EQ(d.systemCount, 10);
    const std::string eleventh = "WS72M10 00:00:01 L1 7.0 <";
    // Sent twice because a registered module would deliver values from its second line. Here the
    // second pass changes no more than the first: the header is read, but no channel is fed.
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(d.ParseTransmission(eleventh, true, kNow), -1);
        EXPECT_EQ(d.systemCount, 10);
        EXPECT_EQ(d.nazwaSystemu, "WS72M10");
        EXPECT_EQ(d.lastResult, "");
        EXPECT_EQ(d.channels[0].valid, 0);
    }
    // the registered ones still update
    EXPECT_EQ(d.ParseTransmission("WS72M9 00:00:02 L1 2.0 <", true, kNow), 9);
    EXPECT_EQ(d.channels[0].FormatValue(), "2.0");
}

TEST(TWS72, WithoutAddNewAnUnknownModuleStaysUnregistered)
{
    TWS72 d;
    // The header fields are still filled from the line, so the caller can see the name of a module
    // it chose not to add.
    EXPECT_EQ(d.ParseTransmission(samples::line1, false, kNow), -1);
    EXPECT_EQ(d.systemCount, 0);
    EXPECT_EQ(d.nazwaSystemu, "WS72L4N7609");
}

TEST(TWS72, AMissingBatteryKeyLeavesTheBatteryFieldsEmpty)
{
    TWS72 d;
    parseRegistered(d, "WS72A 00:00:01 L1 1.0 < Err0 >");
    EXPECT_EQ(d.systems[0].batteryVoltage, "");
    EXPECT_EQ(d.systems[0].batteryTemperature, "");
}

TEST(TWS72, ChannelCountFollowsTheLastTransmission)
{
    TWS72 d;
    parseRegistered(d, samples::line1);
    EXPECT_EQ(d.systems[0].channelCount, 10);
    // The count is set afresh by each line: L2 is record 1 and gives 2, and a line without
    // measurements brings it back to 0. A smaller count does not mean that the channel records
    // were cleared.
    d.ParseTransmission("WS72L4N7609  00:01:13 L2 1.0 <", true, kNow);
    EXPECT_EQ(d.systems[0].channelCount, 2);
    d.ParseTransmission("WS72L4N7609  00:01:14 < Err1 >", true, kNow);
    EXPECT_EQ(d.systems[0].channelCount, 0);
}

} // namespace
