// File panel handlers of the main window: where the measurement file goes, a stored
// file into the editor, the summary panel into a file, the viewer on a file.
#include "app/TForm1.h"

#include "app/EditorBound.h"
#include "app/LineMemo.h"
#include "app/Application.h"
#include "app/DirectoryTree.h"
#include "app/FileList.h"
#include "app/MainStatusBar.h"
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

void TForm1::DirectoryListBox1Change()
{
    Label3->setText(DirectoryListBox1->directory());
    // The same file name, now in the chosen directory.
    Edit2->setText(text::toQt(measurementFileName));
}

void TForm1::FileListBox1DblClick()
{
    const QString name = Edit8->text();
    std::vector<std::string> lines;
    if (!text::readLines(text::pathOf(QDir(FileListBox1->directory()).filePath(name)), lines)) {
        StatusBar->setText(MainStatusBar::messagePanel, QStringLiteral("Nie można odczytać pliku: ") + name);
        return;
    }
    // The editor's bound holds: a long file shows its last lines.
    Memo2->setBound(UpDown2->position(), editorDropsPerLine);
    Label13->setText(name);
    Memo2->setNewestLines(text::qtLines(lines));
}

void TForm1::ToolButton1Click()
{
    // Any name will do, an existing file or a new one: nothing is opened or created here.
    OpenDialog1->setFileMode(QFileDialog::AnyFile);
    choosePanelFile(OpenDialog1, [this](const QString& chosen) {
        if (chosen.isEmpty())
            return;
        const QFileInfo file(chosen);
        // The tree stays where it is; only the measurement file moves.
        Label3->setText(file.absolutePath());
        Edit2->setText(file.fileName());
    });
}

void TForm1::ToolButton3Click()
{
    choosePanelFile(SaveDialog1, [this](const QString& chosen) {
        // The list is read again whatever the answer, as the operator may have made or
        // removed files in the dialog.
        auto finish = [this, chosen](bool write) {
            if (write)
                saveSummary(chosen);
            FileListBox1->refresh();
        };
        if (chosen.isEmpty())
            finish(false);
        else if (!QFileInfo::exists(chosen))
            finish(true);
        else
            questions_->ask(questions::overwrite(QStringLiteral("overwriteSummaryBox"), chosen), finish);
    });
}

void TForm1::ToolButton6Click()
{
    const QString program = viewerProgram();
    if (program.isEmpty())
        return;
    // The selected file, or the directory when no file is selected or it is gone.
    const QString directory = DirectoryListBox1->directory();
    const QString candidate = QDir(directory).filePath(Edit8->text());
    const QString argument = !Edit8->text().isEmpty() && QFileInfo(candidate).isFile() ? candidate : directory;
    // One argument, no shell: blanks and quotes in the path reach the viewer as they are.
    QProcess::startDetached(program, {QDir::toNativeSeparators(argument)}, text::toQt(settings_->startDirectory()));
}

QString TForm1::viewerProgram() const
{
    for (const QString& folder : {text::toQt(settings_->startDirectory()), QCoreApplication::applicationDirPath()}) {
        const QFileInfo viewer(QDir(folder).filePath(viewerName));
        if (!folder.isEmpty() && viewer.isFile() && viewer.isExecutable())
            return viewer.absoluteFilePath();
    }
    return {};
}

void TForm1::choosePanelFile(QFileDialog* dialog, std::function<void(const QString&)> then)
{
    const QString folder = DirectoryListBox1->directory();
    const QString proposed = Edit2->text();
    questions_->chooseFile(dialog, folder, proposed, std::move(then));
}

void TForm1::saveSummary(const QString& fileName)
{
    const QString shown = QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
    // Written beside the old file and renamed over it: a failure keeps the old one.
    if (!text::writeLines(text::pathOf(fileName), text::linesOf(Memo1->lines()))) {
        // A failed write is an error of the handler: the error box, as for any other.
        Application::showError(QStringLiteral("Nie można zapisać pliku: ") + shown);
        return;
    }
    StatusBar->setText(MainStatusBar::messagePanel, QStringLiteral("Zapamiętano w pliku: ") + shown);
}
