/*
 * Turns one received module line into a record and into the decisions the window acts on. The line
 * is parsed into the shared ws72Data first, since the record text and the channel cells are both
 * read back from there. The record then goes to the file, the editor or both, depending on the
 * N-th line count and the settings, and the outcome comes back by value.
 */
#include "sensors/HandleModuleLine.h"

#include "text/Cp1250.h"
#include "text/DateTime.h"
#include "acquisition/RecordWriter.h"

namespace {
// Converted once, on the first call. Only the literal needs converting, because the file name put
// after it is already Windows-1250.
const std::string& savedMessage()
{
    static const std::string s = text::utf8ToCp1250("Zapisano do pliku: ");
    return s;
}
} // namespace

std::string moduleRecordLine(const TWS72& ws72Data, double now)
{
    // No blank is added before lastResult because scanChannels pads each entry with at least one.
    // After a module's first line lastResult is empty and the record ends with the time.
    std::string record = ws72Data.nazwaSystemu + " " + text::formatDateTime(now) + ws72Data.lastResult;
    // A garbled byte from the link must not split one record into two lines of the file.
    for (char& c : record)
        if (c == '\r' || c == '\n')
            c = ' ';
    return record;
}

std::string wsdFileName(const std::string& fileNameText)
{
    if (fileNameText.find(".wsd") != std::string::npos)
        return fileNameText;
    return fileNameText + ".wsd";
}

ModuleRecordResult writeModuleRecord(const std::string& record, const ModuleLineSettings& settings,
                                     records::RecordWriter& moduleRecords)
{
    ModuleRecordResult result;
    const records::Placement where =
        records::placeRecordFile(settings.measurementDirectory, wsdFileName(settings.fileName));
    const records::WriteReport report = moduleRecords.write(where, {}, record);
    result.written = report.lineWritten;
    if (report.lineWritten)
        result.messages.push_back(savedMessage() + settings.fileName);
    // What the writer tells comes after: a failure or the lines still waiting stay shown.
    for (const std::string& message : records::reportMessages(report))
        result.messages.push_back(message);
    result.refreshFileList = report.written > 0 && settings.fileSettingsTouched;
    return result;
}

// Counts six labels to a row: "L8" gives n = 8, so column 7 % 6 = 1 and row 1 + 7 / 6 = 2. On
// false, column and row are left untouched.
bool channelCell(std::string_view label, int& column, int& row)
{
    for (int n = 1; n <= 12; ++n) {
        if (label == "L" + std::to_string(n)) {
            column = (n - 1) % 6;
            row = 1 + (n - 1) / 6;
            return true;
        }
    }
    return false;
}

ModuleLineResult HandleModuleLine(TWS72& ws72Data, int& ws72LineCounter, const std::string& line,
                                  const ModuleLineSettings& settings, double now,
                                  records::RecordWriter& moduleRecords)
{
    ModuleLineResult result;
    ws72Data.ParseTransmission(line, true, now);
    const std::string record = moduleRecordLine(ws72Data, now);

    if (records::countUpToNth(ws72LineCounter, settings.everyNth)) {
        if (settings.writeToFile) {
            ModuleRecordResult written = writeModuleRecord(record, settings, moduleRecords);
            result.messages = std::move(written.messages);
            result.refreshFileList = written.refreshFileList;
        }
        if (!settings.showEveryRecord)
            result.editorLines.push_back(record);
    }
    // With showEveryRecord on, the branch above leaves the editor alone, so a record that is due
    // is still listed once.
    if (settings.showEveryRecord)
        result.editorLines.push_back(record);

    // Reads the stored channel records, not the line, so a channel this line did not carry still
    // yields a cell while its last value is valid.
    for (int i = 0; i < 12; ++i) {
        const TPomiar& ch = ws72Data.channels[i];
        int column = 0, row = 0;
        if (ch.valid == 1 && channelCell(ch.label, column, row))
            result.cells.push_back({column, row, ch.FormatValue()});
    }

    result.echo = settings.echoToLog;
    return result;
}
