#include "app/ModuleLineController.h"

#include "acquisition/LocalClock.h"
#include "app/RecordFiles.h"
#include "app/Sinks.h"
#include "app/Station.h"
#include "app/StringGrid.h"
#include "app/UpDown.h"
#include "text/QtText.h"

#include <QCheckBox>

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

void ModuleLineController::handleModuleLine(const std::string& line)
{
    HandleModuleLine(ws72Data, ws72LineCounter, line, *this);
    // Records that could not go wait for the retry.
    files.keepTrying();
}

void ModuleLineController::setChannelCell(int column, int row, const QString& text)
{
    if (column < 0 || column > 5 || (row != 1 && row != 2))
        return;
    c.channelGrid->setCell(column, row == 1 ? 1 : 3, text);
}

int ModuleLineController::everyNth() { return c.UpDown1->position(); }
bool ModuleLineController::writeToFile() { return c.CheckBox1->isChecked(); }
bool ModuleLineController::showEveryRecord() { return c.CheckBox4->isChecked(); }
bool ModuleLineController::echoToLog() { return log.echoing(); }
std::string ModuleLineController::fileNameText() { return station.fileName; }
std::string ModuleLineController::measurementDirectory() { return station.measurementDirectory; }
bool ModuleLineController::fileSettingsTouched() { return station.fileSettingsTouched; }

void ModuleLineController::appendToEditor(const std::string& line)
{
    editor.append(line);
}

void ModuleLineController::appendToLog(const std::string& line)
{
    log.addLine(line);
}

void ModuleLineController::setChannelCell(int column, int row, const std::string& value)
{
    setChannelCell(column, row, text::toQt(value));
}

void ModuleLineController::showMessage(const std::string& message)
{
    panels.message(message);
}

void ModuleLineController::refreshFileList()
{
    files.listNewFile();
}

double ModuleLineController::now() { return localNow(); }
records::RecordWriter& ModuleLineController::moduleRecords() { return files.moduleRecords(); }
