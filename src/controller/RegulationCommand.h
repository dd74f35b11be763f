#pragma once
// The regulation commands sent to the unit: the block of PID constants, limits and set
// point or program, and the single-line commands of the regulation buttons. Texts are
// Windows-1250 and passed on as the operator typed them: the unit judges the values.
#include <string>
#include <vector>

namespace regulation {

// One step of a temperature program: a time "hh:mm:ss" from the program's start and
// the temperature to reach by then.
struct ProgramStep {
    std::string time;
    std::string value;
    bool operator==(const ProgramStep&) const = default;
};

// What the regulation controls hold.
struct RegulationValues {
    std::string proportional; // "Stała proporcjonalności: "
    std::string integral;     // "Stała całkowania: "
    std::string derivative;   // "Stała różniczkowania: "
    std::string lowerLimit;   // "Dolne ograniczenie temperatury:"
    std::string upperLimit;   // "Górne ograniczenie temperatury:"
    std::string setPoint;     // the regulation temperature
    bool sendSetPoint = true; // "Temperaturę regulacji." rather than "Program."
    std::vector<ProgramStep> steps;
    bool operator==(const RegulationValues&) const = default;
};

// What a send button asks for: the parameter lines, the set point or program lines,
// or both.
enum SendMode : int { sendTarget = 1, sendParameters = 2, sendBoth = 3 };

// The lines of the regulation block, without line ends: the five parameter lines
// (sendParameters), then "S_X " + set point or "CTRL n" and the step lines
// (sendTarget), then "&". Sent, each line is followed by CR LF.
std::vector<std::string> ComposeRegulationCommand(const RegulationValues& values, int sendMode);

// Single-line commands.
std::string setPointCommand(const std::string& setPoint); // " S_X 350 & "
extern const std::string stopRegulationCommand;           // "S_X 20.0 &"
extern const std::string storeParametersCommand;          // "SAVEP &"
extern const std::string programQuery;                    // "?CTRL &"
std::string clockCommand(const std::string& time);        // "TIME  01:30:00 &"
// The block with the unit's clock, and so the program's time, set to zero first.
std::string programStartCommand(const std::string& blockText);

} // namespace regulation
