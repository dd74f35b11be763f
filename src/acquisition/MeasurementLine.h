#pragma once
// One measurement as text: the measurement line, the cells of the value grid and the
// lines of the summary panel, composed from what the cycle gathered. Windows-1250
// throughout; nothing here touches a widget, the clock or a file.
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "controller/ReplyFields.h"
#include "sensors/TPomiar.h"

namespace measurement {

// Index of the time-stamp format chosen in ComboBox4 ("System", "hh:mm", ...); any
// other value (no item selected) writes hh:mm.
enum TimeStampFormat : int {
    systemClock = 0,
    hourMinute = 1,
    hourMinuteSecond = 2,
    dateHourMinute = 3,
    dateHourMinuteSecond = 4,
    elapsedHourMinute = 5,
    elapsedHourMinuteSecond = 6,
    noFormatSelected = -1,
};

// The time-stamp column from the local time (days since 1899-12-30). Elapsed formats
// write now − start as a time of day: hours wrap after 24, days are not shown. Format
// "System" writes the local time here; the cycle puts the unit's clock in its place
// when it polls the unit.
std::string timeStamp(int format, double now, double measurementStart);

// What the cycle decides at its start: the three switches.
struct Sources {
    bool pollUnit = false;      // CheckBox3: poll the controller
    bool addSetPoint = false;   // CheckBox8: the set point column
    bool readDistance = false;  // CheckBox6: the distance sensor
};

// The distance quantity's decimals as the cycle takes them from LabeledEdit11.
struct Decimals {
    int value = 3;
    // Empty when the text was a whole number in 0..6; otherwise what the operator is
    // told: it was not a number (3 used) or it was clamped.
    std::string problem;
};
Decimals decimalsFrom(const std::string& text);

// Everything one measurement is made of.
struct MeasurementInput {
    int format = noFormatSelected;
    double stampedAt = 0;         // local time at the start of the cycle
    double measurementStart = 0;
    Sources sources;
    const ReplyFields* reply = nullptr; // the fields as the poll left them
    std::string distanceRaw;
    std::string distanceText;
    std::string errorMarker;      // LabeledEdit10
    std::string decimalsText;     // LabeledEdit11
};

// What the measurement shows. Grid cells are (row, text) of column 1 of StringGrid1,
// rows that the grid has only; cells not listed keep their text.
struct Measurement {
    std::string line;
    std::vector<std::pair<int, std::string>> gridCells;
    std::vector<std::string> summary;
    // For the message panel, in the order they arise (each replaces the one before).
    std::vector<std::string> messages;
};

// What the cycle keeps from one measurement to the next.
struct CycleMemory {
    std::array<std::string, 2>& distanceHistory; // the last two raw readings
    int& distanceHistoryIndex;                   // slot of the next one
    // The decimals text the last formatted distance used: a bad text is reported
    // once, not at every measurement.
    std::optional<std::string>& decimalsTextUsed;
};

// Composes one measurement. Writes the decimals of `distance` (when a distance is
// formatted) and `memory`; reads nothing else but its arguments.
Measurement composeMeasurement(const MeasurementInput& in, TPomiar& distance, CycleMemory memory);

// The summary panel's lines (part of composeMeasurement).
std::vector<std::string> summaryLines(const MeasurementInput& in, const TPomiar& distance);

// The "CTRL:  " line: the heater output 0..255 (255 off) as a percentage of full
// power; a text that is no number is shown as it came, without "%".
std::string ctrlLine(const std::string& ctrlOutput);

inline constexpr int gridRows = 6;
inline constexpr int distanceRow = 5;

} // namespace measurement
