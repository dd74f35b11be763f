#include "sensors/HandleModuleLine.h"

#include "text/Cp1250.h"
#include "text/DateTime.h"
#include "acquisition/RecordWriter.h"

namespace {
const std::string& savedMessage()
{
    static const std::string s = text::utf8ToCp1250("Zapisano do pliku: ");
    return s;
}
} // namespace

std::string moduleRecordLine(const TWS72& ws72Data, double now)
{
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

bool writeModuleRecord(const std::string& record, ModuleLineContext& context)
{
    const std::string nameText = context.fileNameText();
    const records::Placement where = records::placeRecordFile(context.measurementDirectory(), wsdFileName(nameText));
    const records::WriteReport report = context.moduleRecords().write(where, {}, record);
    if (report.lineWritten)
        context.showMessage(savedMessage() + nameText);
    // What the writer tells comes after: a failure or the lines still waiting stay shown.
    for (const std::string& message : records::reportMessages(report))
        context.showMessage(message);
    if (report.written > 0 && context.fileSettingsTouched())
        context.refreshFileList();
    return report.lineWritten;
}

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

void HandleModuleLine(TWS72& ws72Data, int& ws72LineCounter, const std::string& line,
                      ModuleLineContext& context)
{
    const double now = context.now();
    ws72Data.ParseTransmission(line, true, now);
    const std::string record = moduleRecordLine(ws72Data, now);

    const bool everyRecord = context.showEveryRecord();
    if (records::countUpToNth(ws72LineCounter, context.everyNth())) {
        if (context.writeToFile())
            writeModuleRecord(record, context);
        if (!everyRecord)
            context.appendToEditor(record);
    }
    if (everyRecord)
        context.appendToEditor(record);

    for (int i = 0; i < 12; ++i) {
        const TPomiar& ch = ws72Data.channels[i];
        int column = 0, row = 0;
        if (ch.valid == 1 && channelCell(ch.label, column, row))
            context.setChannelCell(column, row, ch.FormatValue());
    }

    if (context.echoToLog())
        context.appendToLog(line);
}
