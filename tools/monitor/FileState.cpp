/*
 * Keeps a mark of how far each file of each station has been handled, and stores the marks as
 * JSON. load() fills stations_ and files_ from the state file, or leaves both empty and says why.
 * The calls that change them work in memory and raise changed_ only for a real difference, so
 * save() can skip the disk when nothing moved. save() also drops stations that addStation() never
 * named, so load() comes first, then addStation() or set() for each station to keep, then save().
 * There is no lock here: callers on several threads must bring their own.
 */
#include "FileState.h"

#include "JsonText.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace monitor {
namespace {

constexpr long maxDay = 2958465; // 9999-12-31, in days since 1899-12-30

// Fixed width, so 255 gives 00000000000000ff. load() reads the text back with stoull in base 16;
// the 20 bytes hold the 16 digits and the closing zero.
std::string hex(std::uint64_t v)
{
    char out[20];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(v));
    return out;
}

// write() may take only part of the text, so the loop goes on from `done`. A return of 0 counts as
// a failure, otherwise the loop could spin without end. errno is left for the caller's message.
bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".", so save() has a folder to open in
// each case.
std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}
} // namespace

// The result can be passed back in as h to go on over a second piece. Bytes are taken as unsigned,
// so those above 127 are not sign-extended into the upper bits; a size of 0 returns h unchanged.
std::uint64_t hashBytes(const void* data, std::size_t size, std::uint64_t h)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        h ^= p[i];
        h *= 1099511628211ULL;
    }
    return h;
}

std::string defaultStateDirectory()
{
    if (const char* d = std::getenv("STATE_DIRECTORY"); d && *d) {
        std::string s = d;
        // "/a:/b" gives "/a"; without a colon find() returns npos and substr keeps the whole text.
        return s.substr(0, s.find(':')); // systemd lists several with ':'
    }
    // A relative path is passed over here and HOME decides instead.
    if (const char* d = std::getenv("XDG_STATE_HOME"); d && *d == '/')
        return std::string(d) + "/kelvario-monitor";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/state/kelvario-monitor";
}

bool FileState::load(std::string& problem)
{
    stations_.clear();
    files_.clear();
    // Never waited on: whatever stands under the name, only a regular file is read.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        problem = "no state " + path_ + " (a first run)";
        return false;
    }
    struct stat st {};
    std::string text;
    // Asked of the open descriptor, not of the name, so the check holds for the very file that is
    // read below.
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular) {
        char buffer[65536];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            text.append(buffer, std::size_t(n));
        }
    }
    ::close(fd);
    if (!regular) {
        problem = "the state " + path_ + " is not a regular file";
        return false;
    }
    if (text.empty()) {
        problem = "the state " + path_ + " is empty";
        return false;
    }
    // Without exceptions, bad JSON yields a discarded value. It is no object, so the first check
    // below throws and the handler names it "not JSON".
    const Json j = Json::parse(text, nullptr, false);
    try {
        if (!j.is_object() || j.value("version", 0) != 1 || !j.at("stations").is_object())
            throw std::runtime_error("not a state of this monitor");
        for (const auto& [station, s] : j.at("stations").items()) {
            stations_.insert(station);
            for (const auto& [file, f] : s.at("files").items()) {
                // get<>() would quietly turn 1.5 into 1, so the type is checked before the numbers
                // are taken. A missing key throws from at() and ends in the same handler.
                for (const char* key : {"device", "inode", "offset", "day"})
                    if (!f.at(key).is_number_integer())
                        throw std::runtime_error(std::string("the ") + key + " of " + file + " is no whole number");
                FileMark m;
                m.device = f.at("device").get<std::uint64_t>();
                m.inode = f.at("inode").get<std::uint64_t>();
                // Text that does not start with a hexadecimal number makes stoull throw, which
                // counts as damage like the rest.
                m.head = std::stoull(f.at("head").get<std::string>(), nullptr, 16);
                m.offset = f.at("offset").get<std::int64_t>();
                m.tail = std::stoull(f.at("tail").get<std::string>(), nullptr, 16);
                m.day = f.at("day").get<long>();
                // The one field that may be absent; it then counts as 0.
                m.epoch = f.value("epoch", 0u);
                if (m.offset < 0)
                    throw std::runtime_error("a negative offset");
                if (m.day < 1 || m.day > maxDay)
                    throw std::runtime_error("the day " + std::to_string(m.day) + " of " + file +
                                             " is no date");
                files_[{station, file}] = m;
            }
        }
    } catch (const std::exception& e) {
        // All or nothing: marks read before the damaged one are dropped too, so no caller sees
        // half a state.
        stations_.clear();
        files_.clear();
        problem = "the state " + path_ + " is damaged (" + (j.is_discarded() ? "not JSON" : e.what()) + ")";
        return false;
    }
    return true;
}

void FileState::addStation(const std::string& station)
{
    // insert() reports true only for a new station, so naming a known one again causes no write.
    // followed_ is filled either way, because save() forgets the stations missing from it.
    changed_ |= stations_.insert(station).second;
    followed_.insert(station);
}

// The pointer leads into the map: it stays good while other files are added, but not once this
// entry is erased, which save() and load() can do as well. A later set() for the same file changes
// what it shows.
const FileMark* FileState::find(const std::string& station, const std::string& file) const
{
    const auto it = files_.find({station, file});
    return it == files_.end() ? nullptr : &it->second;
}

void FileState::set(const std::string& station, const std::string& file, const FileMark& mark)
{
    addStation(station);
    FileMark& m = files_[{station, file}];
    if (m.device != mark.device || m.inode != mark.inode || m.head != mark.head || m.offset != mark.offset ||
        m.tail != mark.tail || m.day != mark.day || m.epoch != mark.epoch) {
        m = mark;
        changed_ = true;
    }
}

void FileState::erase(const std::string& station, const std::string& file)
{
    changed_ |= files_.erase({station, file}) > 0;
}

void FileState::keepOnly(const std::string& station, const std::set<std::string>& present)
{
    for (auto it = files_.begin(); it != files_.end();)
        if (it->first.first == station && !present.count(it->first.second)) {
            it = files_.erase(it);
            changed_ = true;
        } else {
            ++it;
        }
}

bool FileState::save(std::string& problem)
{
    // Stations no longer followed are forgotten: the state stays as small as what is followed.
    for (auto s = stations_.begin(); s != stations_.end();)
        if (!followed_.count(*s)) {
            // Keys sort by station first, so a station's files lie together and the loop stops at
            // the next station's key. This runs before the station is erased, since *s is still
            // needed.
            for (auto f = files_.lower_bound({*s, std::string()}); f != files_.end() && f->first.first == *s;)
                f = files_.erase(f);
            s = stations_.erase(s);
            changed_ = true;
        } else {
            ++s;
        }
    if (!changed_)
        return true;
    Json j;
    j["version"] = 1;
    j["stations"] = Json::object();
    // A station without files still gets an empty object: load() demands "files", and knows() must
    // stay true for it after a restart.
    for (const std::string& s : stations_)
        j["stations"][s]["files"] = Json::object();
    for (const auto& [key, m] : files_)
        j["stations"][key.first]["files"][key.second] = {
            {"device", m.device}, {"inode", m.inode}, {"head", hex(m.head)}, {"offset", m.offset}, {"tail", hex(m.tail)}, {"day", m.day}, {"epoch", m.epoch}};
    const std::string text = jsonText(j, 1) + "\n";
    const std::string temporary = path_ + ".new";
    // Beside the real file, so that the rename stays within one file system. Leftovers of an
    // earlier try are cut off by O_TRUNC.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        problem = "cannot write the state " + temporary + ": " + std::strerror(errno);
        return false;
    }
    // The bytes must be on the disk before the rename, or a power cut could leave the new name on
    // an incomplete file.
    const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    // Kept at once, since close() and the calls after it may change errno.
    const int error = errno;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path_.c_str()) != 0) {
        problem = "cannot write the state " + path_ + ": " + std::strerror(written ? errno : error);
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself survives a power cut once the folder is on the disk.
    const int dir = ::open(folderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    // Reached only after the rename. Each failure above leaves changed_ set, so the next save()
    // writes again.
    changed_ = false;
    return true;
}

} // namespace monitor
