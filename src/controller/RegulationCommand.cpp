#include "controller/RegulationCommand.h"

namespace regulation {

const std::string stopRegulationCommand = "S_X 20.0 &";
const std::string storeParametersCommand = "SAVEP &";
const std::string programQuery = "?CTRL &";

std::vector<std::string> ComposeRegulationCommand(const RegulationValues& values, int sendMode)
{
    std::vector<std::string> lines;
    if (sendMode & sendParameters) {
        lines.push_back("S_P " + values.proportional);
        lines.push_back("S_I " + values.integral);
        lines.push_back("S_D " + values.derivative);
        lines.push_back("S_d " + values.lowerLimit);
        lines.push_back("S_u " + values.upperLimit);
    }
    if (sendMode & sendTarget) {
        if (values.sendSetPoint) {
            lines.push_back("S_X " + values.setPoint);
        } else {
            lines.push_back("CTRL " + std::to_string(values.steps.size()));
            for (const ProgramStep& step : values.steps)
                lines.push_back(step.time + " " + step.value);
        }
    }
    lines.push_back("&");
    return lines;
}

std::string setPointCommand(const std::string& setPoint)
{
    return " S_X " + setPoint + " & ";
}

std::string clockCommand(const std::string& time)
{
    return "TIME  " + time + " &";
}

std::string programStartCommand(const std::string& blockText)
{
    return "TIME 00:00:00 " + blockText;
}

} // namespace regulation
