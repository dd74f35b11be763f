#pragma once
// The few file operations the record writer needs, behind one interface: the system's
// files in the station, a fake in tests that fills up, refuses access or loses its
// folder on demand. Every operation says what went wrong in the terms the operator
// is told (no room, no access, the folder gone, another error).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace records {

enum class Fault { none, noRoom, noAccess, folderGone, other };

// What a system error means for a file being written.
Fault faultOf(const std::error_code& error);

class FileLayer {
public:
    virtual ~FileLayer() = default;
    // The file's size; `exists` false (and no fault) when it is not there.
    virtual Fault size(const std::filesystem::path& file, bool& exists, std::uintmax_t& bytes) = 0;
    // Opens the file for appending (made when missing), writes the bytes, closes it.
    // On a fault any part of the bytes may have reached the file.
    virtual Fault append(const std::filesystem::path& file, std::string_view bytes) = 0;
    // Cuts the file back to `bytes`.
    virtual Fault truncate(const std::filesystem::path& file, std::uintmax_t bytes) = 0;
    // Removes the file; one that is not there is no fault.
    virtual Fault remove(const std::filesystem::path& file) = 0;
    // The last `bytes` bytes of the file (all of it when shorter).
    virtual Fault readEnd(const std::filesystem::path& file, std::size_t bytes, std::string& end) = 0;
};

// The platform's files.
class SystemFiles : public FileLayer {
public:
    Fault size(const std::filesystem::path& file, bool& exists, std::uintmax_t& bytes) override;
    Fault append(const std::filesystem::path& file, std::string_view bytes) override;
    Fault truncate(const std::filesystem::path& file, std::uintmax_t bytes) override;
    Fault remove(const std::filesystem::path& file) override;
    Fault readEnd(const std::filesystem::path& file, std::size_t bytes, std::string& end) override;
};

// One shared instance: it holds no state.
FileLayer& systemFiles();

} // namespace records
