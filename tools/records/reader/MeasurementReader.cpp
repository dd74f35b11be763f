/*
 * Turns the lines of a measurement file into groups of series. readLine splits a line into fields,
 * has Timeline turn its stamp into seconds and finds the group by the number of fields. The first
 * line with a new number has its columns chosen by guessLayout and layoutColumns, and later lines
 * keep that choice until another header comes. A line is checked in full before a point is added,
 * so x and the columns of a group stay equally long.
 */
#include "reader/MeasurementReader.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "reader/Words.h"
#include "text/Cp1250.h"
#include "text/Number.h"

namespace viewer {
namespace {

bool contains(std::string_view s, std::string_view part)
{
    return s.find(part) != std::string_view::npos;
}

const std::string& distanceName()
{
    static const std::string name = text::utf8ToCp1250("Odległość");
    return name;
}

} // namespace

// Compares the step with the median of those noted before, then notes it too. After 10, 10 and 60
// the count reaches 2 at length 10, and 2 * 2 > 3 makes 10 the usual step: another 60 is a pause,
// 50 is not. Pauses are counted as well, so a lastingly slower pace becomes the usual one.
bool StepHistory::notePause(double step)
{
    const long long seconds = std::llround(step);
    if (seconds <= 0)
        return false;
    bool pause = false;
    if (total_ >= 3) {
        long seen = 0;
        auto usual = counts_.begin();
        for (; usual != counts_.end(); ++usual)
            if ((seen += usual->second) * 2 > total_)
                break; // the median step
        pause = seconds > pauseSteps * usual->first;
    }
    ++counts_[seconds];
    ++total_;
    return pause;
}

bool isHeader(std::string_view line)
{
    return line.substr(0, 9) == "CzasProc.";
}

// Call this only when isHeader is true: substr(9) throws on a shorter line.
HeaderSwitches readHeader(std::string_view line)
{
    HeaderSwitches h;
    h.known = true;
    const std::string_view captions = line.substr(9);
    h.unit = contains(captions, "T1");
    h.setPoint = contains(captions, "Tx");
    h.distance = contains(captions, "Odleg"); // Windows-1250 or, re-saved, UTF-8
    return h;
}

// Scores the ways to split the fields and keeps the best. Take a header that names only the unit
// and two fields after 3 and 4 blanks: two values score 6 + 1 - 3 = 4, while one value and a set
// point score 4 + 1 + 3 = 8. The blanks thus outweigh the header when a switch was turned on
// later.
Layout guessLayout(const HeaderSwitches& header, const std::vector<int>& blanks,
                   const std::vector<std::string_view>& fields)
{
    const int n = static_cast<int>(fields.size());
    Layout best;
    best.values = n;
    int bestScore = INT_MIN;
    // Fewer special columns first: they win a tie.
    for (const auto& [setPoint, distance] : {std::pair{false, false}, {false, true}, {true, false}, {true, true}}) {
        const int values = n - setPoint - distance;
        if (values < 0)
            continue;
        int score = 0;
        if (header.known)
            score += 2 * ((values > 0) == header.unit) + 2 * (setPoint == header.setPoint) +
                     2 * (distance == header.distance);
        if (values > 0) {
            // Three blanks after the time stamp, one after the unit's own clock.
            score += blanks[0] == 3 || blanks[0] == 1 ? 1 : -3;
            // Four blanks between two of the unit's values would be a set point.
            for (int i = 1; i < values; ++i)
                if (blanks[i] == 4) {
                    score -= 3;
                    break;
                }
        }
        if (setPoint)
            score += blanks[values] == (values > 0 ? 4 : 7) ? 3 : -4;
        if (distance) {
            const int i = n - 1;
            if (blanks[i] != (i > 0 ? 2 : 5))
                score -= 3;
            else if (fields[i] == "00")
                score += 3;
        }
        if (score > bestScore) {
            bestScore = score;
            best = {values, setPoint, distance};
        }
    }
    return best;
}

std::vector<Column> layoutColumns(const Layout& layout)
{
    static const char* const unitNames[] = {"T1", "Tstr", "T3", "T4"};
    std::vector<Column> columns;
    for (int i = 0; i < layout.values; ++i)
        columns.push_back({i < 4 ? unitNames[i] : "T" + std::to_string(i + 1), Role::value, {}});
    if (layout.setPoint)
        columns.push_back({"Tx", Role::setPoint, {}});
    if (layout.distance)
        columns.push_back({distanceName(), Role::distance, {}});
    return columns;
}

std::array<int, MeasurementReader::maxFields + 1> MeasurementReader::filled()
{
    std::array<int, maxFields + 1> a;
    a.fill(-1);
    return a;
}

void MeasurementReader::readLine(std::string_view line)
{
    if (data_.readLines == 0 && line.substr(0, 3) == "\xEF\xBB\xBF")
        line.remove_prefix(3);
    std::size_t p = 0;
    std::string_view field;
    std::size_t blanks = 0;
    if (!nextWord(line, p, field, blanks))
        return; // an empty line says nothing
    if (isHeader(line)) {
        header_ = readHeader(line);
        // Lines after a new header open new groups even for a field count seen before, as their
        // layout must be guessed from the new captions.
        groupOfCount_ = filled();
        ++data_.readLines;
        return;
    }
    Stamp stamp;
    if (!readStamp(line, stamp)) {
        ++data_.skippedLines;
        return;
    }
    fields_.clear();
    blanks_.clear();
    values_.clear();
    p = stamp.length;
    while (nextWord(line, p, field, blanks)) {
        double v = gap;
        // A refused line returns before timeline_ is touched, so its stamp cannot move the day.
        // The limit also keeps the field count a valid index into groupOfCount_.
        if (fields_.size() == maxFields || (!gapMarker(field) && !text::parseNumber(field, v))) {
            ++data_.skippedLines;
            return;
        }
        fields_.push_back(field);
        blanks_.push_back(static_cast<int>(blanks));
        values_.push_back(v);
    }
    const double x = timeline_.place(stamp);
    data_.timeKind = timeline_.kind();
    ++data_.readLines;
    if (fields_.empty())
        return; // the time stamp alone: every switch was off
    const std::size_t n = fields_.size();
    int g = groupOfCount_[n];
    if (g < 0) {
        g = static_cast<int>(data_.groups.size());
        Group group;
        group.columns = layoutColumns(guessLayout(header_, blanks_, fields_));
        if (g > 0)
            for (Column& c : group.columns)
                c.name += " (" + std::to_string(g + 1) + ")";
        data_.groups.push_back(std::move(group));
        groupOfCount_[n] = g;
    }
    Group& group = data_.groups[static_cast<std::size_t>(g)];
    if (steps_.size() < data_.groups.size())
        steps_.resize(data_.groups.size());
    // Worked out apart from the test below so that the step is noted even when the group changes.
    const bool pause = !group.x.empty() && steps_[static_cast<std::size_t>(g)].notePause(x - group.x.back());
    if ((g != lastGroup_ || pause) && !group.x.empty())
        group.breaks.push_back(group.x.size());
    lastGroup_ = g;
    if (!group.x.empty() && x < group.x.back())
        group.sorted = false;
    if (group.x.size() == group.x.capacity() && group.x.size() >= 1024) {
        // A long file: room for the lines still to come at once rather than by
        // doubling; once they are all there, half as much again for those appended.
        const std::size_t room = group.x.size() + std::max(linesAhead() + 1024, group.x.size() / 2);
        // With 1024 points and 5000 lines ahead, room is 1024 + 6024 = 7048. With 4096 points and
        // none ahead it is 4096 + 2048 = 6144.
        group.x.reserve(room);
        for (Column& c : group.columns)
            c.y.reserve(room);
    }
    group.x.push_back(x);
    for (std::size_t i = 0; i < n; ++i) {
        Column& c = group.columns[i];
        // "  00": the sensor showed its error
        c.y.push_back(c.role == Role::distance && fields_[i] == "00" ? gap : values_[i]);
    }
}

} // namespace viewer
