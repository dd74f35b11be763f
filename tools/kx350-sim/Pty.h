#pragma once
// The unit's end of the serial line: a pseudo-terminal in raw mode, optionally
// reachable through a symbolic link. We keep a descriptor of the device side open
// ourselves, so the line never hangs up while the station opens and closes its end
// for every exchange; an inotify watch on the device tells when the station closes it.
#include <string>

namespace kx350 {

class Pty {
public:
    Pty() = default;
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    ~Pty();

    bool open(std::string& error);
    void close();
    bool isOpen() const { return master_ >= 0; }

    // Links `path` to the device (replacing an old link); false with a message when
    // that is impossible.
    bool link(const std::string& path, std::string& error);
    // Removes the link when it still points at our device.
    void unlink();

    int master() const { return master_; }
    int watch() const { return inotify_; }
    const std::string& device() const { return device_; }

    // Drops what we wrote and the station has not read yet.
    void dropUnread();

    // After the station closed its end: drops what it left unread and lifts any
    // exclusive claim it left on the line.
    void afterStationClosed();

    // Reads the watch: how many times another process closed the device since the
    // last call.
    int takeCloses();

private:
    int master_ = -1;
    int slave_ = -1;
    int inotify_ = -1;
    std::string device_;
    std::string link_;
};

} // namespace kx350
