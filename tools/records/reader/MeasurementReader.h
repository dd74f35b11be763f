#pragma once
// The measurement file (.dan, .txt, no extension): a header line "CzasProc." with the
// captions of the switches that were on when the file was made, then one line per
// measurement: the time stamp, the unit's values, "    " and the set point, "  " and
// the distance ("  00" when the sensor showed its error). The switches may change
// while the file grows, so every line is read by itself: a line with another number
// of fields belongs to another group of series.
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "reader/FileReader.h"
#include "reader/TimeStamp.h"

namespace viewer {

// The switches a header line names.
struct HeaderSwitches {
    bool known = false;     // a header was read
    bool unit = false;      // "T1 ... T4": the unit's values
    bool setPoint = false;  // "Tx"
    bool distance = false;  // "Odległość"
};
HeaderSwitches readHeader(std::string_view line);
bool isHeader(std::string_view line);

// The columns of one line layout.
struct Layout {
    int values = 0;         // the unit's values, first
    bool setPoint = false;  // then the set point
    bool distance = false;  // and the distance, last
};

// Which layout a line of `blanks.size()` fields has. The header says what the file
// began with; the blanks before each field tell what was added since (four before the
// set point, two before the distance, three or one after the time stamp). Of the
// layouts that fit the field count, the one these clues support best wins.
Layout guessLayout(const HeaderSwitches& header, const std::vector<int>& blanks,
                   const std::vector<std::string_view>& fields);

// The series names of a layout: "T1", "Tstr", "T3", "T4", "T5" ..., "Tx", "Odległość".
std::vector<Column> layoutColumns(const Layout& layout);

// The usual step between the lines of a group, to tell a pause (a series stopped and
// started again into the same file) from the series' own pace. Steps of no time (lines
// within one stamp) do not count.
class StepHistory {
public:
    // A pause is longer than this many usual steps; the line is not drawn across it.
    static constexpr long pauseSteps = 5;
    // Notes `step` (seconds); true when it is a pause against the steps noted before,
    // of which there must be a few.
    bool notePause(double step);

private:
    std::map<long long, long> counts_; // steps in whole seconds, by length
    long total_ = 0;
};

class MeasurementReader : public FileReader {
public:
    static constexpr int maxFields = 16;

protected:
    void readLine(std::string_view line) override;

private:
    HeaderSwitches header_;
    Timeline timeline_;
    // The group of each field count since the last header; -1 for none yet.
    std::array<int, maxFields + 1> groupOfCount_ = filled();
    int lastGroup_ = -1;
    // Kept between lines to spare allocations.
    std::vector<std::string_view> fields_;
    std::vector<int> blanks_;
    std::vector<double> values_;
    std::vector<StepHistory> steps_; // one per group

    static std::array<int, maxFields + 1> filled();
};

} // namespace viewer
