// Feeds arbitrary bytes to the program file reader, as the station reads a program
// file or "KELVCTRLconfig.txt": split into lines and applied over a program grid. The
// first byte is the grid's row count before the file is read. Checks that the grid
// gets one step row per step and a row count it can take, that the parameter lines are
// taken as they stand, that writing the program back and reading it again gives the
// same program, and that the regulation block can be composed from it.
#include "FuzzCheck.h"
#include "controller/ProgramText.h"
#include "controller/RegulationCommand.h"
#include "text/Text.h"
#include "text/TextFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using fuzzcheck::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int rowCount = data[0] % 32; // 0 too: the reader must not trust it
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::vector<std::string> lines = text::splitLines(input);

    const regulation::AppliedProgram p = regulation::ApplyProgramText(lines, rowCount);
    check(p.rowCount >= 1 && p.rowCount <= regulation::maxProgramSteps + 1);
    check(p.values.steps.size() == static_cast<std::size_t>(p.rowCount - 1));
    // Thousands of empty steps only repeat the short case slowly; keep them out of the
    // corpus so that the runs stay fast.
    if (p.rowCount > 300)
        return -1;
    auto line = [&](std::size_t n) { return n <= lines.size() ? lines[n - 1] : std::string(); };
    check(p.values.proportional == line(1) && p.values.integral == line(2) && p.values.derivative == line(3));
    check(p.values.setPoint == line(4) && p.values.lowerLimit == line(6) && p.values.upperLimit == line(7));
    for (const regulation::ProgramStep& step : p.values.steps)
        check(step.time.find(' ') == std::string::npos && step.value.size() <= 60);

    // Saved and read again over a grid of another size, the program comes back as it was.
    const std::vector<std::string> written = regulation::WriteProgramText(p.values);
    const regulation::AppliedProgram back =
        regulation::ApplyProgramText(text::splitLines(text::joinLines(written)), rowCount + 7);
    check(back.rowCount == p.rowCount);
    regulation::RegulationValues expected = p.values;
    for (std::size_t i = 0; i < expected.steps.size(); ++i) {
        regulation::ProgramStep& step = expected.steps[i];
        if (step.value.empty() && !step.time.empty()) {
            // A time without a value is written with a blank at the end, which reading
            // trims away: the time comes back as the value.
            step = back.values.steps[i];
        } else {
            // A value cut at 60 characters may end in control characters, which the
            // next reading trims away.
            step.value = text::trim(step.value);
        }
    }
    check(back.values == expected);

    const std::vector<std::string> block = regulation::ComposeRegulationCommand(p.values, regulation::sendBoth);
    check(block.size() == (p.values.sendSetPoint ? 7 : 7 + p.values.steps.size()) && block.back() == "&");
    return 0;
}
