#include "app/RegulationController.h"

#include "app/FileList.h"
#include "app/LabeledEdit.h"
#include "app/Questions.h"
#include "app/Sinks.h"
#include "app/StringGrid.h"
#include "app/UpDown.h"
#include "controller/ControllerLink.h"
#include "controller/ProgramText.h"
#include "controller/RegulationCommand.h"
#include "text/QtText.h"
#include "text/TextFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>

using regulation::GridHeader;
using regulation::RegulationValues;

namespace {

const QString proposedProgramName = QStringLiteral("KontroProgram");

RegulationValues regulationValues(const RegulationController::Controls& c)
{
    RegulationValues v;
    v.proportional = text::fromQt(c.LabeledEdit5->text());
    v.integral = text::fromQt(c.LabeledEdit6->text());
    v.derivative = text::fromQt(c.LabeledEdit7->text());
    v.lowerLimit = text::fromQt(c.LabeledEdit9->text());
    v.upperLimit = text::fromQt(c.LabeledEdit8->text());
    v.setPoint = text::fromQt(c.Edit3->text());
    v.sendSetPoint = c.RadioButton1->isChecked();
    for (int row = 1; row < c.StringGrid2->rowCount(); ++row)
        v.steps.push_back({text::fromQt(c.StringGrid2->cell(1, row)), text::fromQt(c.StringGrid2->cell(2, row))});
    return v;
}

void showRegulationValues(const RegulationController::Controls& c, const RegulationValues& v)
{
    c.LabeledEdit5->setText(text::toQt(v.proportional));
    c.LabeledEdit6->setText(text::toQt(v.integral));
    c.LabeledEdit7->setText(text::toQt(v.derivative));
    c.Edit3->setText(text::toQt(v.setPoint));
    c.RadioButton1->setChecked(v.sendSetPoint);
    c.RadioButton2->setChecked(!v.sendSetPoint);
    c.LabeledEdit9->setText(text::toQt(v.lowerLimit));
    c.LabeledEdit8->setText(text::toQt(v.upperLimit));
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

} // namespace

RegulationController::RegulationController(const Controls& controls, ControllerLink& link, TransmissionLog& log,
                                           StatusPanels& panels, Questions& questions)
    : c(controls)
    , link_(link)
    , log(log)
    , panels(panels)
    , questions_(questions)
{
}

// --- Regulation commands ------------------------------------------------------------

// Sends the regulation block that `mode` asks for. The block is composed here, as the
// controls stand now, and shown in the log when its exchange starts: a clearing asked
// before it, whose exchange starts later, cannot wipe it, and the log shows it right
// before its own reply, as the record of what was sent.
void RegulationController::sendBlock(int mode, std::string (*wrap)(const std::string&))
{
    const std::vector<std::string> block = regulation::ComposeRegulationCommand(regulationValues(c), mode);
    const std::string command = text::joinLines(block);
    link_.runTransaction(wrap ? wrap(command) : command, [this, block] { log.show(block); });
}

void RegulationController::sendEchoed(const std::string& command)
{
    // The echo belongs to this exchange, so it shows when the exchange starts.
    link_.runTransaction(command, [this, command] { log.echo(command); });
}

void RegulationController::sendBoth()
{
    sendBlock(regulation::sendBoth);
}

void RegulationController::sendParameters()
{
    sendBlock(regulation::sendParameters);
}

void RegulationController::sendTarget()
{
    sendBlock(regulation::sendTarget);
}

void RegulationController::sendSetPoint()
{
    sendEchoed(regulation::setPointCommand(text::fromQt(c.Edit3->text())));
}

void RegulationController::stopRegulation()
{
    sendEchoed(regulation::stopRegulationCommand);
}

void RegulationController::storeParameters()
{
    // Logged like a command of the service console: echoed, or the log cleared.
    const std::string command = regulation::storeParametersCommand;
    link_.runTransaction(command, [this, command] { log.echoOrClear(command); });
}

// --- Program: sending, reading back, the clock ---------------------------------------

void RegulationController::startProgram()
{
    sendBlock(regulation::sendBoth, regulation::programStartCommand);
}

void RegulationController::readProgramBack()
{
    link_.runTransaction(regulation::programQuery, [this] { log.clear(); });
    // The reply lands in the service page's log: show it.
    const int service = c.PageControl1->indexOf(c.TabSheet3);
    c.PageControl1->setTabVisible(service, true);
    c.PageControl1->setCurrentIndex(service);
}

void RegulationController::setUnitClock()
{
    link_.runTransaction(regulation::clockCommand(text::fromQt(c.Edit9->text())));
}

// --- The program grid ----------------------------------------------------------------

void RegulationController::resizeProgram()
{
    c.StringGrid2->setRowCount(c.UpDown4->position());
    writeProgramHeader(c.StringGrid2, regulation::spinnerHeader(c.UpDown4->position() - 1));
    numberProgramSteps(c.StringGrid2);
}

void RegulationController::showProgramHeader()
{
    writeProgramHeader(c.StringGrid2, regulation::tabHeader(c.UpDown4->position() - 1));
    numberProgramSteps(c.StringGrid2);
}

QString RegulationController::editMask(int column) const
{
    // Hours with an optional first digit, then minutes and seconds ("0" is the
    // optional digit of a Qt input mask, "9" the required one).
    return column == 1 ? QStringLiteral("09:99:99") : QString();
}

// --- Program files -------------------------------------------------------------------

std::vector<std::string> RegulationController::programText() const
{
    return regulation::WriteProgramText(regulationValues(c));
}

void RegulationController::applyProgramText(const std::vector<std::string>& lines)
{
    const regulation::AppliedProgram program = regulation::ApplyProgramText(lines, c.StringGrid2->rowCount());
    showRegulationValues(c, program.values);
    c.StringGrid2->setRowCount(program.rowCount);
    for (int row = 1; row < program.rowCount; ++row) {
        const regulation::ProgramStep& step = program.values.steps[static_cast<size_t>(row - 1)];
        c.StringGrid2->setCell(0, row, QString::number(row));
        c.StringGrid2->setCell(1, row, text::toQt(step.time));
        c.StringGrid2->setCell(2, row, text::toQt(step.value));
    }
    writeProgramHeader(c.StringGrid2, regulation::loadedHeader(program.rowCount - 1));
    c.UpDown4->setPosition(program.rowCount);
}

void RegulationController::loadPickedProgram()
{
    const QString name = c.FileListBox2->fileName();
    if (name.isEmpty())
        return;
    // The list's folder joined to the name: the process's current directory stays.
    std::vector<std::string> lines;
    if (!text::readLines(text::pathOf(QDir(c.FileListBox2->directory()).filePath(name)), lines)) {
        panels.message(QStringLiteral("Błąd odczytu pliku: ") + name);
        return;
    }
    c.Label7->setText(name);
    // The file's lines stay in the log as the record of what was loaded.
    log.show(lines);
    applyProgramText(lines);
    panels.message(QStringLiteral("Parametry ustawione z pliku: ") + name);
}

void RegulationController::saveProgramFile(const QString& fileName, const std::vector<std::string>& lines)
{
    // Written beside the old file and renamed over it: a failure leaves the old one.
    const QString shown = QDir::toNativeSeparators(fileName);
    if (!text::writeLines(text::pathOf(fileName), lines)) {
        panels.message(QStringLiteral("Błąd zapisu pliku: ") + shown);
        return;
    }
    panels.message(QStringLiteral("Zapamiętano w pliku: ") + shown);
    c.Label7->setText(QFileInfo(fileName).fileName());
}

void RegulationController::saveProgramAs()
{
    // Composed before the question, so the log shows the program whatever the answer;
    // what is saved is this program, whatever the controls or the log hold meanwhile.
    const std::vector<std::string> program = programText();
    log.show(program);

    auto chosen = [this, program](const QString& fileName) {
        if (fileName.isEmpty()) {
            c.FileListBox2->refresh();
            return;
        }
        const QFileInfo file(fileName);
        auto done = [this, folder = file.absolutePath()] {
            c.FileListBox2->setDirectory(folder);
            c.FileListBox2->refresh();
        };
        if (!file.exists()) {
            saveProgramFile(fileName, program);
            done();
            return;
        }
        auto answered = [this, fileName, program, done](bool overwrite) {
            if (overwrite)
                saveProgramFile(fileName, program);
            done();
        };
        questions_.ask(questions::overwrite(QStringLiteral("overwriteBox"), fileName), answered);
    };
    questions_.chooseFile(c.SaveDialog1, c.FileListBox2->directory(), proposedProgramName, chosen);
}
