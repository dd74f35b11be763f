#pragma once
// Handling of one sensor-module line relayed by the unit: parse it into ws72Data,
// compose the module record line, record every N-th one in the .wsd file and the
// editor, show the channel values, echo the line. The handling returns what it decided
// (the record for the editor, the panel's messages, the channel cells, the echo); the
// window shows it. Every text here is Windows-1250.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition/RecordWriter.h"
#include "sensors/TWS72.h"

// The settings a module line is handled under, as they stand when it arrives.
struct ModuleLineSettings {
    int everyNth = 1;                 // UpDown1 position (N)
    bool writeToFile = true;          // CheckBox1
    bool showEveryRecord = false;     // CheckBox4
    bool echoToLog = false;           // CheckBox2
    std::string fileName;             // the measurement file's name as typed (Edit2)
    std::string measurementDirectory;
    bool fileSettingsTouched = false; // Edit2, Edit8 or CheckBox1 changed since start-up
};

// One cell of the channel grid: column 0..5, row 1 for "L1".."L6", row 2 for "L7".."L12".
struct ChannelCell {
    int column = 0;
    int row = 0;
    std::string text;
    bool operator==(const ChannelCell&) const = default;
};

// What writing a module record decided.
struct ModuleRecordResult {
    bool written = false;
    std::vector<std::string> messages; // for the message panel, in order
    bool refreshFileList = false;      // FileListBox1 re-reads its directory
};

// What handling one module line decided.
struct ModuleLineResult {
    std::vector<std::string> editorLines; // for Memo2 (bounded by whole lines)
    std::vector<std::string> messages;    // for the message panel, in order
    std::vector<ChannelCell> cells;
    bool refreshFileList = false;
    bool echo = false; // the line itself goes to Memo4
};

// Runs for each reply line beginning with "WS72", before the line goes to Memo4.
// ws72LineCounter is the window's count of module lines since the last recorded one;
// `now` the local time (days since 1899-12-30); a record due goes to the file through
// `moduleRecords`, where it waits when the file cannot take it.
ModuleLineResult HandleModuleLine(TWS72& ws72Data, int& ws72LineCounter, const std::string& line,
                                  const ModuleLineSettings& settings, double now,
                                  records::RecordWriter& moduleRecords);

// nazwaSystemu, a blank, the time as "yyyy-mm-dd hh:mm:ss", then lastResult.
std::string moduleRecordLine(const TWS72& ws72Data, double now);

// Edit2's text when it contains ".wsd" anywhere (case-sensitive), else text + ".wsd".
std::string wsdFileName(const std::string& fileNameText);

// Appends the record (CR LF) to the .wsd file in the measurement directory through the
// record writer (where it waits when the file cannot take it), without touching the
// process's current directory; the messages say the outcome.
ModuleRecordResult writeModuleRecord(const std::string& record, const ModuleLineSettings& settings,
                                     records::RecordWriter& moduleRecords);

// Grid cell of a channel label "L1".."L12"; false for any other label.
bool channelCell(std::string_view label, int& column, int& row);
