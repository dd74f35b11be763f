#include "app/FilePanelController.h"

#include "app/DirectoryTree.h"
#include "app/FileList.h"
#include "app/Questions.h"
#include "app/Sinks.h"
#include "app/Station.h"
#include "app/ViewerLookUp.h"
#include "text/QtText.h"
#include "text/TextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>


FilePanelController::FilePanelController(const Controls& controls, Station& station, MeasurementEditor& editor,
                                         const Summary& summary, StatusPanels& panels, Questions& questions)
    : c(controls)
    , station(station)
    , editor(editor)
    , summary(summary)
    , panels(panels)
    , questions_(questions)
{
}

void FilePanelController::directoryChanged()
{
    showMeasurementDirectory(c.DirectoryListBox1->directory());
    // The same file name, now in the chosen directory.
    c.Edit2->setText(text::toQt(station.fileName));
}

void FilePanelController::showMeasurementDirectory(const QString& directory)
{
    station.measurementDirectory = text::fromQt(directory);
    c.Label3->setText(directory);
}

void FilePanelController::openPickedFile()
{
    const QString name = text::toQt(station.pickedFile);
    std::vector<std::string> lines;
    if (!text::readLines(text::pathOf(QDir(c.FileListBox1->directory()).filePath(name)), lines)) {
        panels.message(QStringLiteral("Nie można odczytać pliku: ") + name);
        return;
    }
    editor.showFileName(name);
    editor.showFile(lines);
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
        showMeasurementDirectory(file.absolutePath());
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
            questions_.ask(questions::overwrite(QStringLiteral("overwriteSummaryBox"), chosen), finish);
    });
}

void FilePanelController::openViewer()
{
    const QString program = viewerProgram();
    if (program.isEmpty())
        return;
    // The selected file, or the directory when no file is selected or it is gone.
    const QString directory = c.DirectoryListBox1->directory();
    const QString picked = text::toQt(station.pickedFile);
    const QString candidate = QDir(directory).filePath(picked);
    const QString argument = !picked.isEmpty() && QFileInfo(candidate).isFile() ? candidate : directory;
    // One argument, no shell: blanks and quotes in the path reach the viewer as they are.
    QProcess::startDetached(program, {QDir::toNativeSeparators(argument)}, text::toQt(station.startDirectory));
}

QString FilePanelController::viewerProgram() const
{
    const std::filesystem::path found =
        viewer::lookUp({text::pathFromCp1250(station.startDirectory), text::pathOf(QCoreApplication::applicationDirPath())});
    return found.empty() ? QString() : QString::fromStdU16String(found.u16string());
}

void FilePanelController::choosePanelFile(QFileDialog* dialog, std::function<void(const QString&)> then)
{
    const QString folder = c.DirectoryListBox1->directory();
    const QString proposed = text::toQt(station.fileName);
    questions_.chooseFile(dialog, folder, proposed, std::move(then));
}

void FilePanelController::saveSummary(const QString& fileName)
{
    const QString shown = QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
    // Written beside the old file and renamed over it: a failure keeps the old one.
    if (!text::writeLines(text::pathOf(fileName), text::linesOf(summary.lines()))) {
        // A failed write is an error of the handler: the error box, as for any other.
        questions_.tell(questions::error(QStringLiteral("Nie można zapisać pliku: ") + shown));
        return;
    }
    panels.message(QStringLiteral("Zapamiętano w pliku: ") + shown);
}
