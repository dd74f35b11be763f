/*
 * Splits a module line into words and stores them in the shared module table and channel records.
 * ParseTransmission first has ZwracajNazwe fill the header fields, looks the module up by the name
 * found there, copies the header into its entry and lets scanChannels work through the channel
 * part. Positions are 1-based and 0 means not found, which the length and offset sums here rely
 * on.
 */
#include "sensors/TWS72.h"

#include <algorithm>

#include "text/Number.h"
#include "text/Text.h"

using text::find;
using text::piece;
using text::trim;

namespace {
constexpr std::string_view kBlank = " ";
}

TWS72::TWS72()
{
    // Only these twelve records get a tag; the other labels stay empty.
    for (int i = 0; i < 12; ++i)
        channels[i].label = "L" + std::to_string(i + 1);
}

// Works by cutting words off the front: the name up to the first blank, then the clock. It changes
// only the header fields, so it can be called without registering a module.
std::string TWS72::ZwracajNazwe(std::string_view line)
{
    // Without the family prefix, find gives 0 and the line is read from its start.
    std::string t = piece(line, find(line, "WS72"), 500);

    const long b = find(t, kBlank);
    nazwaSystemu = trim(piece(t, 1, b));
    t = trim(piece(t, b, 500));

    const long c = find(t, kBlank);
    czasSystemu = trim(piece(t, 1, c));
    // The size test comes first because index 5 exists only from six characters on. Without a
    // clock in this place no channel part is taken, yet the status keys are still searched.
    if (czasSystemu.size() >= 6 && czasSystemu[2] == ':' && czasSystemu[5] == ':') {
        const std::string m = trim(piece(t, c, 500));
        measurements = trim(piece(m, 1, find(m, "<") - 1));
    } else {
        czasSystemu = "--:--:--";
        measurements.clear();
    }

    // The status keys are searched in all of the text after the name.
    if (const long e = find(t, "Err"); e != 0) {
        const std::string u = piece(t, e, 500);
        // The code starts at the fourth character, after "Err". In "Err05 " the blank is at 6, so
        // 6 - 3 = 3 characters are taken and "05" is left after trimming.
        error = trim(piece(u, 4, find(u, kBlank) - 3));
    } else {
        error = "----";
    }

    long n = find(t, "NeTx");
    if (n != 0) {
        nextFromNeTx = 1;
    } else {
        n = find(t, "M_S");
        nextFromNeTx = 0;
    }
    if (n != 0) {
        std::string u = trim(piece(t, n, 500));
        u = trim(piece(u, find(u, kBlank), 500));
        nextTransmission = trim(piece(u, 1, find(u, kBlank)));
    } else {
        nextTransmission = "----";
    }
    return nazwaSystemu;
}

std::int32_t TWS72::KeyPosition(std::string_view line, std::string_view key)
{
    // The position is that of the blank before the key, so the key itself starts one further on. A
    // key that opens the line is not found, as no blank precedes it.
    return static_cast<std::int32_t>(find(line, " " + trim(key) + " "));
}

// In "WS72 Bat 3.6 T 21" the key "Bat" gives k = 5. The text from 6 on is cut at its first blank,
// leaving "3.6 T 21", and its first word "3.6" is returned.
std::string TWS72::ValueAfterKey(std::string_view line, std::string_view key)
{
    const long k = KeyPosition(line, key);
    if (k == 0)
        return {}; // a missing key must not hand out the line's second word
    std::string u = piece(line, k + 1, 500);
    u = trim(piece(u, find(u, kBlank), 500));
    return trim(piece(u, 1, find(u, kBlank)));
}

// Copies the header fields as they stand, so ZwracajNazwe must have run on the same line before.
// Battery voltage and temperature have no header field and are looked up in the line here.
void TWS72::copyHeader(TSystem& s, std::string_view line) const
{
    s.measurements = measurements;
    s.czasSystemu = czasSystemu;
    s.error = error;
    s.batteryVoltage = ValueAfterKey(line, "Bat");
    s.batteryTemperature = ValueAfterKey(line, "T");
    s.nextTransmission = nextTransmission;
    s.nextFromNeTx = nextFromNeTx;
}

std::int32_t TWS72::ParseTransmission(std::string_view line, bool addNew, double now)
{
    std::int32_t result = -1;
    // Cleared before the lookup so that lastResult ends up empty when no channels are scanned,
    // instead of repeating the previous module's list.
    PomiaryWynik.clear();
    ZwracajNazwe(line);

    bool found = false;
    for (int i = 0; i < systemCount; ++i) {
        TSystem& s = systems[i];
        if (s.nazwaSystemu != nazwaSystemu)
            continue;
        s.updated = 1;
        s.PomiaryWynik.clear();
        result = i;
        currentSystem = i;
        s.nrSystemu = i;
        copyHeader(s, line);
        s.lastUpdate = now;
        s.transmissionCount += 1;
        s.channelCount = scanChannels();
        s.PomiaryWynik = PomiaryWynik;
        found = true;
        break;
    }

    // With the table full, or addNew false, an unknown module is not stored: the header fields
    // change, but the result stays -1.
    if (!found && addNew && systemCount < kMaxSystems) {
        const int i = systemCount;
        TSystem& s = systems[i];
        currentSystem = i;
        s.PomiaryWynik.clear();
        systemCount += 1;
        s.nrSystemu = i;
        s.nazwaSystemu = nazwaSystemu;
        copyHeader(s, line);
        s.transmissionCount += 1;
        s.channelCount = 0; // the first transmission feeds no channel
    }

    lastResult = PomiaryWynik;
    return result;
}

// Eats tag and value pairs off the front of r. The tag picks the record by its label, so the order
// of channels in the line is free.
int TWS72::scanChannels()
{
    int fedUpTo = 0;
    std::string r = trim(measurements);
    for (int j = 0; j < kChannels; ++j) {
        if (r.empty())
            break; // every further step would do nothing
        long b = find(r, kBlank);
        const std::string tag = trim(piece(r, 1, b));
        bool matched = false;
        for (int k = 0; k < kChannels; ++k) {
            TPomiar& ch = channels[k];
            if (ch.label != tag)
                continue;
            matched = true;
            r = trim(piece(r, b, 180)); // tag dropped
            b = find(r, kBlank);
            // Without a blank after it the value is the last word, so up to 20 characters are
            // taken. b then stays 0, which ends the outer loop.
            ch.strWart = b != 0 ? trim(piece(r, 1, b)) : trim(piece(r, 1, 20));
            // A value text without a point counts all its characters.
            const long digits = static_cast<long>(ch.strWart.size()) - find(ch.strWart, ".");
            // "2.50" has 4 characters and its point at 2, giving 2 decimals; "12" gives 2 - 0 = 2
            // and is written "12.00". More than 5 are cut to 5.
            ch.decimals = static_cast<std::int32_t>(std::clamp(digits, 0L, 5L));
            r = trim(piece(r, b, 180)); // value dropped

            ch.valid = 1;
            double number = 0;
            if (text::parseNumber(ch.strWart, number)) {
                ch.value = TPomiar::toFloat(number);
            } else {
                ch.value = 0;
                ch.valid = 0;
            }
            // Received 2.50 with zero 1.00 and scale 2 becomes 3.00. The sum is done in double and
            // rounded to float once, when stored.
            ch.value = TPomiar::toFloat((static_cast<double>(ch.value) - ch.zero) * ch.scale);
            ch.labelAndValue = ch.label + " " + ch.FormatValue();

            // With columnWidth 10, "L1 2.50" has 7 characters and gets 3 blanks. An entry wider
            // than the column still gets one, which keeps neighbours apart.
            const int pad = std::clamp(columnWidth - static_cast<int>(ch.labelAndValue.size()), 1, 5);
            PomiaryWynik.append(static_cast<size_t>(pad), ' ');
            PomiaryWynik += ch.labelAndValue;

            if (ch.value > ch.max)
                ch.max = ch.value;
            if (ch.value < ch.min)
                ch.min = ch.value;
            ch.position = j + 1;
            fedUpTo = std::max(fedUpTo, k + 1);
        }
        // A tag no record carries leaves r as it was, so every later step would meet
        // it again and do nothing.
        if (b == 0 || !matched)
            break;
    }
    return fedUpTo;
}
