/*
 * Passes each relayed sensor line to HandleModuleLine and carries the result out: messages to the
 * panels, records to the editor, values to the channel grid, the echo to the log. The module table
 * and the line counter live here between lines. Test lines work on the same table but leave the
 * counter alone.
 */
#include "app/ModuleLineController.h"

#include "acquisition/LocalClock.h"
#include "app/RecordFiles.h"
#include "app/Sinks.h"
#include "app/Station.h"
#include "app/StringGrid.h"
#include "text/QtText.h"


ModuleLineController::ModuleLineController(const Controls& controls, const Station& station, RecordFiles& files,
                                           MeasurementEditor& editor, TransmissionLog& log, StatusPanels& panels)
    : c(controls)
    , station(station)
    , files(files)
    , editor(editor)
    , log(log)
    , panels(panels)
{
}

// Copied afresh for each line, so a changed station setting or echo switch counts from the next
// line on.
ModuleLineSettings ModuleLineController::settings() const
{
    ModuleLineSettings s;
    s.everyNth = station.settings.everyNth;
    s.writeToFile = station.writeToFile;
    // CheckBox4, the sixth line of the settings file.
    s.showEveryRecord = station.settings.checkSensorConnection;
    s.echoToLog = log.echoing();
    s.fileName = station.fileName;
    s.measurementDirectory = station.measurementDirectory;
    s.fileSettingsTouched = station.fileSettingsTouched;
    return s;
}

void ModuleLineController::handleModuleLine(const std::string& line)
{
    const ModuleLineResult r =
        HandleModuleLine(ws72Data, ws72LineCounter, line, settings(), localNow(), files.moduleRecords());
    for (const std::string& message : r.messages)
        panels.message(message);
    if (r.refreshFileList)
        files.listNewFile();
    for (const std::string& record : r.editorLines)
        editor.append(record);
    for (const ChannelCell& cell : r.cells)
        setChannelCell(cell);
    if (r.echo)
        log.addLine(line);
    // Records that could not go wait for the retry.
    files.keepTrying();
}

void ModuleLineController::parseTestLine(const std::string& line)
{
    ws72Data.ParseTransmission(line, true, localNow());
}

ParserTestListing ModuleLineController::listTestLine(const std::string& line)
{
    return listParserTest(ws72Data, line, localNow());
}

// Cell row 1 goes to grid row 1 and cell row 2 to grid row 3: column 5 of row 2 lands at (5, 3).
// The check comes first so that no other grid row is written.
void ModuleLineController::setChannelCell(const ChannelCell& cell)
{
    if (cell.column < 0 || cell.column > 5 || (cell.row != 1 && cell.row != 2))
        return;
    c.channelGrid->setCell(cell.column, cell.row == 1 ? 1 : 3, text::toQt(cell.text));
}
