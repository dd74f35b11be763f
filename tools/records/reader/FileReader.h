#pragma once
// A reader of a growing text file: it is fed the file's bytes as they come, in pieces
// of any size, and reads every complete line (ended by CR LF, LF or CR). The bytes
// after the last line end wait for the rest of their line.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "reader/PlotData.h"

namespace viewer {

class FileReader {
public:
    virtual ~FileReader() = default;

    // The next bytes of the file.
    void feed(std::string_view bytes);
    // The file ends here: an unfinished last line is read as it stands.
    void finish();
    // Bytes of an unfinished line are waiting.
    bool hasPendingLine() const { return !pending_.empty() || overlong_; }
    // The file is this long now: room for its lines can be made at once rather than
    // by growing again and again.
    void expectSize(std::uint64_t bytes) { expectedBytes_ = bytes; }

    const PlotData& data() const { return data_; }

    // Called with each complete line after it was read (the monitor publishes lines
    // one by one; the viewer needs none).
    using LineListener = std::function<void(std::string_view line)>;
    void setLineListener(LineListener listener) { listener_ = std::move(listener); }
    // Forgets the points read so far but not what the file said about its layout: a
    // follower that only wants the lines keeps its memory flat.
    void dropPoints();

    // Longer lines are no lines of this station's files; they are skipped.
    static constexpr std::size_t maxLineLength = 4096;

protected:
    // One line, without its line end.
    virtual void readLine(std::string_view line) = 0;
    // About how many lines the rest of the file holds, from the lines read so far.
    std::size_t linesAhead() const;
    PlotData data_;

private:
    void take(std::string_view line);
    std::string pending_;
    bool overlong_ = false;      // the waiting line already passed maxLineLength
    bool afterCr_ = false;       // the last byte fed was a CR: a LF right after it ends nothing
    std::uint64_t expectedBytes_ = 0;
    std::uint64_t takenBytes_ = 0; // of the lines taken, line ends counted as one byte
    std::uint64_t takenLines_ = 0;
    LineListener listener_;
};

} // namespace viewer
