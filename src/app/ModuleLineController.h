#pragma once
// The sensor-module lines the unit relays: each "WS72" line is parsed into the module
// table, every N-th one recorded (the .wsd file and the editor), its channel values
// shown in the channel grid and the line echoed to the log.
#include <QString>

#include <string>

#include "sensors/HandleModuleLine.h"
#include "sensors/ParserTestListing.h"
#include "sensors/TWS72.h"

class MeasurementEditor;
class RecordFiles;
class StatusPanels;
class StringGrid;
class TransmissionLog;
struct Station;

class ModuleLineController {
public:
    // The control the module lines write; what they are handled under (every N-th, the
    // file switch, every record shown) are the station's settings.
    struct Controls {
        StringGrid* channelGrid;  // L1..L12
    };

    // The settings, the file's name and whether its settings were touched come from
    // `station`; the
    // records go to the file through `files`, to `editor`, and (echoed) to `log`.
    ModuleLineController(const Controls& controls, const Station& station, RecordFiles& files,
                         MeasurementEditor& editor, TransmissionLog& log, StatusPanels& panels);

    // One "WS72" line of an exchange: parsed, recorded when due, shown.
    void handleModuleLine(const std::string& line);
    // The parser test bench's line, parsed into the module table as a relayed line
    // would be, but neither recorded nor shown; or parsed and listed step by step.
    void parseTestLine(const std::string& line);
    ParserTestListing listTestLine(const std::string& line);

    // The module table and channel records the lines have built so far.
    const TWS72& data() const { return ws72Data; }

private:
    ModuleLineSettings settings() const;
    // The channel values: row 1 holds L1..L6, row 2 L7..L12, column 0..5 within the
    // row. Other places are ignored.
    void setChannelCell(const ChannelCell& cell);

    Controls c;
    const Station& station;
    RecordFiles& files;
    MeasurementEditor& editor;
    TransmissionLog& log;
    StatusPanels& panels;
    TWS72 ws72Data;
    int ws72LineCounter = 0;
};
