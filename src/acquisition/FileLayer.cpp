#include "acquisition/FileLayer.h"

#include <cerrno>
#include <fstream>

namespace records {

Fault faultOf(const std::error_code& error)
{
    if (!error)
        return Fault::none;
    const std::error_condition c = error.default_error_condition();
    if (c == std::errc::no_space_on_device)
        return Fault::noRoom;
#ifdef EDQUOT
    if (c.category() == std::generic_category() && c.value() == EDQUOT)
        return Fault::noRoom;
#endif
    if (c == std::errc::permission_denied || c == std::errc::operation_not_permitted
        || c == std::errc::read_only_file_system)
        return Fault::noAccess;
    if (c == std::errc::no_such_file_or_directory || c == std::errc::not_a_directory || c == std::errc::no_such_device)
        return Fault::folderGone;
    return Fault::other;
}

namespace {

// The cause of a stream operation that failed: the C library's error number, which
// the platform's file calls under the stream leave behind.
Fault streamFault(int savedErrno)
{
    return savedErrno ? faultOf(std::error_code(savedErrno, std::generic_category())) : Fault::other;
}

} // namespace

Fault SystemFiles::size(const std::filesystem::path& file, bool& exists, std::uintmax_t& bytes)
{
    std::error_code ec;
    const std::filesystem::file_status s = std::filesystem::status(file, ec);
    exists = false;
    bytes = 0;
    if (s.type() == std::filesystem::file_type::not_found)
        return Fault::none;
    if (ec)
        return faultOf(ec);
    exists = true;
    if (!std::filesystem::is_regular_file(s))
        return Fault::other; // a folder or a device of that name: it takes no lines
    bytes = std::filesystem::file_size(file, ec);
    return faultOf(ec);
}

Fault SystemFiles::append(const std::filesystem::path& file, std::string_view bytes)
{
    std::ofstream out;
    // Unbuffered: the bytes go to the file in one write call, not in pieces.
    out.rdbuf()->pubsetbuf(nullptr, 0);
    errno = 0;
    out.open(file, std::ios::binary | std::ios::app);
    if (!out)
        return streamFault(errno);
    errno = 0;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const int writeErrno = errno;
    const bool written = bool(out);
    errno = 0;
    out.close();
    // A file system may tell of a full disk only when the file is closed.
    if (!written)
        return streamFault(writeErrno);
    return out.fail() ? streamFault(errno) : Fault::none;
}

Fault SystemFiles::truncate(const std::filesystem::path& file, std::uintmax_t bytes)
{
    std::error_code ec;
    std::filesystem::resize_file(file, bytes, ec);
    return faultOf(ec);
}

Fault SystemFiles::remove(const std::filesystem::path& file)
{
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return faultOf(ec);
}

Fault SystemFiles::readEnd(const std::filesystem::path& file, std::size_t bytes, std::string& end)
{
    end.clear();
    errno = 0;
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in)
        return streamFault(errno);
    const std::streamoff size = in.tellg();
    const std::streamoff from = size > std::streamoff(bytes) ? size - std::streamoff(bytes) : 0;
    in.seekg(from);
    end.resize(std::size_t(size - from));
    in.read(end.data(), std::streamsize(end.size()));
    return in ? Fault::none : streamFault(errno);
}

FileLayer& systemFiles()
{
    static SystemFiles files;
    return files;
}

} // namespace records
