#include "app/FilePanelController.h"

#include "app/Application.h"
#include "app/DirectoryTree.h"
#include "app/EditorBound.h"
#include "app/FileList.h"
#include "app/LineMemo.h"
#include "app/MainStatusBar.h"
#include "app/MeasurementController.h"
#include "app/Questions.h"
#include "app/SettingsController.h"
#include "app/UpDown.h"
#include "text/QtText.h"
#include "text/TextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>

namespace {

#ifdef Q_OS_WIN
const QString viewerName = QStringLiteral("Wizualizator.exe");
#else
const QString viewerName = QStringLiteral("Wizualizator");
#endif

} // namespace

FilePanelController::FilePanelController(const Controls& controls, const SettingsController& settings,
                                         const std::shared_ptr<MeasurementController>& measurement,
                                         const std::unique_ptr<Questions>& questions)
    : c(controls)
    , settings_(settings)
    , measurement_(measurement)
    , questions_(questions)
{
}

void FilePanelController::directoryChanged()
{
    c.Label3->setText(c.DirectoryListBox1->directory());
    // The same file name, now in the chosen directory.
    c.Edit2->setText(text::toQt(measurement_->fileName()));
}

void FilePanelController::openPickedFile()
{
    const QString name = c.Edit8->text();
    std::vector<std::string> lines;
    if (!text::readLines(text::pathOf(QDir(c.FileListBox1->directory()).filePath(name)), lines)) {
        c.StatusBar->setText(MainStatusBar::messagePanel, QStringLiteral("Nie można odczytać pliku: ") + name);
        return;
    }
    // The editor's bound holds: a long file shows its last lines.
    c.Memo2->setBound(c.UpDown2->position(), editorDropsPerLine);
    c.Label13->setText(name);
    c.Memo2->setNewestLines(text::qtLines(lines));
}

void FilePanelController::chooseMeasurementFile()
{
    // Any name will do, an existing file or a new one: nothing is opened or created here.
    c.OpenDialog1->setFileMode(QFileDialog::AnyFile);
    choosePanelFile(c.OpenDialog1, [this](const QString& chosen) {
        if (chosen.isEmpty())
            return;
        const QFileInfo file(chosen);
        // The tree stays where it is; only the measurement file moves.
        c.Label3->setText(file.absolutePath());
        c.Edit2->setText(file.fileName());
    });
}

void FilePanelController::saveSummaryAs()
{
    choosePanelFile(c.SaveDialog1, [this](const QString& chosen) {
        // The list is read again whatever the answer, as the operator may have made or
        // removed files in the dialog.
        auto finish = [this, chosen](bool write) {
            if (write)
                saveSummary(chosen);
            c.FileListBox1->refresh();
        };
        if (chosen.isEmpty())
            finish(false);
        else if (!QFileInfo::exists(chosen))
            finish(true);
        else
            questions_->ask(questions::overwrite(QStringLiteral("overwriteSummaryBox"), chosen), finish);
    });
}

void FilePanelController::openViewer()
{
    const QString program = viewerProgram();
    if (program.isEmpty())
        return;
    // The selected file, or the directory when no file is selected or it is gone.
    const QString directory = c.DirectoryListBox1->directory();
    const QString candidate = QDir(directory).filePath(c.Edit8->text());
    const QString argument = !c.Edit8->text().isEmpty() && QFileInfo(candidate).isFile() ? candidate : directory;
    // One argument, no shell: blanks and quotes in the path reach the viewer as they are.
    QProcess::startDetached(program, {QDir::toNativeSeparators(argument)}, text::toQt(settings_.startDirectory()));
}

QString FilePanelController::viewerProgram() const
{
    for (const QString& folder : {text::toQt(settings_.startDirectory()), QCoreApplication::applicationDirPath()}) {
        const QFileInfo viewer(QDir(folder).filePath(viewerName));
        if (!folder.isEmpty() && viewer.isFile() && viewer.isExecutable())
            return viewer.absoluteFilePath();
    }
    return {};
}

void FilePanelController::choosePanelFile(QFileDialog* dialog, std::function<void(const QString&)> then)
{
    const QString folder = c.DirectoryListBox1->directory();
    const QString proposed = c.Edit2->text();
    questions_->chooseFile(dialog, folder, proposed, std::move(then));
}

void FilePanelController::saveSummary(const QString& fileName)
{
    const QString shown = QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
    // Written beside the old file and renamed over it: a failure keeps the old one.
    if (!text::writeLines(text::pathOf(fileName), text::linesOf(c.Memo1->lines()))) {
        // A failed write is an error of the handler: the error box, as for any other.
        Application::showError(QStringLiteral("Nie można zapisać pliku: ") + shown);
        return;
    }
    c.StatusBar->setText(MainStatusBar::messagePanel, QStringLiteral("Zapamiętano w pliku: ") + shown);
}
