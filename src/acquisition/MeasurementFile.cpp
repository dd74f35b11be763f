#include "acquisition/MeasurementFile.h"

#include <system_error>

#include "text/Cp1250.h"
#include "text/TextFile.h"

namespace measurement {
namespace {

std::string shownPath(const std::filesystem::path& p)
{
    const std::u8string u = p.u8string();
    return text::utf8ToCp1250(std::string(u.begin(), u.end()));
}

} // namespace

std::string fileHeader(const Sources& sources)
{
    std::string header = "CzasProc.";
    if (sources.pollUnit)
        header += "  T1     Tstr   T3     T4";
    if (sources.addSetPoint)
        header += "    Tx";
    if (sources.readDistance)
        header += text::utf8ToCp1250(" Odległość");
    return header;
}

std::filesystem::path measurementFilePath(const std::string& directoryCp1250, const std::string& nameCp1250)
{
    const std::filesystem::path directory = text::pathFromCp1250(directoryCp1250);
    const std::filesystem::path name = text::pathFromCp1250(nameCp1250);
    std::error_code ec;
    if (!directory.empty() && std::filesystem::is_directory(directory, ec))
        return directory / name;
    return name;
}

bool fileWriteDue(int& fileCountdown, bool writeToFile)
{
    if (!writeToFile)
        return false;
    fileCountdown -= 1;
    return fileCountdown < 1;
}

AppendResult appendLine(const std::filesystem::path& file, const std::string& header, const std::string& line)
{
    AppendResult result;
    if (file.empty() || !file.has_filename())
        return result;
    std::error_code ec;
    result.created = !std::filesystem::exists(file, ec);

    std::string bytes;
    bytes.reserve(header.size() + line.size() + 4);
    if (result.created) {
        bytes += header;
        bytes += "\r\n";
    }
    bytes += line;
    bytes += "\r\n";

    result.ok = text::appendBytes(file, bytes);
    return result;
}

FileLogResult logToFile(const std::string& line, const Sources& sources, const FileLogSettings& settings,
                        int& fileCountdown)
{
    FileLogResult r;
    r.due = fileWriteDue(fileCountdown, settings.writeToFile);
    if (!r.due)
        return r;
    r.file = measurementFilePath(settings.directory, settings.fileName);
    if (!settings.fileName.empty())
        r.append = appendLine(r.file, fileHeader(sources), line);
    if (!r.append.ok) {
        const std::string shown = settings.fileName.empty() ? std::string() : shownPath(r.file);
        r.message = text::utf8ToCp1250("Błąd otwarcia pliku.. ") + shown;
    }
    restartCountdown(fileCountdown, settings.everyNth);
    return r;
}

} // namespace measurement
