#pragma once
// The measurement editor's lines as data: the measurement lines and module records
// under the editor's line limit, a stored file shown, the editor kept across runs.
// Windows-1250, oldest first. The window's box only shows these.
#include <string>
#include <utility>
#include <vector>

namespace measurement {

// The editor's bound is its line limit with one line dropped per line added: after the
// limit is lowered the editor keeps its length, the oldest dropping out as new lines
// arrive.
inline constexpr int editorDropsPerLine = 1;

class EditorLines {
public:
    // A line appended under `limit` (none when 0 or less); line breaks inside it become
    // blanks, those at its start are dropped, so that one entry stays one line. Returns
    // the line as kept.
    const std::string& append(const std::string& cp1250Line, int limit);
    // A stored file's lines: the newest `limit` of them.
    void showNewest(const std::vector<std::string>& cp1250Lines, int limit);
    void assign(std::vector<std::string> cp1250Lines) { lines_ = std::move(cp1250Lines); }
    void clear() { lines_.clear(); }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

} // namespace measurement
