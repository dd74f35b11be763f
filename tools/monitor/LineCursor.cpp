#include "LineCursor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileState.h"
#include "text/DateTime.h"

namespace monitor {

bool regularFile(const std::string& path, FileIdentity& identity, std::int64_t& size)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    identity = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
    size = st.st_size;
    return true;
}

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
    return h ? h : 1;
}

std::uint64_t bytesHash(const std::string& path, std::int64_t from, std::int64_t to)
{
    char bytes[64];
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

long fileDay(const std::string& path)
{
    std::time_t made = std::time(nullptr);
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) == 0)
        made = (sx.stx_mask & STATX_BTIME) ? std::time_t(sx.stx_btime.tv_sec) : std::time_t(sx.stx_mtime.tv_sec);
    std::tm tm{};
    localtime_r(&made, &tm);
    text::CivilTime c;
    c.year = tm.tm_year + 1900;
    c.month = tm.tm_mon + 1;
    c.day = tm.tm_mday;
    return long(text::toDateTime(c) + 0.5);
}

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
            offset_ += n;
            release();
        }
    }
}

void LineCursor::release()
{
    std::string().swap(buffer_);
    bufferAt_ = 0;
}

} // namespace monitor
