/*
 * Checks a record as a whole, then adds one point for each pair of tag and value to the group of
 * that module and tag. groupOf_ keeps the group's index rather than its address, since
 * data_.groups may move its elements as it grows. The views in words_ point into the line and hold
 * only during the call.
 */
#include "reader/ModuleRecordReader.h"

#include "reader/TimeStamp.h"
#include "reader/Words.h"
#include "text/Number.h"

namespace viewer {
void ModuleRecordReader::readLine(std::string_view line)
{
    words_.clear();
    std::size_t p = 0;
    std::string_view word;
    std::size_t blanks = 0;
    std::size_t stampAt = 0;
    while (nextWord(line, p, word, blanks)) {
        if (words_.size() == 1)
            stampAt = std::size_t(word.data() - line.data());
        words_.push_back(word);
        if (words_.size() > 3 + 2 * maxChannels) {
            ++data_.skippedLines;
            return;
        }
    }
    if (words_.empty())
        return; // an empty line says nothing
    // The module name, the date and the time, then pairs of tag and value.
    Stamp stamp;
    // Three leading words and k pairs make 3 + 2k words, so an even count is refused. Three words
    // alone pass: the record counts as read but adds no point.
    if (words_.size() < 3 || words_.size() % 2 == 0 || !readStamp(line.substr(stampAt), stamp) ||
        stamp.kind != TimeKind::dated || stamp.length != words_[1].size() + 1 + words_[2].size()) {
        ++data_.skippedLines;
        return;
    }
    values_.clear();
    // Values are parsed before a group is touched, so one bad value drops the record without
    // leaving half of it behind.
    for (std::size_t i = 4; i < words_.size(); i += 2) {
        double v = gap;
        if (!gapMarker(words_[i]) && !text::parseNumber(words_[i], v)) {
            ++data_.skippedLines;
            return;
        }
        values_.push_back(v);
    }
    data_.timeKind = TimeKind::dated;
    ++data_.readLines;
    const double x = static_cast<double>(stamp.day) * 86400 + static_cast<double>(stamp.secondOfDay);
    for (std::size_t k = 0; k < values_.size(); ++k) {
        key_.assign(words_[0]);
        key_ += ' ';
        key_ += words_[3 + 2 * k];
        auto it = groupOf_.find(key_);
        if (it == groupOf_.end()) {
            it = groupOf_.emplace(key_, data_.groups.size()).first;
            Group group;
            group.columns.push_back({key_, Role::value, {}});
            data_.groups.push_back(std::move(group));
        }
        Group& group = data_.groups[it->second];
        if (!group.x.empty() && x < group.x.back())
            group.sorted = false;
        group.x.push_back(x);
        group.columns.front().y.push_back(values_[k]);
    }
}

} // namespace viewer
