/*
 * Decides whether a measurement line is due for the file, then hands it with its path and header
 * to the record writer, whose report becomes the panel messages.
 */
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
    // This caption has letters outside ASCII, so it needs converting to the file's code page; the
    // others are the same bytes in both.
    if (sources.readDistance)
        header += text::utf8ToCp1250(" Odległość");
    return header;
}

bool fileWriteDue(int& fileCountdown, bool writeToFile, int everyNth)
{
    // The order matters: && skips the countdown while writing is off.
    return writeToFile && records::countDownToNth(fileCountdown, everyNth);
}

FileLogResult logToFile(const std::string& line, const Sources& sources, const FileLogSettings& settings,
                        int& fileCountdown, records::RecordWriter& writer)
{
    FileLogResult r;
    r.due = fileWriteDue(fileCountdown, settings.writeToFile, settings.everyNth);
    if (!r.due)
        return r;
    // No name, no file: the line stays in the editor only, as it always has.
    if (settings.fileName.empty()) {
        // The count has already moved on, so a missing name uses up this turn.
        r.messages.push_back(text::utf8ToCp1250("Błąd otwarcia pliku.. "));
        return r;
    }
    const records::Placement where = records::placeRecordFile(settings.directory, settings.fileName);
    r.file = where.file;
    r.report = writer.write(where, fileHeader(sources), line);
    r.messages = records::reportMessages(r.report);
    return r;
}

} // namespace measurement
