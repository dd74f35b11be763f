#pragma once
// The sensor-module lines the unit relays: each "WS72" line is parsed into the module
// table, every N-th one recorded (the .wsd file and the editor), its channel values
// shown in the channel grid and the line echoed to the log.
#include <QString>

#include <string>

#include "sensors/HandleModuleLine.h"
#include "sensors/TWS72.h"

class FileList;
class LineMemo;
class MainStatusBar;
class QCheckBox;
class QLabel;
class QLineEdit;
class RecordFiles;
class SettingsController;
class StringGrid;
class UpDown;

class ModuleLineController : private ModuleLineContext {
public:
    // The controls the module lines read and write.
    struct Controls {
        UpDown* UpDown1;          // every N-th line is recorded
        QCheckBox* CheckBox1;     // records go to the file
        QCheckBox* CheckBox4;     // every record shown
        QCheckBox* CheckBox2;     // lines echoed to the log
        QLineEdit* Edit2;         // the measurement file name, as typed
        QLabel* Label3;           // the measurement directory
        LineMemo* Memo2;          // the editor
        UpDown* UpDown2;          // the editor's line limit
        LineMemo* Memo4;          // the log
        StringGrid* channelGrid;  // L1..L12
        MainStatusBar* StatusBar;
        FileList* FileListBox1;
    };

    // `settings` tells whether Edit2 or CheckBox1 changed since start-up; the records
    // go to the file through `files`.
    ModuleLineController(const Controls& controls, const SettingsController& settings, RecordFiles& files);

    // One "WS72" line of an exchange: parsed, recorded when due, shown.
    void handleModuleLine(const std::string& line);

    // The channel values: row 1 holds L1..L6, row 2 L7..L12, column 0..5 within the
    // row. Other places are ignored.
    void setChannelCell(int column, int row, const QString& text);

    // The module table and channel records the lines have built so far.
    TWS72& data() { return ws72Data; }
    const TWS72& data() const { return ws72Data; }
    // Module lines since the last one recorded.
    int lineCounter() const { return ws72LineCounter; }

private:
    // --- ModuleLineContext
    int everyNth() override;
    bool writeToFile() override;
    bool showEveryRecord() override;
    bool echoToLog() override;
    std::string fileNameText() override;
    std::string measurementDirectory() override;
    bool fileSettingsTouched() override;
    void appendToEditor(const std::string& line) override;
    void appendToLog(const std::string& line) override;
    void setChannelCell(int column, int row, const std::string& value) override;
    void showMessage(const std::string& message) override;
    void refreshFileList() override;
    double now() override;
    records::RecordWriter& moduleRecords() override;

    Controls c;
    const SettingsController& settings;
    RecordFiles& files;
    TWS72 ws72Data;
    int ws72LineCounter = 0;
};
