#include "acquisition/RecordWriter.h"

#include <system_error>

#include "text/Cp1250.h"
#include "text/TextFile.h"

namespace records {

std::filesystem::path recordFilePath(const std::string& directoryCp1250, const std::string& nameCp1250)
{
    const std::filesystem::path directory = text::pathFromCp1250(directoryCp1250);
    const std::filesystem::path name = text::pathFromCp1250(nameCp1250);
    std::error_code ec;
    if (!directory.empty() && std::filesystem::is_directory(directory, ec))
        return directory / name;
    return name;
}

std::string shownPath(const std::filesystem::path& file)
{
    const std::u8string u = file.u8string();
    return text::utf8ToCp1250(std::string(u.begin(), u.end()));
}

bool countDownToNth(int& left, int n)
{
    left -= 1;
    if (left >= 1)
        return false;
    left = n;
    return true;
}

bool countUpToNth(int& since, int n)
{
    since += 1;
    if (since < n)
        return false;
    since = 0;
    return true;
}

AppendResult appendRecord(const std::filesystem::path& file, const std::string& header, const std::string& line)
{
    AppendResult result;
    if (file.empty() || !file.has_filename())
        return result;
    std::error_code ec;
    result.created = !std::filesystem::exists(file, ec);

    std::string bytes;
    bytes.reserve(header.size() + line.size() + 4);
    if (result.created && !header.empty()) {
        bytes += header;
        bytes += "\r\n";
    }
    bytes += line;
    bytes += "\r\n";

    result.ok = text::appendBytes(file, bytes);
    return result;
}

} // namespace records
