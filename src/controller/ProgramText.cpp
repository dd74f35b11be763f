#include "controller/ProgramText.h"

#include "text/Cp1250.h"
#include "text/Number.h"
#include "text/Text.h"

namespace regulation {

namespace {

const std::string& lineAt(const std::vector<std::string>& lines, size_t number)
{
    static const std::string missing;
    return number >= 1 && number <= lines.size() ? lines[number - 1] : missing;
}

// Line 8: the text after the first "CTRL" (without one, from the 4th character on), at
// most 25 characters, trimmed.
bool stepCount(const std::string& line, long& count)
{
    const long at = text::find(line, "CTRL");
    const long from = at > 0 ? at + 4 : 4;
    return text::parseInt(text::trim(text::piece(line, from, 25)), count);
}

// A step line, trimmed: the time up to the first blank, the value from that blank on
// (at most 60 characters). Without a blank it is all value.
ProgramStep stepOf(const std::string& line)
{
    const std::string trimmed = text::trim(line);
    const long blank = text::find(trimmed, " ");
    if (blank == 0)
        return {"", text::piece(trimmed, 1, 60)};
    return {text::trim(text::piece(trimmed, 1, blank - 1)), text::trim(text::piece(trimmed, blank, 60))};
}

GridHeader header(int steps, const char* time, const char* value)
{
    return {text::utf8ToCp1250("Ilość=") + std::to_string(steps), text::utf8ToCp1250(time),
            text::utf8ToCp1250(value)};
}

} // namespace

std::vector<std::string> WriteProgramText(const RegulationValues& values)
{
    std::vector<std::string> lines = {
        values.proportional,
        values.integral,
        values.derivative,
        values.setPoint,
        values.sendSetPoint ? "ON" : "OFF",
        values.lowerLimit,
        values.upperLimit,
        " CTRL " + std::to_string(values.steps.size()),
    };
    for (const ProgramStep& step : values.steps)
        lines.push_back(step.time + " " + step.value);
    return lines;
}

AppliedProgram ApplyProgramText(const std::vector<std::string>& lines, int rowCount)
{
    AppliedProgram out;
    RegulationValues& v = out.values;
    v.proportional = lineAt(lines, 1);
    v.integral = lineAt(lines, 2);
    v.derivative = lineAt(lines, 3);
    v.setPoint = lineAt(lines, 4);
    v.sendSetPoint = text::trim(lineAt(lines, 5)) == "ON";
    v.lowerLimit = lineAt(lines, 6);
    v.upperLimit = lineAt(lines, 7);

    long count = 0;
    out.rowCount = rowCount < 1 ? 1 : rowCount;
    if (stepCount(lineAt(lines, 8), count) && count >= 0 && count <= maxProgramSteps)
        out.rowCount = static_cast<int>(count) + 1;
    for (int row = 1; row < out.rowCount; ++row)
        v.steps.push_back(stepOf(lineAt(lines, 8 + static_cast<size_t>(row))));
    return out;
}

GridHeader spinnerHeader(int steps)
{
    return header(steps, "Czas,hh:mm:ss", "Wartość,[°C]");
}

GridHeader tabHeader(int steps)
{
    return header(steps, "hh:mm:ss", "Wartość[°C]");
}

GridHeader loadedHeader(int steps)
{
    return tabHeader(steps);
}

} // namespace regulation
