#pragma once
// The files are the queue: for each followed file, its identity and the offset up to
// which the broker acknowledged every record, kept in a state file so that a restart
// resumes there. Written through a temporary file, fsync and rename, so that a power
// cut leaves the old state or the new one, never half of one. Logic without Qt.
#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace monitor {

struct FileMark {
    std::uint64_t device = 0, inode = 0;
    std::uint64_t head = 0;   // hash of the first line; 0 while it is not complete
    std::int64_t offset = 0;  // every record that ends before it was acknowledged
    std::uint64_t tail = 0;   // hash of the (at most 64) bytes before `offset`
    long day = 0;             // the file's day (days since 1899-12-30)
    std::uint32_t epoch = 0;  // times the file was shortened: new ids each time
};

class FileState {
public:
    explicit FileState(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

    // Reads the state file. False with `problem` when it is missing, empty or
    // damaged: the monitor then starts as on a first run.
    bool load(std::string& problem);
    // The station was followed before (its files are known, or known to be new).
    bool knows(const std::string& station) const { return stations_.count(station) > 0; }
    void addStation(const std::string& station);
    const FileMark* find(const std::string& station, const std::string& file) const;
    void set(const std::string& station, const std::string& file, const FileMark& mark);
    void erase(const std::string& station, const std::string& file);
    // Forgets the files of `station` not in `present` (deleted while away).
    void keepOnly(const std::string& station, const std::set<std::string>& present);

    // Writes the state when it changed since the last write; the stations not added
    // since the state was read (no longer followed) are left out, with their files. False with `problem`
    // when it cannot be written (the monitor goes on; the next write tries again).
    bool save(std::string& problem);

private:
    std::string path_;
    std::set<std::string> stations_;
    std::set<std::string> followed_; // added since load()
    std::map<std::pair<std::string, std::string>, FileMark> files_;
    bool changed_ = false;
};

// The default folder of the state: $STATE_DIRECTORY (set by systemd's
// StateDirectory=), else $XDG_STATE_HOME/kelvario-monitor, else
// ~/.local/state/kelvario-monitor.
std::string defaultStateDirectory();

// FNV-1a, for the hash of a first line and a file's identity.
std::uint64_t hashBytes(const void* data, std::size_t size, std::uint64_t seed = 14695981039346656037ULL);

} // namespace monitor
