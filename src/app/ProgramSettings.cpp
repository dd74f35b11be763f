/*
 * Turns the lines of the settings file into ProgramSettings and back. Both directions walk one
 * table of member pointers, and std::visit picks the conversion by the type of the member. Reading
 * lays the lines over the values the caller passes in, so what a line fails to give stays as it
 * was, apart from the set point, the height and the port, which have rules of their own.
 */
#include "app/ProgramSettings.h"

#include "text/DateTime.h"
#include "text/Number.h"
#include "text/Text.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <variant>

namespace settings {

namespace {

// Which value each line holds, in the file's order: one table for reading and writing.
struct Interval {};
using Line = std::variant<std::string ProgramSettings::*, bool ProgramSettings::*, int ProgramSettings::*, Interval>;

// Entry i stands for line i + 1, so moving an entry changes the meaning of files already written.
// The number of entries must match programLineCount: a missing one would be a null member pointer
// that reading and writing then follow. The interval has a tag of its own because its int is
// written as a time, not as a number.
const std::array<Line, programLineCount> fileLines = {
    &ProgramSettings::portName,
    &ProgramSettings::measurementDirectory,
    &ProgramSettings::tcpPort,
    &ProgramSettings::measurementFileName,
    Interval{},
    &ProgramSettings::checkSensorConnection,
    &ProgramSettings::everyNth,
    &ProgramSettings::editorLineLimit,
    &ProgramSettings::rememberEditor,
    &ProgramSettings::userName,
    &ProgramSettings::readDistance,
    &ProgramSettings::blockZeroing,
    &ProgramSettings::setPoint,
    &ProgramSettings::pollController,
    &ProgramSettings::timeFormat,
    &ProgramSettings::sensorAddress,
    &ProgramSettings::mainMarker,
    &ProgramSettings::detailMarker,
    &ProgramSettings::decimals,
    &ProgramSettings::errorMarker,
    &ProgramSettings::left,
    &ProgramSettings::top,
    &ProgramSettings::height,
    &ProgramSettings::appendSetPoint,
};

// `value` is written only on success, which lets the caller keep the old one. The range check
// matters where long is wider than int: there 3000000000 parses but is refused.
bool readInt(const std::string& line, int& value)
{
    long v = 0;
    if (!text::parseInt(text::trim(line), v) || v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

// Holds for 0 to 99 only: 7 gives "07", while 100 would give a character past '9'.
std::string twoDigits(int v)
{
    return std::string(1, char('0' + v / 10)) + char('0' + v % 10);
}

// Joins the lambdas into one callable, so that std::visit finds the one for each kind of line; a
// kind without a lambda does not compile.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
// Clang before 17 does not deduce an aggregate's template arguments by itself.
template <class... F>
Overload(F...) -> Overload<F...>;

} // namespace

void readProgramSettings(const std::vector<std::string>& lines, ProgramSettings& s)
{
    // A line missing at the end of the file leaves its value alone.
    const size_t present = std::min(lines.size(), fileLines.size());
    for (size_t i = 0; i < present; ++i) {
        const std::string& line = lines[i];
        std::visit(Overload{
                       [&](std::string ProgramSettings::*text) { s.*text = line; },
                       [&](bool ProgramSettings::*box) { s.*box = !line.empty(); },
                       [&](int ProgramSettings::*number) {
                           if (!readInt(line, s.*number) && number == &ProgramSettings::setPoint)
                               s.setPoint = defaultSetPoint;
                       },
                       [&](Interval) {
                           // The time comes as a fraction of a day: "00:01:00" is 1/1440, times
                           // 86400 gives 60. Rounding is needed because the product may fall just
                           // below the whole second, and the cast alone would cut it to 59.
                           double dayFraction = 0;
                           if (text::parseTime(line, dayFraction))
                               s.intervalSeconds = static_cast<int>(std::lround(dayFraction * 86400));
                       },
                   },
                   fileLines[i]);
    }
    if (present >= 23)
        s.height = std::max(s.height, minimumWindowHeight);
    // The station serves nothing over TCP; the field only shows the port it once had.
    s.tcpPort = defaultTcpPort;
}

std::vector<std::string> composeProgramSettings(const ProgramSettings& s)
{
    std::vector<std::string> lines;
    for (const Line& line : fileLines)
        lines.push_back(std::visit(Overload{
                                       [&](std::string ProgramSettings::*text) { return s.*text; },
                                       [&](bool ProgramSettings::*box) { return std::string(s.*box ? "true" : ""); },
                                       [&](int ProgramSettings::*number) { return std::to_string(s.*number); },
                                       [&](Interval) { return formatInterval(s.intervalSeconds); },
                                   },
                                   line));
    return lines;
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
    // Either kind of separator counts as an end, so "C:/kelv" and "C:/kelv/" both give
    // "C:/kelv/pomiary/".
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
    // The remainder of a negative number is negative in C++, hence the added day: -60 becomes
    // 86340 and gives "23:59:00". A full day, 86400, wraps to "00:00:00", so the hours stay within
    // two digits.
    seconds = ((seconds % day) + day) % day;
    return twoDigits(seconds / 3600) + ":" + twoDigits(seconds / 60 % 60) + ":" + twoDigits(seconds % 60);
}

} // namespace settings
