#pragma once
// Handling of one sensor-module line relayed by the unit: parse it into ws72Data,
// compose the module record line, record every N-th one in the .wsd file and the
// editor, show the channel values, echo the line. The main window implements the
// context; every text crossing it is Windows-1250.
#include <filesystem>
#include <string>
#include <string_view>

#include "acquisition/RecordWriter.h"
#include "sensors/TWS72.h"

struct ModuleLineContext {
    virtual ~ModuleLineContext() = default;
    virtual int everyNth() = 0;                      // UpDown1 position (N)
    virtual bool writeToFile() = 0;                  // CheckBox1
    virtual bool showEveryRecord() = 0;              // CheckBox4
    virtual bool echoToLog() = 0;                    // CheckBox2
    virtual std::string fileNameText() = 0;          // Edit2 as typed
    virtual std::string measurementDirectory() = 0;  // Label3 caption
    virtual bool fileSettingsTouched() = 0;          // Edit2 or CheckBox1 changed since start-up
    virtual void appendToEditor(const std::string& line) = 0; // Memo2, bounded by whole lines
    virtual void appendToLog(const std::string& line) = 0;    // Memo4
    // The channel grid: column 0..5, row 1 for "L1".."L6", row 2 for "L7".."L12".
    virtual void setChannelCell(int column, int row, const std::string& text) = 0;
    virtual void showMessage(const std::string& text) = 0;    // message panel
    virtual void refreshFileList() = 0;              // FileListBox1 re-reads its directory
    virtual double now() = 0;                        // local time, days since 1899-12-30
    virtual records::RecordWriter& moduleRecords() = 0; // the writer of the .wsd files
};

// Runs for each reply line beginning with "WS72", before the line goes to Memo4.
// ws72LineCounter is the window's count of module lines since the last recorded one.
void HandleModuleLine(TWS72& ws72Data, int& ws72LineCounter, const std::string& line,
                      ModuleLineContext& context);

// nazwaSystemu, a blank, the time as "yyyy-mm-dd hh:mm:ss", then lastResult.
std::string moduleRecordLine(const TWS72& ws72Data, double now);

// Edit2's text when it contains ".wsd" anywhere (case-sensitive), else text + ".wsd".
std::string wsdFileName(const std::string& fileNameText);

// Appends the record (CR LF) to the .wsd file in the measurement directory through the
// record writer (where it waits when the file cannot take it), without touching the
// process's current directory, and shows the outcome on the panel. True when written.
bool writeModuleRecord(const std::string& record, ModuleLineContext& context);

// Grid cell of a channel label "L1".."L12"; false for any other label.
bool channelCell(std::string_view label, int& column, int& row);

