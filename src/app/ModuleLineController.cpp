#include "app/ModuleLineController.h"

#include "acquisition/LocalClock.h"
#include "app/EditorBound.h"
#include "app/FileList.h"
#include "app/LineMemo.h"
#include "app/MainStatusBar.h"
#include "app/RecordFiles.h"
#include "app/SettingsController.h"
#include "app/StringGrid.h"
#include "app/UpDown.h"
#include "text/QtText.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

ModuleLineController::ModuleLineController(const Controls& controls, const SettingsController& settings,
                                           RecordFiles& files)
    : c(controls)
    , settings(settings)
    , files(files)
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
bool ModuleLineController::echoToLog() { return c.CheckBox2->isChecked(); }
std::string ModuleLineController::fileNameText() { return text::fromQt(c.Edit2->text()); }
std::string ModuleLineController::measurementDirectory() { return text::fromQt(c.Label3->text()); }
bool ModuleLineController::fileSettingsTouched() { return settings.fileSettingsTouched(); }

void ModuleLineController::appendToEditor(const std::string& line)
{
    appendBounded(c.Memo2, line, c.UpDown2->position());
}

void ModuleLineController::appendToLog(const std::string& line)
{
    c.Memo4->addLine(text::toQt(line));
}

void ModuleLineController::setChannelCell(int column, int row, const std::string& value)
{
    setChannelCell(column, row, text::toQt(value));
}

void ModuleLineController::showMessage(const std::string& message)
{
    c.StatusBar->setText(MainStatusBar::messagePanel, text::toQt(message));
}

void ModuleLineController::refreshFileList()
{
    refreshKeepingName(c.FileListBox1, c.Edit2);
}

double ModuleLineController::now() { return localNow(); }
records::RecordWriter& ModuleLineController::moduleRecords() { return files.moduleRecords(); }
