/*
 * Finds, identifies and reads the lines of files that other programs keep appending to. A reader
 * first finds its starting offset by walking a file backwards through time stamps, then hands that
 * offset to a cursor which moves forward one complete line at a time. Hashes of the inode, the
 * first line and the creation time tell one file from another that later takes its name. Files are
 * opened afresh for each operation, so the checks are made on each new descriptor or path and the
 * cursor's offset is what carries over between calls.
 */
#include "LineCursor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileState.h"
#include "reader/MeasurementReader.h"
#include "reader/TimeStamp.h"
#include "text/DateTime.h"

namespace monitor {

// Uses lstat, so a symbolic link is judged as the link itself and refused. On false, `identity`
// and `size` keep the values the caller put there.
bool regularFile(const std::string& path, FileIdentity& identity, std::int64_t& size)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    identity = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
    size = st.st_size;
    return true;
}

int openRegular(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return -1;
    // The type is checked on the open descriptor, not on the path, so it holds for the very file
    // that will be read even if the name changes hands meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // fstat succeeds on a FIFO or device and sets no error, so errno is given a definite value
        // for callers that look at it, after close, which may change it.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Reads pieces of 256 KB from `end` towards the start and stops at the first line older than the
// span, so the offset is that of the line after it. When no line is old enough, or a read comes up
// short, the offset is 0 and the whole file counts.
PastStart findPastStart(const std::string& path, std::int64_t end, long spanSeconds, bool afterFirstWord)
{
    PastStart out;
    const int fd = openRegular(path);
    if (fd < 0)
        return out;
    {
        char head[4096];
        const ssize_t n = ::pread(fd, head, sizeof head, 0);
        std::string_view first(head, n > 0 ? std::size_t(n) : 0);
        const auto nl = first.find('\n');
        // Without a line end in the first 4 KB the line is taken as empty, so a half-written
        // header is never reported.
        first = first.substr(0, nl == std::string_view::npos ? 0 : nl);
        if (!first.empty() && first.back() == '\r')
            first.remove_suffix(1);
        if (first.substr(0, 3) == "\xEF\xBB\xBF")
            first.remove_prefix(3);
        if (viewer::isHeader(first))
            out.header = first;
    }
    constexpr std::int64_t piece = 256 * 1024;
    constexpr std::size_t longestLine = 1 << 20;
    std::string rest; // the start of the file's bytes read so far: a line whose start lies before
    std::int64_t at = end;
    bool last = true;  // the bytes after the last line end belong to a line not yet finished
    double newest = 0;
    long later = 0, dayBack = 0;
    while (at > 0) {
        const std::int64_t from = std::max<std::int64_t>(0, at - piece);
        std::string buffer(std::size_t(at - from), '\0');
        if (::pread(fd, buffer.data(), buffer.size(), from) != ssize_t(buffer.size()))
            break;
        at = from;
        buffer += rest;
        // Until a line end is seen, what was read belongs to the unfinished last line and is
        // thrown away; `last` stays true so the next earlier piece is cut the same way.
        if (last) {
            const auto nl = buffer.rfind('\n');
            buffer.resize(nl == std::string::npos ? 0 : nl + 1);
            if (nl == std::string::npos) { // all of it the unfinished line
                rest.clear();
                continue;
            }
            last = false;
        }
        // The complete lines of the buffer, from its end backwards; the first one only
        // when the file begins there.
        std::size_t lineEnd = buffer.size();
        while (lineEnd > 0) {
            // Searching from lineEnd - 2 steps over the line end that closes this very line. In
            // "a\nb\n" with lineEnd 4 it finds the one at 1, so the line starts at 2.
            const std::size_t nl = lineEnd >= 2 ? buffer.rfind('\n', lineEnd - 2) : std::string::npos;
            // The line began in an earlier piece: its bytes go into `rest` and are joined to the
            // end of that piece on the next round.
            if (nl == std::string::npos && at > 0)
                break;
            const std::size_t lineStart = nl == std::string::npos ? 0 : nl + 1;
            std::string_view line(buffer.data() + lineStart, lineEnd - lineStart);
            if (!line.empty() && line.back() == '\n')
                line.remove_suffix(1);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (afterFirstWord) {
                const auto word = line.find_first_not_of(" \t");
                const auto gap = line.find_first_of(" \t", word == std::string_view::npos ? line.size() : word);
                const auto next = line.find_first_not_of(" \t", gap == std::string_view::npos ? line.size() : gap);
                line = next == std::string_view::npos ? std::string_view() : line.substr(next);
            }
            viewer::Stamp stamp;
            if (viewer::readStamp(line, stamp)) {
                // The first stamp met is the newest in the file; its kind decides whether the
                // whole file is treated as dated or as clock times.
                const bool first = out.lastSecond < 0;
                if (first) {
                    out.lastSecond = stamp.secondOfDay;
                    out.dated = stamp.kind == viewer::TimeKind::dated;
                } else if (!out.dated && stamp.secondOfDay > later + 12 * 3600) {
                    --dayBack; // the clock wrapped at midnight after this line
                }
                later = stamp.secondOfDay;
                const double t =
                    out.dated ? double(stamp.day) * 86400 + stamp.secondOfDay : double(dayBack) * 86400 + later;
                if (first)
                    newest = t;
                if (t < newest - double(spanSeconds)) {
                    out.offset = at + std::int64_t(lineEnd);
                    ::close(fd);
                    return out;
                }
                // Set only once the line is known to lie within the span, so it describes the line
                // at `offset` and not the older one that ended the search.
                out.dayBack = dayBack;
            }
            lineEnd = lineStart;
        }
        rest = buffer.substr(0, lineEnd);
        if (rest.size() > longestLine) // no line is this long: what there is, is no measurement
            rest.clear();
    }
    ::close(fd);
    out.offset = 0;
    return out;
}

// A first line longer than 4 KB is hashed by its first 4 KB, which no longer change as the file
// grows. A shorter one without its line end gives 0, as its hash would differ once completed.
std::uint64_t firstLineHash(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return 0;
    char head[4096];
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    if (n <= 0)
        return 0;
    const void* end = std::memchr(head, '\n', std::size_t(n));
    if (!end && std::size_t(n) < sizeof head)
        return 0;
    const std::size_t length = end ? std::size_t(static_cast<const char*>(end) - head) : sizeof head;
    const std::uint64_t h = hashBytes(head, length);
    // 0 is kept for "not complete", so a true hash of 0 is moved to 1.
    return h ? h : 1;
}

std::uint64_t bytesHash(const std::string& path, std::int64_t from, std::int64_t to)
{
    char bytes[64];
    // Keeps the last 64 bytes of the range: from 0 to 1000 becomes 936 to 1000. A short read gives
    // 0 rather than the hash of fewer bytes.
    from = std::max(from, to - std::int64_t(sizeof bytes));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 || from < 0 || to <= from) {
        if (fd >= 0)
            ::close(fd);
        return 0;
    }
    const ssize_t n = ::pread(fd, bytes, std::size_t(to - from), from);
    ::close(fd);
    return n == to - from ? hashBytes(bytes, std::size_t(n)) : 0;
}

// Each hash is fed into the next, so the order of the fields is part of the result; changing it
// would give every file new ids.
std::uint64_t fileIdentity(const std::string& path, const FileIdentity& identity, std::uint64_t head)
{
    std::uint64_t h = hashBytes(&identity.device, sizeof identity.device);
    h = hashBytes(&identity.inode, sizeof identity.inode, h);
    h = hashBytes(&head, sizeof head, h);
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
        h = hashBytes(&sx.stx_btime.tv_sec, sizeof sx.stx_btime.tv_sec, h);
        h = hashBytes(&sx.stx_btime.tv_nsec, sizeof sx.stx_btime.tv_nsec, h);
    }
    return h;
}

namespace {
// The local day of a moment (days since 1899-12-30) and its second of that day.
long localDay(std::time_t t, long* secondOfDay = nullptr)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    text::CivilTime c;
    c.year = tm.tm_year + 1900;
    c.month = tm.tm_mon + 1;
    c.day = tm.tm_mday;
    if (secondOfDay)
        *secondOfDay = tm.tm_hour * 3600L + tm.tm_min * 60L + tm.tm_sec;
    // Rounds to the nearest whole day, so that a value a hair below the integer is not cut to the
    // day before.
    return long(text::toDateTime(c) + 0.5);
}
} // namespace

// Falls back from the creation time to the last change, and to the present moment when the file
// cannot be examined.
long fileDay(const std::string& path)
{
    std::time_t made = std::time(nullptr);
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) == 0)
        made = (sx.stx_mask & STATX_BTIME) ? std::time_t(sx.stx_btime.tv_sec) : std::time_t(sx.stx_mtime.tv_sec);
    return localDay(made);
}

long lastLineDay(const std::string& path, long lastSecond)
{
    struct stat st {};
    long second = 0;
    const long day = localDay(::stat(path.c_str(), &st) == 0 ? st.st_mtime : std::time(nullptr), &second);
    // With a last line at 23:59:50 (86390) and a change at 00:00:05 (5), 86390 > 3605, so the line
    // is from the day before. The hour's margin lets a writer's clock run somewhat ahead without
    // losing a day.
    return lastSecond > second + 3600 ? day - 1 : day;
}

// Serves lines from the buffer while it holds a complete one, else reads a new piece at `offset_`.
// The offset moves only past complete lines or skipped pieces, so `none` loses nothing and the
// call can be repeated.
LineCursor::Result LineCursor::next(const std::string& path, const FileIdentity& identity, std::string_view& line,
                                    std::int64_t& start)
{
    for (;;) {
        if (offset_ >= bufferAt_ && offset_ < bufferAt_ + std::int64_t(buffer_.size())) {
            const char* b = buffer_.data();
            const std::size_t p = std::size_t(offset_ - bufferAt_);
            if (const void* nl = std::memchr(b + p, '\n', buffer_.size() - p)) {
                const std::size_t end = std::size_t(static_cast<const char*>(nl) - b) + 1;
                start = offset_;
                offset_ = bufferAt_ + std::int64_t(end);
                // This line end closes an overlong line whose beginning was already skipped; its
                // tail is dropped and the line counted once.
                if (skipping_) {
                    skipping_ = false;
                    ++dropped_;
                    continue;
                }
                std::size_t length = end - p - 1;
                if (length > 0 && b[p + length - 1] == '\r')
                    --length;
                line = std::string_view(b + p, length);
                return Result::line;
            }
        }
        // The next piece, from the start of the unfinished line.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            release();
            return errno == ENOENT || errno == ELOOP ? Result::replaced : Result::none;
        }
        struct stat st {};
        // Compares the opened file, not the name, with the one the offset belongs to: an offset
        // into another file would point at arbitrary bytes.
        if (::fstat(fd, &st) != 0 || !(FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)} == identity)) {
            ::close(fd);
            release();
            return Result::replaced;
        }
        buffer_.resize(bufferSize);
        const ssize_t n = ::pread(fd, buffer_.data(), bufferSize, offset_);
        ::close(fd);
        if (n <= 0) {
            release();
            return Result::none;
        }
        buffer_.resize(std::size_t(n));
        bufferAt_ = offset_;
        if (!std::memchr(buffer_.data(), '\n', buffer_.size())) {
            if (buffer_.size() < bufferSize)
                return Result::none; // an unfinished line: its end comes later
            // A line longer than the buffer: dropped up to its end.
            skipping_ = true;
            // A line of 150000 bytes passes two full pieces of 65536 and ends in the third.
            // `skipping_` outlives the call, so the tail is still dropped when it is written
            // later.
            offset_ += n;
            release();
        }
    }
}

void LineCursor::release()
{
    // Swapping with an empty string frees the memory, which clear() need not do. An empty buffer
    // fails the range check in next(), which then reads again at the unchanged `offset_`.
    std::string().swap(buffer_);
    bufferAt_ = 0;
}

} // namespace monitor
