/*
 * Cuts a stream of bytes into lines and gives them to the subclass's readLine, which gathers its
 * results in data_. A line lying whole within one piece is passed straight from the caller's
 * buffer; only a line split between pieces is copied to pending_. feed and finish both go through
 * take, which counts the line for linesAhead, drops it if it is too long and otherwise reads it
 * before telling the listener.
 */
#include "reader/FileReader.h"

namespace viewer {

void FileReader::feed(std::string_view bytes)
{
    std::size_t i = 0;
    if (afterCr_ && !bytes.empty() && bytes.front() == '\n')
        i = 1;
    afterCr_ = false;
    const char* const data = bytes.data();
    const std::size_t size = bytes.size();
    while (i < size) {
        // The next line end, CR or LF.
        std::size_t end = i;
        while (end < size && data[end] != '\r' && data[end] != '\n')
            ++end;
        if (end == size) {
            // Once a line is overlong its further bytes are thrown away, so pending_ does not go
            // on growing until a line end comes.
            if (!overlong_) {
                pending_.append(data + i, size - i);
                if (pending_.size() > maxLineLength) {
                    overlong_ = true;
                    pending_.clear();
                }
            }
            return;
        }
        if (pending_.empty() && !overlong_) {
            take(std::string_view(data + i, end - i));
        } else {
            if (!overlong_)
                pending_.append(data + i, end - i);
            take(pending_);
            pending_.clear();
        }
        if (data[end] == '\r') {
            if (end + 1 == size)
                afterCr_ = true;
            else if (data[end + 1] == '\n')
                ++end;
        }
        i = end + 1;
    }
}

void FileReader::finish()
{
    if (hasPendingLine()) {
        take(pending_);
        pending_.clear();
    }
}

std::size_t FileReader::linesAhead() const
{
    if (takenLines_ == 0 || expectedBytes_ <= takenBytes_)
        return 0;
    // With 10000 bytes expected and 2000 taken in 50 lines, 8000 / (40 + 1) gives 195.
    return static_cast<std::size_t>((expectedBytes_ - takenBytes_) / (takenBytes_ / takenLines_ + 1));
}

void FileReader::take(std::string_view line)
{
    takenBytes_ += line.size() + 1;
    ++takenLines_;
    if (overlong_ || line.size() > maxLineLength) {
        overlong_ = false;
        ++data_.skippedLines;
        return;
    }
    readLine(line);
    if (listener_)
        listener_(line);
}

void FileReader::dropPoints()
{
    // The groups themselves stay, because readers keep indexes into data_.groups between lines.
    for (Group& g : data_.groups) {
        g.x.clear();
        g.x.shrink_to_fit();
        g.breaks.clear();
        for (Column& c : g.columns) {
            c.y.clear();
            c.y.shrink_to_fit();
        }
    }
}

std::vector<SeriesRef> allSeries(const PlotData& data)
{
    std::vector<SeriesRef> out;
    for (std::size_t g = 0; g < data.groups.size(); ++g)
        for (std::size_t c = 0; c < data.groups[g].columns.size(); ++c)
            out.push_back({g, c});
    return out;
}

} // namespace viewer
