// The file panel of the main window: the measurement file follows the tree and the
// open button, a stored file goes into the editor, the summary panel into a file, the
// viewer starts on the selected file or the directory. The viewer is a stand-in that
// records its arguments and working directory.
#include "StationStart.h"

#include "app/LineMemo.h"
#include "app/DirectoryTree.h"
#include "app/FileList.h"
#include "app/FilePanelController.h"
#include "app/IntervalTimer.h"
#include "app/MainStatusBar.h"
#include "app/UpDown.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "support/QtTestApp.h"
#include "support/ScriptedQuestions.h"
#include "support/Controls.h"

namespace {

// The pointer is not used again; what counts is its initializer, which runs before main() and
// registers the environment. GoogleTest then owns the object, sets it up ahead of the first test
// and deletes it, so nothing here may delete it.
[[maybe_unused]] auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<QApplication>);

#ifdef Q_OS_WIN
const QString viewerName = QStringLiteral("Wizualizator.exe");
#else
const QString viewerName = QStringLiteral("Wizualizator");
#endif

// The constructor and SetUp() prepare folders and settings but no window. Each test calls open()
// itself, because settings or a viewer program that the window should find at its start have to be
// in place before that call.
class FilePanelWindow : public ::testing::Test {
protected:
    // A failed ASSERT here leaves SetUp() at once, and GoogleTest then skips the test body but
    // still runs TearDown(), where `form` may be null.
    void SetUp() override
    {
        ASSERT_TRUE(station.valid());
        // The folder name contains a blank, so the paths compared in the tests carry one as well.
        measurementDir = station.file(QStringLiteral("dane pomiarowe"));
        ASSERT_TRUE(QDir().mkpath(measurementDir));
        settings::ProgramSettings s = StationStart::quiet(measurementDir);
        s.measurementFileName = "seria.dan";
        ASSERT_TRUE(station.writeSettings(s));
        // Taken before a window exists, so that TearDown() can compare the process's directory
        // across the window's whole life.
        startedIn = QDir::currentPath();
    }

    // May be called again within a test to start the window afresh, as the viewer tests do. The
    // scripted answers belong to one window, so they are set up anew for each.
    void open()
    {
        // The new window is created before the assignment destroys the previous one, so for a
        // moment both exist.
        form = station.open();
        // Stopped at once, so that its ticks do not interfere while a test runs the event loop.
        control<IntervalTimer>(*form, "Timer3")->setEnabled(false);
        ScriptedQuestions* operatorQuestions = scriptQuestions(*form);
        // The answer is given inside the question, so the handler's work is done when the click
        // returns and the tests can check without waiting. `chosenName` is read when the question
        // comes, which lets a test set it after open().
        operatorQuestions->onChooseFile = [this](QFileDialog* dialog, const QString& folder, const QString& proposed,
                                                 std::function<void(const QString&)> answer) {
            asked << QStringList{dialog->objectName(), folder, proposed};
            answer(chosenName);
        };
        // Any message under another name than errorBox fails the test, even where the test does
        // not look at `errorsTold`.
        operatorQuestions->onTell = [this](const Question& q) {
            EXPECT_EQ(q.name, QStringLiteral("errorBox"));
            errorsTold << q.text;
        };
        operatorQuestions->onAsk = [this](const Question& q, std::function<void(bool)> answer) {
            EXPECT_EQ(q.name, QStringLiteral("overwriteSummaryBox"));
            overwriteAsked << q.subject;
            answer(overwriteAnswer);
        };
    }

    void TearDown() override
    {
        // The window goes first, so that the check below also covers what its destructor does.
        form.reset();
        // Nothing in the panel moves the process's current directory.
        EXPECT_EQ(QDir::currentPath(), startedIn);
    }

    // Rows of the file list once it has read its directory.
    QStringList listed(int expected)
    {
        // The directory is read in the background, hence the wait for the expected number of rows.
        // EXPECT is used because ASSERT cannot return from a function with a result; after a
        // timeout the rows present so far are returned and the caller's comparison fails too.
        QAbstractItemModel* model = control<FileList>(*form, "FileListBox1")->model();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return model->rowCount(control<FileList>(*form, "FileListBox1")->rootIndex()) == expected; }, 20000));
        QStringList names;
        // Fetched again after the wait: a QModelIndex is not meant to be kept while the event loop
        // runs and the model may change.
        const QModelIndex root = control<FileList>(*form, "FileListBox1")->rootIndex();
        for (int row = 0; row < model->rowCount(root); ++row)
            names << model->index(row, 0, root).data().toString();
        // Sorted, so that comparisons do not depend on the order in which the model shows its
        // rows.
        names.sort();
        return names;
    }

    // Looks at the rows present now and does not wait; call listed() first. A name that is not
    // there gives an invalid index.
    QModelIndex listIndexOf(const QString& name)
    {
        QAbstractItemModel* model = control<FileList>(*form, "FileListBox1")->model();
        const QModelIndex root = control<FileList>(*form, "FileListBox1")->rootIndex();
        for (int row = 0; row < model->rowCount(root); ++row)
            if (model->index(row, 0, root).data().toString() == name)
                return model->index(row, 0, root);
        return {};
    }

    // Opened without QIODevice::Text, so the bytes land exactly as given and the tests control
    // each CR and LF. The old content is cut off, and a short write counts as failure.
    bool writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }
    // A missing file and an empty one both give an empty array; where the difference matters,
    // check QFile::exists() as well.
    QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Declared before `form` and therefore destroyed after it: the window never outlives the
    // station folder it was opened in.
    StationStart station;
    QString measurementDir;
    QString startedIn;
    std::unique_ptr<TForm1> form;
    QList<QStringList> asked; // dialog, folder, proposed name
    QString chosenName;       // the dialogs' answer; empty: cancelled
    QStringList overwriteAsked;
    // No unless a test says otherwise, so an unexpected question leaves the existing file alone.
    bool overwriteAnswer = false;
    QStringList errorsTold; // the error box's texts
};

TEST_F(FilePanelWindow, ChoosingAnotherDirectoryMovesTheMeasurementFileThere)
{
    open();
    // Differs from the configured seria.dan, so the checks below can tell a kept edit from a name
    // reloaded from the settings.
    control<QLineEdit>(*form, "Edit2")->setText(QStringLiteral("seria 2.dan"));
    const QString other = station.file(QStringLiteral("inne"));
    ASSERT_TRUE(QDir().mkpath(other));

    ASSERT_TRUE(control<DirectoryTree>(*form, "DirectoryListBox1")->setDirectory(other));
    EXPECT_EQ(control<QLabel>(*form, "Label3")->text(), other);
    EXPECT_EQ(control<QLineEdit>(*form, "Edit2")->text(), QStringLiteral("seria 2.dan"));
    EXPECT_EQ(form->station().fileName, "seria 2.dan");
    EXPECT_EQ(control<FileList>(*form, "FileListBox1")->directory(), other);
    EXPECT_TRUE(form->station().fileSettingsTouched);
}

TEST_F(FilePanelWindow, DriveListOffersTheRootsAndMovesTheTree)
{
    open();
    QComboBox* drives = control<QComboBox>(*form, "DriveComboBox1");
    ASSERT_GT(drives->count(), 0);
    QStringList roots;
    // The item's data holds the path; the visible caption may be worded differently.
    for (int i = 0; i < drives->count(); ++i)
        roots << drives->itemData(i).toString();
    EXPECT_TRUE(roots.contains(QDir::rootPath())) << roots.join('|').toStdString();
    // The drive shown is the one the tree's directory lies on.
    const QString shown = drives->currentData().toString();
    // The added slash lets a root that ends in one match a tree standing on the root itself: "D:"
    // + '/' starts with "D:/".
    EXPECT_TRUE((control<DirectoryTree>(*form, "DirectoryListBox1")->directory() + '/').startsWith(shown)) << shown.toStdString();

    const int root = roots.indexOf(QDir::rootPath());
    drives->setCurrentIndex(root);
    // setCurrentIndex() does not emit activated(), which Qt reserves for a choice made by the
    // user, so the test emits it by hand.
    emit drives->activated(root);
    // cleanPath() on both sides keeps a trailing separator from deciding the comparison.
    EXPECT_EQ(QDir::cleanPath(control<DirectoryTree>(*form, "DirectoryListBox1")->directory()), QDir::cleanPath(QDir::rootPath()));
    EXPECT_EQ(control<QLabel>(*form, "Label3")->text(), control<DirectoryTree>(*form, "DirectoryListBox1")->directory());
}

TEST_F(FilePanelWindow, OpenButtonMovesTheMeasurementFileWhileTheTreeStays)
{
    open();
    ASSERT_TRUE(control<DirectoryTree>(*form, "DirectoryListBox1")->setDirectory(measurementDir));
    control<QLineEdit>(*form, "Edit2")->setText(QStringLiteral("seria.dan"));
    const QString elsewhere = station.file(QStringLiteral("gdzie indziej"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));

    // Cancelled: nothing changes.
    chosenName.clear();
    // The first round calls the handler directly, the second clicks the button and so also covers
    // the connection between the two.
    form->ToolButton1Click();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], (QStringList{"OpenDialog1", measurementDir, "seria.dan"}));
    EXPECT_EQ(control<QLabel>(*form, "Label3")->text(), measurementDir);
    EXPECT_EQ(control<QLineEdit>(*form, "Edit2")->text(), QStringLiteral("seria.dan"));

    // A new name in a directory the tree does not show.
    chosenName = QDir(elsewhere).filePath(QStringLiteral("nowa seria.dan"));
    QTest::mouseClick(control<QToolButton>(*form, "ToolButton1"), Qt::LeftButton);
    ASSERT_EQ(asked.size(), 2);
    // The chosen path is taken apart: its folder goes to Label3 and its last part, "nowa
    // seria.dan", to Edit2 and the station's data.
    EXPECT_EQ(control<QLabel>(*form, "Label3")->text(), elsewhere);
    EXPECT_EQ(control<QLineEdit>(*form, "Edit2")->text(), QStringLiteral("nowa seria.dan"));
    EXPECT_EQ(form->station().fileName, "nowa seria.dan");
    EXPECT_EQ(control<DirectoryTree>(*form, "DirectoryListBox1")->directory(), measurementDir);
    EXPECT_EQ(control<FileList>(*form, "FileListBox1")->directory(), measurementDir);
    EXPECT_FALSE(QFile::exists(chosenName)) << "nothing is created";
    // The real dialog takes a name that does not exist yet.
    EXPECT_EQ(control<QFileDialog>(*form, "OpenDialog1")->fileMode(), QFileDialog::AnyFile);
}

// The views draw a folder from names and metadata only. Reading the first bytes of
// each file to guess its type would stop the window for good at /proc/kmsg, say.
TEST_F(FilePanelWindow, FolderWhoseFilesNeverAnswerLeavesTheWindowResponsive)
{
    // Replaces the settings written by SetUp() and must therefore come before open(). The path
    // ends in a slash here, while the tree reports it without one.
    settings::ProgramSettings s = StationStart::quiet(QStringLiteral("/proc/"));
    ASSERT_TRUE(station.writeSettings(s));
    open();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(control<DirectoryTree>(*form, "DirectoryListBox1")->directory(), QStringLiteral("/proc"));

    // The window answers a click, and its event loop runs on.
    const bool before = control<QCheckBox>(*form, "CheckBox1")->isChecked();
    QTest::mouseClick(control<QCheckBox>(*form, "CheckBox1"), Qt::LeftButton);
    EXPECT_NE(control<QCheckBox>(*form, "CheckBox1")->isChecked(), before);
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticked; }, 2000));

    QAbstractItemModel* model = control<FileList>(*form, "FileListBox1")->model();
    // Processes come and go, so the number of entries in /proc is not fixed and listed() with its
    // exact count would not do.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount(control<FileList>(*form, "FileListBox1")->rootIndex()) > 0; }, 2000))
        << "the list shows the folder's files";
}

TEST_F(FilePanelWindow, SummaryIsSavedAfterAskingAboutAnExistingFile)
{
    open();
    ASSERT_TRUE(control<DirectoryTree>(*form, "DirectoryListBox1")->setDirectory(measurementDir));
    control<LineMemo>(*form, "Memo1")->setLines({QStringLiteral("T1 = 21.5"), QStringLiteral("Odległość: 3.250")});
    // The expected bytes are Windows-1250: 0xB3 is ł, 0x9C is ś and 0xE6 is ć, together
    // "Odległość". Every line ends in CR LF, the last one included.
    const QByteArray summary = QByteArray("T1 = 21.5\r\nOdleg") + char(0xB3) + "o" + char(0x9C) + char(0xE6)
        + ": 3.250\r\n";
    const QString existing = QDir(measurementDir).filePath(QStringLiteral("stare.txt"));
    const QByteArray old = "stara treść\r\n";
    // `asks` tells whether the overwrite question must come; `answer` matters only then. In
    // "existing, No" the question comes once and the file keeps its old bytes.
    struct Case {
        const char* what;
        QString chosen;
        bool answer;
        bool asks;
        QByteArray expected; // the file afterwards; empty: not there
        QString message;     // empty: the panel keeps what it had
    };
    const QString fresh = QDir(measurementDir).filePath(QStringLiteral("podsumowanie.txt"));
    // The folder "brak" is never created, so opening this file for writing fails.
    const QString nowhere = station.file(QStringLiteral("brak/plik.txt"));
    const Case cases[] = {
        {"cancelled", QString(), false, false, QByteArray(), QString()},
        {"existing, No", existing, false, true, old, QString()},
        {"existing, Yes", existing, true, true, summary, "Zapamiętano w pliku: " + QDir::toNativeSeparators(existing)},
        {"new name", fresh, false, false, summary, "Zapamiętano w pliku: " + QDir::toNativeSeparators(fresh)},
        // A write that fails is the handler's error: the error box, the panel untouched.
        {"folder missing", nowhere, false, false, QByteArray(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same state: the Yes case overwrites `existing` and the "new
        // name" case creates `fresh`, so both are put back before the next one.
        ASSERT_TRUE(writeFile(existing, old));
        QFile::remove(fresh);
        // A marker in the panel: if it is still there after the click, the handler wrote no
        // message.
        control<MainStatusBar>(*form, "StatusBar")->setText(2, QStringLiteral("-"));
        asked.clear();
        overwriteAsked.clear();
        errorsTold.clear();
        chosenName = c.chosen;
        overwriteAnswer = c.answer;

        QTest::mouseClick(control<QToolButton>(*form, "ToolButton3"), Qt::LeftButton);
        ASSERT_EQ(asked.size(), 1);
        // The dialog proposes the text of Edit2, the measurement file's name, in the measurement
        // directory.
        EXPECT_EQ(asked[0], (QStringList{"SaveDialog1", measurementDir, control<QLineEdit>(*form, "Edit2")->text()}));
        EXPECT_EQ(overwriteAsked.size(), c.asks ? 1 : 0);
        if (!c.chosen.isEmpty())
            EXPECT_EQ(readFile(c.chosen), c.expected);
        EXPECT_EQ(control<MainStatusBar>(*form, "StatusBar")->text(2), c.message.isEmpty() ? QStringLiteral("-") : c.message);
        if (c.chosen == nowhere)
            EXPECT_EQ(errorsTold, QStringList{"Nie można zapisać pliku: " + QDir::toNativeSeparators(nowhere)});
        else
            EXPECT_TRUE(errorsTold.isEmpty());
    }
    // Whatever the answers, the list shows the files as they are now.
    EXPECT_EQ(listed(1), QStringList{"stare.txt"});
}

TEST_F(FilePanelWindow, RealDialogsAnswerLaterWithoutBlocking)
{
    open();
    form->setQuestions(nullptr); // the real dialogs and box
    ASSERT_TRUE(control<DirectoryTree>(*form, "DirectoryListBox1")->setDirectory(measurementDir));
    const QString existing = QDir(measurementDir).filePath(QStringLiteral("stare.txt"));
    ASSERT_TRUE(writeFile(existing, "stara\r\n"));

    // The open dialog takes a new name; the handler has returned before the answer.
    form->ToolButton1Click();
    ASSERT_TRUE(control<QFileDialog>(*form, "OpenDialog1")->isVisible());
    control<QFileDialog>(*form, "OpenDialog1")->selectFile(QDir(measurementDir).filePath(QStringLiteral("nowa.dan")));
    // QFileDialog declares accept() protected, but it is public in QDialog. The cast only gets
    // past the access check; the call is virtual and still runs QFileDialog's own version.
    static_cast<QDialog*>(control<QFileDialog>(*form, "OpenDialog1"))->accept();
    EXPECT_EQ(control<QLineEdit>(*form, "Edit2")->text(), QStringLiteral("nowa.dan"));
    EXPECT_EQ(control<QLabel>(*form, "Label3")->text(), measurementDir);

    // Save onto an existing file: the question comes as a box; No keeps the file.
    control<LineMemo>(*form, "Memo1")->setLines({QStringLiteral("nowe")});
    form->ToolButton3Click();
    ASSERT_TRUE(control<QFileDialog>(*form, "SaveDialog1")->isVisible());
    control<QFileDialog>(*form, "SaveDialog1")->selectFile(existing);
    static_cast<QDialog*>(control<QFileDialog>(*form, "SaveDialog1"))->accept();
    // Found without running the event loop, so the box must already exist when accept() returns.
    QMessageBox* box = form->findChild<QMessageBox*>(QStringLiteral("overwriteSummaryBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Uwaga!"));
    EXPECT_EQ(box->text(), QStringLiteral("Plik istnieje czy nadpisać?"));
    box->button(QMessageBox::No)->click();
    EXPECT_EQ(readFile(existing), QByteArray("stara\r\n"));
    // Asked again, Yes writes over it.
    form->ToolButton3Click();
    control<QFileDialog>(*form, "SaveDialog1")->selectFile(existing);
    static_cast<QDialog*>(control<QFileDialog>(*form, "SaveDialog1"))->accept();
    QTest::qWait(0); // the first box is gone after its deferred deletion
    QMessageBox* again = nullptr;
    // The answered box may still be among the window's children, and findChild() could return that
    // one; the visible box is the one waiting for an answer.
    for (QMessageBox* b : form->findChildren<QMessageBox*>(QStringLiteral("overwriteSummaryBox")))
        again = b->isVisible() ? b : again;
    ASSERT_NE(again, nullptr);
    again->button(QMessageBox::Yes)->click();
    EXPECT_EQ(readFile(existing), QByteArray("nowe\r\n"));
}

// The summary is the operator's to edit: what is saved is the box as it stands, with
// what was typed into it.
TEST_F(FilePanelWindow, TheSummaryIsSavedWithTheOperatorsEdits)
{
    open();
    ASSERT_TRUE(control<DirectoryTree>(*form, "DirectoryListBox1")->setDirectory(measurementDir));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto* summary = control<LineMemo>(*form, "Memo1");
    summary->setLines({QStringLiteral("T1 = 21.5")});
    summary->setFocus();
    // Typing at the very end starts a new line here, since the text left by setLines() already
    // closes "T1 = 21.5"; the bytes expected below depend on it.
    summary->moveCursor(QTextCursor::End);
    QTest::keyClicks(summary, QStringLiteral("probka 2"));
    chosenName = QDir(measurementDir).filePath(QStringLiteral("podsumowanie.txt"));
    QTest::mouseClick(control<QToolButton>(*form, "ToolButton3"), Qt::LeftButton);
    // The typed line gets its CR LF on saving, though Enter was not pressed.
    EXPECT_EQ(readFile(chosenName), QByteArray("T1 = 21.5\r\nprobka 2\r\n"));
}

TEST_F(FilePanelWindow, DoubleClickedFileGoesIntoTheEditor)
{
    open();
    ASSERT_TRUE(control<DirectoryTree>(*form, "DirectoryListBox1")->setDirectory(measurementDir));
    // A file without extension, Windows-1250 text, any line ends.
    ASSERT_TRUE(writeFile(QDir(measurementDir).filePath("surowe"),
                          QByteArray("12:00 21.5\r\n12:01 ") + char(0xB3) + "\n12:02 22.0\rkoniec"));
    ASSERT_TRUE(writeFile(QDir(measurementDir).filePath("obraz.png"), "x"));
    // Waits until the list is filled, which the index lookup below needs, and shows that obraz.png
    // is filtered out.
    ASSERT_EQ(listed(1), QStringList{"surowe"});
    // Old content, so that a file appended instead of replacing it would show.
    control<LineMemo>(*form, "Memo2")->setLines({QStringLiteral("stare")});
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));

    const QModelIndex item = listIndexOf(QStringLiteral("surowe"));
    ASSERT_TRUE(item.isValid());
    // The row has to lie inside the visible area, otherwise the centre of its rectangle is no
    // point that can be clicked.
    control<FileList>(*form, "FileListBox1")->scrollTo(item);
    const QPoint at = control<FileList>(*form, "FileListBox1")->visualRect(item).center();
    // Item views receive the mouse through their viewport, and visualRect() is in the viewport's
    // coordinates too.
    QTest::mouseClick(control<FileList>(*form, "FileListBox1")->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(control<FileList>(*form, "FileListBox1")->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(control<QLineEdit>(*form, "Edit8")->text(), QStringLiteral("surowe"));
    EXPECT_EQ(control<QLabel>(*form, "Label13")->text(), QStringLiteral("surowe"));
    // CR LF, a lone LF and a lone CR each end one line, and "koniec" counts without any line end;
    // byte 0xB3 arrives as ł.
    EXPECT_EQ(control<LineMemo>(*form, "Memo2")->lines(), (QStringList{"12:00 21.5", "12:01 ł", "12:02 22.0", "koniec"}));
}

TEST_F(FilePanelWindow, DoubleClickKeepsTheEditorsBoundAndReportsAnUnreadableFile)
{
    open();
    ASSERT_TRUE(control<DirectoryTree>(*form, "DirectoryListBox1")->setDirectory(measurementDir));
    QByteArray ten;
    for (int i = 1; i <= 10; ++i)
        ten += "linia " + QByteArray::number(i) + "\r\n";
    ASSERT_TRUE(writeFile(QDir(measurementDir).filePath("dlugi.dan"), ten));
    // The bound is 3, so of the ten lines written the last three stay: 8, 9 and 10.
    control<UpDown>(*form, "UpDown2")->setPosition(3);
    // The handler takes the name from Edit8, so the test needs neither a selection nor a list that
    // has finished reading.
    control<QLineEdit>(*form, "Edit8")->setText(QStringLiteral("dlugi.dan"));
    form->FileListBox1DblClick();
    EXPECT_EQ(control<LineMemo>(*form, "Memo2")->lines(), (QStringList{"linia 8", "linia 9", "linia 10"}));
    EXPECT_EQ(control<QLabel>(*form, "Label13")->text(), QStringLiteral("dlugi.dan"));

    // Gone since it was listed, or a directory: the editor and the label stay.
    for (const char* name : {"zniknal.dan", "."}) {
        SCOPED_TRACE(name);
        control<QLineEdit>(*form, "Edit8")->setText(QString::fromLatin1(name));
        form->FileListBox1DblClick();
        EXPECT_EQ(control<MainStatusBar>(*form, "StatusBar")->text(2), QStringLiteral("Nie można odczytać pliku: ") + name);
        EXPECT_EQ(control<LineMemo>(*form, "Memo2")->lines(), (QStringList{"linia 8", "linia 9", "linia 10"}));
        EXPECT_EQ(control<QLabel>(*form, "Label13")->text(), QStringLiteral("dlugi.dan"));
    }
}

// --- The viewer -------------------------------------------------------------------------

class ViewerLaunch : public FilePanelWindow {
protected:
    void SetUp() override
    {
        // Must come first: it checks that the station folder is valid, and `record` is placed in
        // it.
        FilePanelWindow::SetUp();
        record = station.file(QStringLiteral("viewer-record.txt"));
        qputenv("KELVARIO_VIEWER_RECORD", QFile::encodeName(record));
    }
    void TearDown() override
    {
        // Otherwise the variable would stay set for later tests in the same process.
        qunsetenv("KELVARIO_VIEWER_RECORD");
        FilePanelWindow::TearDown();
    }
    static bool placeViewer(const QString& folder)
    {
        const QString target = QDir(folder).filePath(viewerName);
        // QFile::copy() does not overwrite, so a second call for the same folder fails unless the
        // earlier copy was removed. The execute permission is then added to whatever the copy has.
        return QFile::copy(QStringLiteral(VIEWER_STAND_IN), target)
            && QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner);
    }
    // The stand-in's arguments and working directory, once it has run.
    QStringList viewerRun()
    {
        // After a timeout the list is empty and the caller's comparison reports that no viewer
        // ran.
        if (!QTest::qWaitFor([this] { return QFile::exists(record); }, 10000))
            return {};
        QStringList lines = QString::fromUtf8(readFile(record)).split('\n');
        // Removed once read, so the next call waits for a new run and cannot pick up this one's
        // record.
        QFile::remove(record);
        // For "1\narg\ndir\n" split() gives four parts, the last one empty; three remain.
        lines.removeLast(); // after the last line end
        return lines;
    }

    QString record;
};

TEST_F(ViewerLaunch, StartsOnTheSelectedFileOrTheDirectory)
{
    ASSERT_TRUE(placeViewer(station.path));
    open();
    ASSERT_TRUE(control<QToolButton>(*form, "ToolButton6")->isEnabled());
    ASSERT_TRUE(control<DirectoryTree>(*form, "DirectoryListBox1")->setDirectory(measurementDir));
    const QString file = QDir(measurementDir).filePath(QStringLiteral("seria \"A\" 1.dan"));
    ASSERT_TRUE(writeFile(file, "12:00 21.5\r\n"));
    struct Case {
        const char* what;
        QString edit8;
        QString argument;
    };
    // Edit8 showing the list's mask stands for no selection. usuniety.dan is never created, so
    // that case must also fall back to the directory.
    const Case cases[] = {
        {"selected file, blanks and quotes in the path", "seria \"A\" 1.dan", QDir::toNativeSeparators(file)},
        {"nothing selected", control<FileList>(*form, "FileListBox1")->mask(), QDir::toNativeSeparators(measurementDir)},
        {"selected file gone", "usuniety.dan", QDir::toNativeSeparators(measurementDir)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        control<QLineEdit>(*form, "Edit8")->setText(c.edit8);
        QTest::mouseClick(control<QToolButton>(*form, "ToolButton6"), Qt::LeftButton);
        // The path with blanks and quotes must arrive as a single argument. The working directory
        // is the station's folder, not the one being viewed.
        EXPECT_EQ(viewerRun(), (QStringList{"1", c.argument, station.path}));
    }
}

TEST_F(ViewerLaunch, ButtonIsEnabledExactlyWhenTheViewerIsThere)
{
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(viewerName);
    // A leftover would enable the button in the first half of the test and make the copy further
    // down fail.
    ASSERT_FALSE(QFile::exists(beside)) << "a viewer left beside the test program";
    open();
    EXPECT_FALSE(control<QToolButton>(*form, "ToolButton6")->isEnabled());
    // Called directly, since a click on a disabled button would not reach the handler.
    form->ToolButton6Click(); // nothing to start, nothing happens
    // Proving that nothing starts takes the full 300 ms, so this wait is kept short.
    EXPECT_FALSE(QTest::qWaitFor([this] { return QFile::exists(record); }, 300));

    // Installed beside the station's program, the viewer is found from any start directory.
    ASSERT_TRUE(placeViewer(QCoreApplication::applicationDirPath()));
    // Runs on every way out, a failed ASSERT included, so the copy beside the test program does
    // not disturb other tests or the next run.
    const auto removeBeside = qScopeGuard([&] { QFile::remove(beside); });
    open();
    EXPECT_TRUE(control<QToolButton>(*form, "ToolButton6")->isEnabled());
    EXPECT_EQ(form->files().viewerProgram(), beside);
    control<QLineEdit>(*form, "Edit8")->setText(control<FileList>(*form, "FileListBox1")->mask());
    form->ToolButton6Click();
    // value(2) gives an empty string if no record came, so the check fails instead of reading past
    // the end of the list.
    EXPECT_EQ(viewerRun().value(2), station.path) << "working directory";

    // One in the start directory comes first.
    ASSERT_TRUE(placeViewer(station.path));
    // Both copies exist now, so the path reported next shows which place wins.
    open();
    EXPECT_EQ(form->files().viewerProgram(), QDir(station.path).filePath(viewerName));
}

} // namespace
