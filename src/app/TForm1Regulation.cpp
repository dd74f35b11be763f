// Regulation handlers of the main window: the regulation commands, the program grid,
// program files, the program read-back and the unit's clock.
#include "app/TForm1.h"

#include "app/LineMemo.h"
#include "app/FileList.h"
#include "app/Questions.h"
#include "app/LabeledEdit.h"
#include "app/MainStatusBar.h"
#include "app/StringGrid.h"
#include "app/UpDown.h"
#include "controller/ControllerLink.h"
#include "controller/ProgramText.h"
#include "controller/RegulationCommand.h"
#include "text/QtText.h"
#include "text/TextFile.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>

#include <filesystem>
#include <vector>

using regulation::GridHeader;
using regulation::RegulationValues;

namespace {

const QString proposedProgramName = QStringLiteral("KontroProgram");

RegulationValues regulationValues(const TForm1& f)
{
    RegulationValues v;
    v.proportional = text::fromQt(f.LabeledEdit5->text());
    v.integral = text::fromQt(f.LabeledEdit6->text());
    v.derivative = text::fromQt(f.LabeledEdit7->text());
    v.lowerLimit = text::fromQt(f.LabeledEdit9->text());
    v.upperLimit = text::fromQt(f.LabeledEdit8->text());
    v.setPoint = text::fromQt(f.Edit3->text());
    v.sendSetPoint = f.RadioButton1->isChecked();
    for (int row = 1; row < f.StringGrid2->rowCount(); ++row)
        v.steps.push_back({text::fromQt(f.StringGrid2->cell(1, row)), text::fromQt(f.StringGrid2->cell(2, row))});
    return v;
}

void showRegulationValues(TForm1& f, const RegulationValues& v)
{
    f.LabeledEdit5->setText(text::toQt(v.proportional));
    f.LabeledEdit6->setText(text::toQt(v.integral));
    f.LabeledEdit7->setText(text::toQt(v.derivative));
    f.Edit3->setText(text::toQt(v.setPoint));
    f.RadioButton1->setChecked(v.sendSetPoint);
    f.RadioButton2->setChecked(!v.sendSetPoint);
    f.LabeledEdit9->setText(text::toQt(v.lowerLimit));
    f.LabeledEdit8->setText(text::toQt(v.upperLimit));
}

void writeProgramHeader(StringGrid* grid, const GridHeader& header)
{
    grid->setCell(0, 0, text::toQt(header.count));
    grid->setCell(1, 0, text::toQt(header.time));
    grid->setCell(2, 0, text::toQt(header.value));
}

void numberProgramSteps(StringGrid* grid)
{
    for (int row = 1; row < grid->rowCount(); ++row)
        grid->setCell(0, row, QString::number(row));
}

// Sends the regulation block that `mode` asks for. The block is composed here, as the
// controls stand now, and shown in the log when its exchange starts: a clearing asked
// before it, whose exchange starts later, cannot wipe it, and the log shows it right
// before its own reply, as the record of what was sent.
void sendRegulationBlock(TForm1& f, int mode, std::string (*wrap)(const std::string&) = nullptr)
{
    f.sendMode = mode;
    const std::vector<std::string> block = regulation::ComposeRegulationCommand(regulationValues(f), mode);
    const std::string command = text::joinLines(block);
    f.controllerLink->runTransaction(wrap ? wrap(command) : command,
                                     [&f, block] { f.Memo4->setLines(text::qtLines(block)); });
}

void sendEchoed(TForm1& f, const std::string& command)
{
    // The echo belongs to this exchange, so it shows when the exchange starts.
    f.controllerLink->runTransaction(command, [&f, command] {
        if (f.CheckBox2->isChecked())
            f.Memo4->addLine(text::toQt(command));
    });
}

void saveProgramFile(TForm1& f, const QString& fileName, const std::vector<std::string>& lines)
{
    // Written beside the old file and renamed over it: a failure leaves the old one.
    const QString shown = QDir::toNativeSeparators(fileName);
    if (!text::writeLines(text::pathOf(fileName), lines)) {
        f.StatusBar->setText(MainStatusBar::messagePanel, QStringLiteral("Błąd zapisu pliku: ") + shown);
        return;
    }
    f.StatusBar->setText(MainStatusBar::messagePanel, QStringLiteral("Zapamiętano w pliku: ") + shown);
    f.Label7->setText(QFileInfo(fileName).fileName());
}

} // namespace

// --- Regulation commands ------------------------------------------------------------

void TForm1::Button12Click()
{
    sendRegulationBlock(*this, regulation::sendBoth);
}

void TForm1::Button13Click()
{
    sendRegulationBlock(*this, regulation::sendParameters);
}

void TForm1::Button14Click()
{
    sendRegulationBlock(*this, regulation::sendTarget);
}

void TForm1::ToolButton8Click()
{
    sendEchoed(*this, regulation::setPointCommand(text::fromQt(Edit3->text())));
}

void TForm1::ToolButton24Click()
{
    sendEchoed(*this, regulation::stopRegulationCommand);
}

void TForm1::Button15Click()
{
    // Logged like a command of the service console: echoed, or the log cleared.
    sendServiceCommand(regulation::storeParametersCommand);
}

// --- Program: sending, reading back, the clock ---------------------------------------

void TForm1::ToolButton7Click()
{
    sendRegulationBlock(*this, regulation::sendBoth, regulation::programStartCommand);
}

void TForm1::Button16Click()
{
    controllerLink->runTransaction(regulation::programQuery, [this] { Memo4->clear(); });
    // The reply lands in the service page's log: show it.
    const int service = PageControl1->indexOf(TabSheet3);
    PageControl1->setTabVisible(service, true);
    PageControl1->setCurrentIndex(service);
}

void TForm1::Button17Click()
{
    controllerLink->runTransaction(regulation::clockCommand(text::fromQt(Edit9->text())));
}

// --- The program grid ----------------------------------------------------------------

void TForm1::UpDown4Click()
{
    StringGrid2->setRowCount(UpDown4->position());
    writeProgramHeader(StringGrid2, regulation::spinnerHeader(UpDown4->position() - 1));
    numberProgramSteps(StringGrid2);
}

void TForm1::TabSheet6Show()
{
    writeProgramHeader(StringGrid2, regulation::tabHeader(UpDown4->position() - 1));
    numberProgramSteps(StringGrid2);
}

void TForm1::StringGrid2GetEditMask(int ACol, int, QString& Value)
{
    // Hours with an optional first digit, then minutes and seconds ("0" is the
    // optional digit of a Qt input mask, "9" the required one).
    if (ACol == 1)
        Value = QStringLiteral("09:99:99");
}

// --- Program files -------------------------------------------------------------------

std::vector<std::string> TForm1::programText() const
{
    return regulation::WriteProgramText(regulationValues(*this));
}

void TForm1::applyProgramText(const std::vector<std::string>& lines)
{
    const regulation::AppliedProgram program = regulation::ApplyProgramText(lines, StringGrid2->rowCount());
    showRegulationValues(*this, program.values);
    StringGrid2->setRowCount(program.rowCount);
    for (int row = 1; row < program.rowCount; ++row) {
        const regulation::ProgramStep& step = program.values.steps[static_cast<size_t>(row - 1)];
        StringGrid2->setCell(0, row, QString::number(row));
        StringGrid2->setCell(1, row, text::toQt(step.time));
        StringGrid2->setCell(2, row, text::toQt(step.value));
    }
    writeProgramHeader(StringGrid2, regulation::loadedHeader(program.rowCount - 1));
    UpDown4->setPosition(program.rowCount);
}

void TForm1::FileListBox2Click()
{
    const QString name = FileListBox2->fileName();
    if (name.isEmpty())
        return;
    // The list's folder joined to the name: the process's current directory stays.
    std::vector<std::string> lines;
    if (!text::readLines(text::pathOf(QDir(FileListBox2->directory()).filePath(name)), lines)) {
        StatusBar->setText(MainStatusBar::messagePanel, QStringLiteral("Błąd odczytu pliku: ") + name);
        return;
    }
    Label7->setText(name);
    // The file's lines stay in the log as the record of what was loaded.
    Memo4->setLines(text::qtLines(lines));
    applyProgramText(lines);
    StatusBar->setText(MainStatusBar::messagePanel, QStringLiteral("Parametry ustawione z pliku: ") + name);
}

void TForm1::Button1Click()
{
    // Composed before the question, so the log shows the program whatever the answer;
    // what is saved is this program, whatever the controls or the log hold meanwhile.
    const std::vector<std::string> program = programText();
    Memo4->setLines(text::qtLines(program));

    auto chosen = [this, program](const QString& fileName) {
        if (fileName.isEmpty()) {
            FileListBox2->refresh();
            return;
        }
        const QFileInfo file(fileName);
        auto done = [this, folder = file.absolutePath()] {
            FileListBox2->setDirectory(folder);
            FileListBox2->refresh();
        };
        if (!file.exists()) {
            saveProgramFile(*this, fileName, program);
            done();
            return;
        }
        auto answered = [this, fileName, program, done](bool overwrite) {
            if (overwrite)
                saveProgramFile(*this, fileName, program);
            done();
        };
        questions_->ask(questions::overwrite(QStringLiteral("overwriteBox"), fileName), answered);
    };
    questions_->chooseFile(SaveDialog1, FileListBox2->directory(), proposedProgramName, chosen);
}
