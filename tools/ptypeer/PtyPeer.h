#pragma once
// A pseudo-terminal pair for tests and benchmarks of the serial link: the station opens
// devicePath() as its port; a scripted peer plays the unit on the other side.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace ptypeer {

class PtyPeer {
public:
    // Opens the pair; throws std::runtime_error when the system has no pseudo-terminals.
    PtyPeer();
    // Joins the script and closes both sides.
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    // The device the station opens (/dev/pts/N).
    const std::string& devicePath() const { return devicePath_; }

    // Reads until `terminator` has come (it is included) or timeoutMs pass; returns what
    // came. With baud > 0 it returns only when those bytes would have finished arriving
    // on a real line at that speed (10 bits a byte).
    std::string readUntil(char terminator, int timeoutMs, int baud = 0);
    // Reads whatever arrives within ms.
    std::string readFor(int ms);
    // Writes bytes; with baud > 0 paced at that speed (10 bits a byte), else at once.
    // Returns false when the other side cannot take them.
    bool write(const std::string& bytes, int baud = 0);
    // Closes this side: for the station it is the adapter pulled out.
    void closeMaster();

    // Runs a script on the peer's own thread; join() waits for it.
    void run(std::function<void(PtyPeer&)> script);
    void join();

    // Every byte the station has sent so far.
    std::string received() const;

    // Time of one byte on the line at baud (10 bits).
    static std::chrono::nanoseconds byteTime(int baud);

private:
    int master_ = -1;
    int slave_ = -1; // held open so that the pair lives between the station's exchanges
    std::string devicePath_;
    std::thread script_;
    mutable std::mutex mutex_;
    std::string received_;
};

} // namespace ptypeer
