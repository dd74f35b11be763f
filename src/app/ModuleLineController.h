#pragma once
// The sensor-module lines the unit relays: each "WS72" line is parsed into the module
// table, every N-th one recorded (the .wsd file and the editor), its channel values
// shown in the channel grid and the line echoed to the log.
#include <QString>

#include <string>

#include "sensors/HandleModuleLine.h"
#include "sensors/TWS72.h"

class MeasurementEditor;
class QCheckBox;
class RecordFiles;
class StatusPanels;
class StringGrid;
class TransmissionLog;
class UpDown;
struct Station;

class ModuleLineController : private ModuleLineContext {
public:
    // The controls the module lines read and write.
    struct Controls {
        UpDown* UpDown1;          // every N-th line is recorded
        QCheckBox* CheckBox1;     // records go to the file
        QCheckBox* CheckBox4;     // every record shown
        StringGrid* channelGrid;  // L1..L12
    };

    // The file's name and whether its settings were touched come from `station`; the
    // records go to the file through `files`, to `editor`, and (echoed) to `log`.
    ModuleLineController(const Controls& controls, const Station& station, RecordFiles& files,
                         MeasurementEditor& editor, TransmissionLog& log, StatusPanels& panels);

    // One "WS72" line of an exchange: parsed, recorded when due, shown.
    void handleModuleLine(const std::string& line);

    // The module table and channel records the lines have built so far.
    TWS72& data() { return ws72Data; }
    const TWS72& data() const { return ws72Data; }

private:
    // The channel values: row 1 holds L1..L6, row 2 L7..L12, column 0..5 within the
    // row. Other places are ignored.
    void setChannelCell(int column, int row, const QString& text);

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
    const Station& station;
    RecordFiles& files;
    MeasurementEditor& editor;
    TransmissionLog& log;
    StatusPanels& panels;
    TWS72 ws72Data;
    int ws72LineCounter = 0;
};
