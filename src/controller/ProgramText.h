#pragma once
// The program file: the regulation parameters, the set point, the choice between set
// point and program, and the program's steps, one item a line (Windows-1250). The same
// lines make the regulation settings file "KELVCTRLconfig.txt". Here only the lines;
// reading and writing the file is the caller's.
//
//   1 proportional   2 integral   3 derivative   4 set point
//   5 "ON" (send the set point) or "OFF" (send the program)
//   6 lower limit    7 upper limit
//   8 " CTRL n"      9 ... 8+n  "time value", one step a line
#include "controller/RegulationCommand.h"

#include <string>
#include <vector>

namespace regulation {

// The program grid holds a header row above the steps; this many steps at most (a
// damaged count larger than this leaves the grid as it was rather than asking it for
// billions of rows).
constexpr int maxProgramSteps = 9999;

std::vector<std::string> WriteProgramText(const RegulationValues& values);

struct AppliedProgram {
    RegulationValues values; // values.steps: one per step row of the grid
    int rowCount = 1;        // rows of the program grid, the header row included
};

// Reads the lines back. Missing lines read as empty. The step count of line 8 sets the
// grid's row count to count + 1; a count that is no whole number (or no count the grid
// can take) keeps `rowCount`, and the step rows are filled from line 9 on either way.
AppliedProgram ApplyProgramText(const std::vector<std::string>& lines, int rowCount);

// The header row of the program grid as each of its writers puts it.
struct GridHeader {
    std::string count; // column 0: "Ilość=" + the number of steps
    std::string time;  // column 1
    std::string value; // column 2
};
GridHeader spinnerHeader(int steps); // after the row spinner was clicked
GridHeader tabHeader(int steps);     // when the program tab is shown
GridHeader loadedHeader(int steps);  // after a program was read back

} // namespace regulation
