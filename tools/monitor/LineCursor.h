#pragma once
// The complete lines of a growing file from an offset on, read through a small buffer
// of its own: each reader of a file (the page, the broker) keeps its own place. A
// line longer than the buffer is dropped whole; an unfinished last line waits for its
// line end. The file is opened for each piece and never held open. Logic without Qt.
#include <cstdint>
#include <string>
#include <string_view>

namespace monitor {

struct FileIdentity {
    std::uint64_t device = 0, inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity and size of a regular file (not following a symbolic link); false when
// there is none at `path`.
bool regularFile(const std::string& path, FileIdentity& identity, std::int64_t& size);
// The hash of the file's first line (at most its first 4 KB); 0 while it is not complete.
std::uint64_t firstLineHash(const std::string& path);
// The hash of the bytes [from, to) of the file (at most 64 of them); 0 when they cannot
// be read.
std::uint64_t bytesHash(const std::string& path, std::int64_t from, std::int64_t to);
// A file's identity for the records' ids: device, inode, first line and the moment
// the file was made (where the file system tells it), so that a new file on the
// inode of a deleted one still has ids of its own.
std::uint64_t fileIdentity(const std::string& path, const FileIdentity& identity, std::uint64_t head);
// The file's day (days since 1899-12-30, local): the day it was made where the file
// system tells it, else the day of its last change.
long fileDay(const std::string& path);

// Opens a regular file for reading without blocking (a FIFO or a device put under the
// name is never waited on) and without following a symbolic link; -1 for anything else.
int openRegular(const std::string& path);

// Where the lines of a measurement file's last `spanSeconds` (by their time stamps)
// begin, found from `end` backwards: the cost of a start follows that span, not the
// file's age. `dayBack`: the days between the line at `offset` and the last line (0 or
// less) in a file of clock times; `lastSecond`: the last line's second of its day (-1:
// no line with a time stamp). `header`: the file's first line when it is a header.
struct PastStart {
    std::int64_t offset = 0;
    long dayBack = 0;
    long lastSecond = -1;
    bool dated = false;
    std::string header;
};
// `afterFirstWord`: the stamp follows the line's first word (a module record's).
PastStart findPastStart(const std::string& path, std::int64_t end, long spanSeconds, bool afterFirstWord = false);

// The day (days since 1899-12-30, local) of a clock file's last line, at `lastSecond`
// of its day: written on the day of the file's last change, or the day before when its
// time lies well after that change's (written before midnight, changed after it).
long lastLineDay(const std::string& path, long lastSecond);

class LineCursor {
public:
    static constexpr std::size_t bufferSize = 64 * 1024;
    enum class Result { line, none, replaced };

    explicit LineCursor(std::int64_t offset = 0) : offset_(offset) {}
    // Where the next line starts.
    std::int64_t offset() const { return offset_; }
    // The next complete line (without its CR LF) and where it starts; valid until the
    // next call. `none`: no complete line now (or the file cannot be read);
    // `replaced`: another file stands at `path`.
    Result next(const std::string& path, const FileIdentity& identity, std::string_view& line, std::int64_t& start);
    // Gives back the buffer's memory until the next read.
    void release();
    // Lines dropped for their length.
    std::uint64_t dropped() const { return dropped_; }

private:
    std::int64_t offset_;
    std::string buffer_;
    std::int64_t bufferAt_ = 0;
    bool skipping_ = false;
    std::uint64_t dropped_ = 0;
};

} // namespace monitor
