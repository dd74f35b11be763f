#include "app/ProgramSettings.h"

#include "text/DateTime.h"
#include "text/Number.h"
#include "text/Text.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace settings {

namespace {

bool readInt(const std::string& line, int& value)
{
    long v = 0;
    if (!text::parseInt(text::trim(line), v) || v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

std::string box(bool on)
{
    return on ? "true" : "";
}

std::string twoDigits(int v)
{
    return std::string(1, char('0' + v / 10)) + char('0' + v % 10);
}

} // namespace

void readProgramSettings(const std::vector<std::string>& lines, ProgramSettings& s)
{
    // Line n of the file, or nothing when the file ends before it.
    auto at = [&lines](size_t n) -> const std::string* { return n <= lines.size() ? &lines[n - 1] : nullptr; };
    auto text = [&](size_t n, std::string& value) {
        if (const std::string* line = at(n))
            value = *line;
    };
    auto check = [&](size_t n, bool& value) {
        if (const std::string* line = at(n))
            value = !line->empty();
    };
    auto number = [&](size_t n, int& value) {
        if (const std::string* line = at(n))
            readInt(*line, value);
    };

    text(1, s.portName);
    text(2, s.measurementDirectory);
    text(3, s.tcpPort);
    text(4, s.measurementFileName);
    if (const std::string* line = at(5)) {
        double dayFraction = 0;
        if (text::parseTime(*line, dayFraction))
            s.intervalSeconds = static_cast<int>(std::lround(dayFraction * 86400));
    }
    check(6, s.checkSensorConnection);
    number(7, s.everyNth);
    number(8, s.editorLineLimit);
    check(9, s.rememberEditor);
    text(10, s.userName);
    check(11, s.readDistance);
    check(12, s.blockZeroing);
    if (const std::string* line = at(13); line && !readInt(*line, s.setPoint))
        s.setPoint = defaultSetPoint;
    check(14, s.pollController);
    number(15, s.timeFormat);
    text(16, s.sensorAddress);
    text(17, s.mainMarker);
    text(18, s.detailMarker);
    text(19, s.decimals);
    text(20, s.errorMarker);
    number(21, s.left);
    number(22, s.top);
    number(23, s.height);
    if (at(23))
        s.height = std::max(s.height, minimumWindowHeight);
    check(24, s.appendSetPoint);
    // The station serves nothing over TCP; the field only shows the port it once had.
    s.tcpPort = defaultTcpPort;
}

std::vector<std::string> composeProgramSettings(const ProgramSettings& s)
{
    return {
        s.portName,
        s.measurementDirectory,
        s.tcpPort,
        s.measurementFileName,
        formatInterval(s.intervalSeconds),
        box(s.checkSensorConnection),
        std::to_string(s.everyNth),
        std::to_string(s.editorLineLimit),
        box(s.rememberEditor),
        s.userName,
        box(s.readDistance),
        box(s.blockZeroing),
        std::to_string(s.setPoint),
        box(s.pollController),
        std::to_string(s.timeFormat),
        s.sensorAddress,
        s.mainMarker,
        s.detailMarker,
        s.decimals,
        s.errorMarker,
        std::to_string(s.left),
        std::to_string(s.top),
        std::to_string(s.height),
        box(s.appendSetPoint),
    };
}

void applyDefaults(ProgramSettings& s, const std::string& startDirectory, const std::string& sensorAddress)
{
    s.portName = "com1";
    s.measurementDirectory = defaultMeasurementDirectory(startDirectory);
    s.tcpPort = defaultTcpPort;
    s.measurementFileName = "pomiary.dan";
    s.intervalSeconds = 60;
    s.sensorAddress = sensorAddress;
    s.mainMarker = "id=\"Data_Abstand_1\"";
    s.detailMarker = ">";
    s.decimals = "3";
    s.errorMarker = "<font";
    s.checkSensorConnection = false;
    s.rememberEditor = false;
    s.readDistance = true;
    s.pollController = true;
    s.blockZeroing = true;
    s.setPoint = defaultSetPoint;
    s.timeFormat = 1; // "hh:mm"
}

std::string defaultMeasurementDirectory(const std::string& startDirectory)
{
    std::string dir = startDirectory;
    if (dir.empty() || (dir.back() != '/' && dir.back() != '\\'))
        dir += '/';
    return dir + "pomiary/";
}

std::string captionWithUser(const std::string& userName, const std::string& caption)
{
    return userName + "    " + caption;
}

std::string formatInterval(int seconds)
{
    const int day = 24 * 3600;
    seconds = ((seconds % day) + day) % day;
    return twoDigits(seconds / 3600) + ":" + twoDigits(seconds / 60 % 60) + ":" + twoDigits(seconds % 60);
}

} // namespace settings
