/*
 * Keeps the editor's lines in a vector, trimming at the front as lines are appended or a stored
 * file is shown.
 */
#include "acquisition/EditorLines.h"

#include <algorithm>
#include <cstddef>

namespace measurement {

const std::string& EditorLines::append(const std::string& cp1250Line, int limit)
{
    std::string one = cp1250Line;
    const std::size_t start = one.find_first_not_of("\r\n");
    // Text of line breaks alone becomes an empty entry, not none.
    one.erase(0, start == std::string::npos ? one.size() : start);
    std::replace(one.begin(), one.end(), '\r', ' ');
    std::replace(one.begin(), one.end(), '\n', ' ');
    lines_.push_back(std::move(one));
    // The new line survives: a limit of 1 or more and a single drop leave at least one entry for
    // back().
    for (int i = 0; limit > 0 && i < editorDropsPerLine && lines_.size() > std::size_t(limit); ++i)
        lines_.erase(lines_.begin());
    return lines_.back();
}

void EditorLines::showNewest(const std::vector<std::string>& cp1250Lines, int limit)
{
    const std::size_t from =
        limit > 0 && cp1250Lines.size() > std::size_t(limit) ? cp1250Lines.size() - std::size_t(limit) : 0;
    lines_.assign(cp1250Lines.begin() + std::ptrdiff_t(from), cp1250Lines.end());
}

} // namespace measurement
