#include "acquisition/MeasurementFile.h"

#include "text/Cp1250.h"

namespace measurement {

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

bool fileWriteDue(int& fileCountdown, bool writeToFile, int everyNth)
{
    return writeToFile && records::countDownToNth(fileCountdown, everyNth);
}

FileLogResult logToFile(const std::string& line, const Sources& sources, const FileLogSettings& settings,
                        int& fileCountdown)
{
    FileLogResult r;
    r.due = fileWriteDue(fileCountdown, settings.writeToFile, settings.everyNth);
    if (!r.due)
        return r;
    r.file = records::recordFilePath(settings.directory, settings.fileName);
    if (!settings.fileName.empty())
        r.append = records::appendRecord(r.file, fileHeader(sources), line);
    if (!r.append.ok) {
        const std::string shown = settings.fileName.empty() ? std::string() : records::shownPath(r.file);
        r.message = text::utf8ToCp1250("Błąd otwarcia pliku.. ") + shown;
    }
    return r;
}

} // namespace measurement
