#pragma once
// Cutting the distance out of the sensor page's body, as the station has always read
// the NCDT2300 page: the body's content, the main marker, the end marker of its start
// tag, and the value up to the first blank after it. Texts are Windows-1250 bytes.
#include "sensors/TPomiar.h"

#include <optional>
#include <string>
#include <string_view>

namespace distance {

inline constexpr const char* measurementPath = "/meas.html?idx=0";
// The sensor's own address as it leaves the factory.
inline constexpr const char* factorySensorHost = "http://169.254.168.150";
// A zeroing press that found no number on the page (UTF-8).
inline constexpr const char* noReadingToZeroMessage = "Brak odczytu czujnika: nie wyzerowano.";

// The address the defaults put in LabeledEdit3: KELVARIO_SENSOR_ADDRESS when it is
// set and not empty, else the factory host; the measurement path is added when the
// address does not end with it already.
std::string defaultSensorAddress();

// Lines split at CR, LF or CR LF and joined again with CR LF after each one, the last
// included; the empty text stays empty.
std::string normaliseLineBreaks(std::string_view text);

// The content between "<tag>" and "</tag>", trimmed, with "<BR>" turned into CR. It
// counts as the page reader always has: the length is the end tag's position less its
// own length and 2, taken from the content's start; with the plain start tag absent the
// content starts at the 6th character; "0" when that length does not exceed the start.
std::string TagContent(std::string_view text, std::string_view tag);

struct Markers {
    std::string main; // LabeledEdit4, e.g. id="Data_Abstand_1"
    std::string end;  // Edit6, ">"
};

// The value text in the body's outer HTML: up to the first blank in the 20 characters
// after the end marker, within 200 characters from the main marker; empty when there
// is no blank there.
std::string cutValueText(std::string_view bodyOuterHtml, const Markers& markers);

// A reading: distanceRaw := the value text; distanceText := the value text, or while
// the quantity is zeroed the value less the zero in the general number form. A value
// that is no number while zeroed stays as it is in distanceText, so that the
// measurement line shows the sensor's error (or "FormatError") instead of stopping.
void takeReading(const std::string& valueText, const TPomiar& quantity, std::string& distanceRaw,
                 std::string& distanceText);

// A press of the zeroing button, given the value text read for it (nullopt: the page
// gave none). With a number: the reading is taken as zeroed, the quantity is marked
// zeroed for good, zeroingDown flips, and the reading corrected by the old zero
// becomes the new zero; returns true. Without one the reading is still taken (when
// there is one) but the zero, the mark and zeroingDown stay as they were; returns false.
bool zeroOnReading(const std::optional<std::string>& valueText, TPomiar& quantity, bool& zeroingDown,
                   std::string& distanceRaw, std::string& distanceText);

} // namespace distance
