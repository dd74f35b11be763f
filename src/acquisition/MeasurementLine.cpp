/*
 * Turns the readings of one cycle into display text. composeMeasurement builds the line step by
 * step (time stamp, reply values, set point, distance) and collects grid cells and messages along
 * the way, then calls summaryLines last. The small helpers convert the Polish literals to
 * Windows-1250 and stand in for a reply that is not there. What must last between calls lives with
 * the caller and is reached through CycleMemory.
 */
#include "acquisition/MeasurementLine.h"

#include <cmath>

#include "text/Cp1250.h"
#include "text/DateTime.h"
#include "text/Number.h"
#include "text/Text.h"

namespace measurement {
namespace {

std::string cp(const char* utf8)
{
    return text::utf8ToCp1250(utf8);
}

const std::string& degrees()
{
    // Converted once, at the first call; being static, it can be returned by reference.
    static const std::string s = cp("°C");
    return s;
}

constexpr int maxDecimals = 6;

// The fields of the last understood reply; empty before the first.
const ReplyFields& replyOf(const MeasurementInput& in)
{
    // Static, so the reference stays valid after the return; callers need no null check and simply
    // get empty texts.
    static const ReplyFields none;
    return in.reply ? *in.reply : none;
}

} // namespace

std::string timeStamp(int format, double now, double measurementStart)
{
    const std::string gap = "   ";
    switch (format) {
    case systemClock:
    case hourMinuteSecond:
        return text::formatTime(now) + gap;
    case dateHourMinute:
        // The cut at 16 characters relies on formatDateTime writing a fixed-width date and time.
        return text::formatDateTime(now).substr(0, 16) + gap;
    case dateHourMinuteSecond:
        return text::formatDateTime(now) + gap;
    case elapsedHourMinute:
        return text::formatHourMinute(now - measurementStart) + gap;
    case elapsedHourMinuteSecond:
        return text::formatTime(now - measurementStart) + gap;
    case hourMinute:
    default:
        return text::formatHourMinute(now) + gap;
    }
}

Decimals decimalsFrom(const std::string& t)
{
    Decimals d;
    long v = 0;
    if (!text::parseInt(text::trim(t), v)) {
        d.problem = cp("Przecinek: \"") + t + cp("\" nie jest liczbą całkowitą, przyjęto 3 miejsca.");
        return d;
    }
    // Clamps to 0..6: "9" gives 6 and "-2" gives 0. The comparison below then sees that value and
    // input differ and words the problem.
    d.value = static_cast<int>(v < 0 ? 0 : v > maxDecimals ? maxDecimals : v);
    if (d.value != v)
        d.problem = cp("Przecinek: ") + text::trim(t) + cp(" poza zakresem 0-6, przyjęto ") + std::to_string(d.value)
            + cp(" miejsc.");
    return d;
}

std::string ctrlLine(const std::string& ctrlOutput)
{
    const std::string head = "CTRL:  ";
    double v = 0;
    // A value too large to show as a whole percentage is shown as it came.
    if (!text::parseNumber(ctrlOutput, v) || !(std::fabs(v) < 1e12))
        return head + ctrlOutput;
    // The scale is inverted: 0 gives 100%, 255 gives 0%, and 128 gives 49.8, cut to 49%.
    const double p = std::trunc((255.0 - v) * 100.0 / 255.0);
    return head + std::to_string(static_cast<long long>(p)) + "%";
}

// Gives seven lines when the unit is polled and two when it is not, counting a distance line that
// is present either way.
std::vector<std::string> summaryLines(const MeasurementInput& in, const TPomiar& distance)
{
    std::vector<std::string> lines;
    if (in.sources.pollUnit) {
        const ReplyFields& r = replyOf(in);
        lines.push_back("Tx:   " + r.setPointReported + degrees());
        lines.push_back("Tkomp: " + r.compensationTemp + degrees());
        lines.push_back("Start pomiaru:  " + text::formatTime(in.measurementStart));
        lines.push_back("Czas systemu:  " + r.systemTime);
        lines.push_back(cp("Błąd systemu:  ") + r.systemError);
        lines.push_back(ctrlLine(r.ctrlOutput));
    } else {
        lines.push_back(cp("KX350: Wyłaczony"));
    }
    if (in.sources.readDistance)
        lines.push_back("NCD2300 zero: " + distance.FormatText(distance.zeroText));
    else
        lines.push_back(cp("NCD2300: Wyłaczony"));
    return lines;
}

Measurement composeMeasurement(const MeasurementInput& in, TPomiar& distance, CycleMemory memory)
{
    Measurement m;
    std::string& line = m.line;
    line = timeStamp(in.format, in.stampedAt, in.measurementStart);

    const ReplyFields& r = replyOf(in);
    if (in.sources.pollUnit) {
        if (in.format == systemClock)
            line = r.systemTime + " ";
        // Copied before the reply values are appended, so row 0 holds the time alone.
        m.gridCells.emplace_back(0, line);
        for (int i = 0; i < r.replyFieldCount && i < static_cast<int>(r.replyFields.size()); ++i)
            if (i + 1 < gridRows)
                m.gridCells.emplace_back(i + 1, r.replyFields[static_cast<size_t>(i)]);
        line += r.replyValues;
    }

    if (in.sources.addSetPoint)
        line += "    " + r.setPointReported;

    if (in.sources.readDistance) {
        // Keeps the slot at 0 or 1, so the two readings overwrite each other in turn.
        if (memory.distanceHistoryIndex > 1 || memory.distanceHistoryIndex < 0)
            memory.distanceHistoryIndex = 0;
        memory.distanceHistory[static_cast<size_t>(memory.distanceHistoryIndex)] = in.distanceRaw;
        memory.distanceHistoryIndex += 1;
        // True once both slots hold the reading just stored, that is, when it equals the previous
        // one.
        if (memory.distanceHistory[0] == memory.distanceHistory[1] && memory.distanceHistory[0] == in.distanceRaw)
            m.messages.push_back("Problem z czujnikiem NCDT2300");

        if (in.distanceText != in.errorMarker) {
            const Decimals d = decimalsFrom(in.decimalsText);
            // Must be compared before the memory is updated below; a bad text is told again only
            // after a different one was used.
            if (!d.problem.empty() && in.decimalsText != memory.decimalsTextUsed)
                m.messages.push_back(d.problem);
            memory.decimalsTextUsed = in.decimalsText;
            // Set before FormatText, and still in force when the summary formats the zero at the
            // end.
            distance.decimals = d.value;
            const std::string value = distance.FormatText(in.distanceText);
            line += "  " + value;
            m.gridCells.emplace_back(distanceRow, value);
        } else {
            line += "  00";
            m.gridCells.emplace_back(distanceRow, "Zakres!");
        }
    }

    // One measurement stays one line of the log and the file, whatever bytes came.
    for (char& c : line)
        if (c == '\r' || c == '\n')
            c = ' ';

    m.summary = summaryLines(in, distance);
    return m;
}

} // namespace measurement
