/*
 * Opens a pseudo-terminal pair, publishes its device under an optional symbolic link and watches
 * it for closes. open() comes first, since it sets the descriptors and device_, the name that
 * link() and unlink() work with. close() puts the descriptors back to -1; it runs at the start of
 * open() and in the destructor, so one object can be reopened. The watch may be absent, in which
 * case takeCloses() returns 0.
 */
#include "Pty.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace kx350 {

namespace {
std::string errnoText(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}
} // namespace

Pty::~Pty()
{
    close();
}

bool Pty::open(std::string& error)
{
    // Has to run before device_ changes, because unlink() compares the old link with the old
    // device name.
    close();
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) {
        error = errnoText("posix_openpt");
        return false;
    }
    // The device side cannot be opened until unlockpt() has run.
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        // The message is built before close(), whose calls can overwrite errno.
        error = errnoText("grantpt/unlockpt");
        close();
        return false;
    }
    char name[256];
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        error = errnoText("ptsname");
        close();
        return false;
    }
    device_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_ < 0) {
        error = errnoText("open device side");
        close();
        return false;
    }
    // Raw from the start: a station that opens the line without setting it up must
    // still get every byte unchanged (no echo, no CR/LF translation, no line editing).
    termios tio{};
    if (::tcgetattr(slave_, &tio) != 0) {
        error = errnoText("tcgetattr");
        close();
        return false;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~HUPCL;
    ::cfsetispeed(&tio, B4800);
    ::cfsetospeed(&tio, B4800);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(slave_, TCSANOW, &tio) != 0) {
        error = errnoText("tcsetattr");
        close();
        return false;
    }
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The line works without a watch, so a failure here gives up the watch and open() still
    // succeeds.
    if (inotify_ >= 0 && ::inotify_add_watch(inotify_, name, IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        ::close(inotify_);
        inotify_ = -1;
    }
    return true;
}

void Pty::close()
{
    unlink();
    // The watch goes first, so closing our own device side leaves no event to be counted.
    for (int* fd : {&inotify_, &slave_, &master_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

bool Pty::link(const std::string& path, std::string& error)
{
    struct stat st{};
    // lstat() looks at the link itself, so even a dangling one may be replaced, while a file or
    // directory is refused.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        error = path + " exists and is not a symbolic link";
        return false;
    }
    // Renaming a finished link over the old one switches the path in one step, with no moment when
    // it is missing. The temporary name lies in the same directory to keep rename() on one file
    // system.
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    if (::symlink(device_.c_str(), temp.c_str()) != 0) {
        error = errnoText(("symlink " + path).c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = errnoText(("rename to " + path).c_str());
        ::unlink(temp.c_str());
        return false;
    }
    link_ = path;
    return true;
}

void Pty::unlink()
{
    if (link_.empty())
        return;
    char target[512];
    const ssize_t n = ::readlink(link_.c_str(), target, sizeof target - 1);
    // readlink() writes no terminating zero, hence the explicit length. A link that meanwhile
    // points at another device is left alone.
    if (n >= 0 && std::string(target, std::size_t(n)) == device_)
        ::unlink(link_.c_str());
    link_.clear();
}

void Pty::dropUnread()
{
    if (master_ >= 0)
        ::tcflush(master_, TCOFLUSH);
}

void Pty::afterStationClosed()
{
    dropUnread();
    // A port layer that took the line exclusively and did not give it back would lock
    // every later open out, since the line itself never closes while we hold it.
    if (slave_ >= 0)
        ::ioctl(slave_, TIOCNXCL);
}

int Pty::takeCloses()
{
    if (inotify_ < 0)
        return 0;
    int closes = 0;
    alignas(inotify_event) char buf[4096];
    for (;;) {
        // The descriptor is non-blocking, so an empty queue ends the loop instead of waiting.
        const ssize_t n = ::read(inotify_, buf, sizeof buf);
        if (n <= 0)
            break;
        for (char* p = buf; p < buf + n;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE))
                ++closes;
            // Events vary in size: len bytes of name follow the fixed part.
            p += sizeof(inotify_event) + e->len;
        }
    }
    return closes;
}

} // namespace kx350
