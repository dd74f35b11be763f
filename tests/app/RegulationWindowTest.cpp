// The regulation part of the main window: the program grid and its spinner, program
// files (saving with its questions, loading from the list, damaged files, a save that
// cannot complete), and, against the simulated unit, the regulation commands as the
// unit receives them, the transmission log's rules, the program sent and read back,
// and the unit's clock.
#include "app/LineMemo.h"
#include "app/Application.h"
#include "app/FileList.h"
#include "app/IntervalTimer.h"
#include "app/LabeledEdit.h"
#include "app/MainStatusBar.h"
#include "app/RegulationController.h"
#include "app/StringGrid.h"
#include "app/TForm1.h"
#include "support/ScriptedQuestions.h"
#include "app/UpDown.h"
#include "controller/ControllerLink.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "support/QtTestApp.h"
#ifdef KX350_SIM
#include "sim/SimProcess.h"
#endif

#include <functional>
#include <memory>
#include <optional>
#include "support/Controls.h"

namespace {

[[maybe_unused]] auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<Application>);

// The two-step program of the examples, in the controls and as a file.
const QByteArray twoStepFile = "10\r\n0.01\r\n0.0\r\n20\r\nOFF\r\n20\r\n1000\r\n CTRL 2\r\n"
                               "00:00:00 20\r\n00:30:00 300\r\n";

class RegulationWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        startDir = QDir::currentPath();
        form = std::make_unique<TForm1>();
        for (IntervalTimer* timer : {control<IntervalTimer>(*form, "Timer1"), control<IntervalTimer>(*form, "Timer2"), control<IntervalTimer>(*form, "Timer3")})
            timer->setEnabled(false);
        control<LineMemo>(*form, "Memo4")->clear();
        // Nothing real is written to unless a test points the port at the simulator.
        control<QComboBox>(*form, "ComboBox1")->setEditText(QStringLiteral("/nonexistent/kx350"));
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(control<FileList>(*form, "FileListBox2")->setDirectory(dir.path()));
        // The file questions answer from here; a question not expected fails the test.
        ScriptedQuestions* operatorQuestions = scriptQuestions(*form);
        operatorQuestions->onChooseFile = [this](QFileDialog*, const QString& folder, const QString& proposed,
                                                 std::function<void(const QString&)> answer) {
            askedFolder = folder;
            askedName = proposed;
            ASSERT_TRUE(nameAnswer.has_value()) << "unexpected file dialog";
            answer(*nameAnswer);
        };
        operatorQuestions->onAsk = [this](const Question& q, std::function<void(bool)> answer) {
            ASSERT_EQ(q.name, QStringLiteral("overwriteBox"));
            overwriteAsked = q.subject;
            ASSERT_TRUE(overwriteAnswer.has_value()) << "unexpected overwrite question";
            answer(*overwriteAnswer);
        };
    }
    void TearDown() override
    {
        form.reset();
        EXPECT_EQ(QDir::currentPath(), startDir) << "the current directory moved";
    }

    void setTwoStepProgram()
    {
        control<LabeledEdit>(*form, "LabeledEdit5")->setText("10");
        control<LabeledEdit>(*form, "LabeledEdit6")->setText("0.01");
        control<LabeledEdit>(*form, "LabeledEdit7")->setText("0.0");
        control<QLineEdit>(*form, "Edit3")->setText("20");
        control<LabeledEdit>(*form, "LabeledEdit9")->setText("20");
        control<LabeledEdit>(*form, "LabeledEdit8")->setText("1000");
        control<QRadioButton>(*form, "RadioButton2")->setChecked(true);
        setSteps({{"00:00:00", "20"}, {"00:30:00", "300"}});
    }
    void setSteps(const QList<QStringList>& steps)
    {
        control<StringGrid>(*form, "StringGrid2")->setRowCount(int(steps.size()) + 1);
        for (int i = 0; i < steps.size(); ++i) {
            control<StringGrid>(*form, "StringGrid2")->setCell(1, i + 1, steps[i][0]);
            control<StringGrid>(*form, "StringGrid2")->setCell(2, i + 1, steps[i][1]);
        }
    }
    QStringList row(int r) const
    {
        return {control<StringGrid>(*form, "StringGrid2")->cell(0, r), control<StringGrid>(*form, "StringGrid2")->cell(1, r), control<StringGrid>(*form, "StringGrid2")->cell(2, r)};
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QByteArray bytesOf(const QString& name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // The list shows the window's files once its model has read the folder.
    QModelIndex listed(const QString& name)
    {
        FileList* list = control<FileList>(*form, "FileListBox2");
        QModelIndex found;
        (void)QTest::qWaitFor([&] {
            list->refresh();
            for (int r = 0; r < list->model()->rowCount(list->rootIndex()); ++r) {
                const QModelIndex i = list->model()->index(r, 0, list->rootIndex());
                if (i.data().toString() == name)
                    found = i;
            }
            return found.isValid();
        }, 5000);
        return found;
    }
    void showSettingsPage()
    {
        control<QTabWidget>(*form, "PageControl1")->setCurrentIndex(TForm1::settingsPageIndex);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // The operator clicks the file in the program list.
    void clickListed(const QString& name)
    {
        showSettingsPage();
        const QModelIndex index = listed(name);
        ASSERT_TRUE(index.isValid()) << name.toStdString();
        FileList* list = control<FileList>(*form, "FileListBox2");
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    }
    QString message() const { return control<MainStatusBar>(*form, "StatusBar")->text(2); }

    QString startDir;
    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
    std::optional<QString> nameAnswer;
    std::optional<bool> overwriteAnswer;
    QString askedFolder, askedName, overwriteAsked;
};

} // namespace

// --- The program grid -------------------------------------------------------------------

TEST_F(RegulationWindow, SpinnerSetsTheStepRows)
{
    setSteps({{"00:00:00", "20"}, {"00:30:00", "300"}});
    control<UpDown>(*form, "UpDown4")->setPosition(3);

    // Down from 3 to 2: the second step is dropped.
    control<UpDown>(*form, "UpDown4")->downButton()->click();
    EXPECT_EQ(control<StringGrid>(*form, "StringGrid2")->rowCount(), 2);
    EXPECT_EQ(row(0), (QStringList{"Ilość=1", "Czas,hh:mm:ss", "Wartość,[°C]"}));
    EXPECT_EQ(row(1), (QStringList{"1", "00:00:00", "20"}));

    // Up again: the new step comes empty.
    control<UpDown>(*form, "UpDown4")->upButton()->click();
    EXPECT_EQ(control<StringGrid>(*form, "StringGrid2")->rowCount(), 3);
    EXPECT_EQ(row(0)[0], "Ilość=2");
    EXPECT_EQ(row(2), (QStringList{"2", "", ""}));

    // At its ends the spinner keeps 1 and 11 rows.
    for (int i = 0; i < 20; ++i)
        control<UpDown>(*form, "UpDown4")->upButton()->click();
    EXPECT_EQ(control<StringGrid>(*form, "StringGrid2")->rowCount(), 11);
    EXPECT_EQ(row(10)[0], "10");
    for (int i = 0; i < 20; ++i)
        control<UpDown>(*form, "UpDown4")->downButton()->click();
    EXPECT_EQ(control<StringGrid>(*form, "StringGrid2")->rowCount(), 1);
    EXPECT_EQ(row(0)[0], "Ilość=0");
}

TEST_F(RegulationWindow, ProgramTabWritesItsHeaderAndStepNumbers)
{
    setSteps({{"00:00:00", "20"}, {"00:30:00", "300"}, {"01:00:00", "20"}});
    control<UpDown>(*form, "UpDown4")->setPosition(4);
    control<QTabWidget>(*form, "PageControl2")->setCurrentWidget(control<QWidget>(*form, "TabSheet5"));
    showSettingsPage();
    control<QTabWidget>(*form, "PageControl2")->setCurrentWidget(control<QWidget>(*form, "TabSheet6"));
    EXPECT_EQ(row(0), (QStringList{"Ilość=3", "hh:mm:ss", "Wartość[°C]"}));
    EXPECT_EQ(row(3), (QStringList{"3", "01:00:00", "20"}));
    EXPECT_EQ(control<StringGrid>(*form, "StringGrid2")->rowCount(), 4);
}

TEST_F(RegulationWindow, TimeCellsAreEditedThroughTheTimeMask)
{
    setSteps({{"00:30:00", "300"}});
    showSettingsPage();
    QWidget* viewport = control<StringGrid>(*form, "StringGrid2")->viewport();
    QStyleOptionViewItem option;
    auto editorAt = [&](int column) {
        const QModelIndex index = control<StringGrid>(*form, "StringGrid2")->model()->index(1, column);
        return qobject_cast<QLineEdit*>(control<StringGrid>(*form, "StringGrid2")->itemDelegate()->createEditor(viewport, option, index));
    };
    std::unique_ptr<QLineEdit> time(editorAt(1));
    ASSERT_TRUE(time);
    EXPECT_TRUE(time->inputMask().startsWith("09:99:99")) << time->inputMask().toStdString();
    time->clear();
    time->setFocus();
    QTest::keyClicks(time.get(), "013000x");
    EXPECT_EQ(time->text(), "01:30:00");
    std::unique_ptr<QLineEdit> value(editorAt(2));
    ASSERT_TRUE(value);
    EXPECT_TRUE(value->inputMask().isEmpty());
}

// --- Program files ----------------------------------------------------------------------

TEST_F(RegulationWindow, ProgramSavedAndLoadedBackFromTheList)
{
    setTwoStepProgram();
    nameAnswer = path("prog1");
    control<QPushButton>(*form, "Button1")->click();

    EXPECT_EQ(askedFolder, dir.path());
    EXPECT_EQ(askedName, "KontroProgram");
    EXPECT_EQ(bytesOf("prog1"), twoStepFile);
    EXPECT_EQ(message(), "Zapamiętano w pliku: " + QDir::toNativeSeparators(path("prog1")));
    EXPECT_EQ(control<QLabel>(*form, "Label7")->text(), "prog1");
    EXPECT_EQ(control<LineMemo>(*form, "Memo4")->linesText().toLatin1(), twoStepFile);
    EXPECT_FALSE(QFile::exists(path("prog1.tmp")));

    // Another program in the controls, then the file picked from the list.
    control<LabeledEdit>(*form, "LabeledEdit5")->setText("99");
    control<QRadioButton>(*form, "RadioButton1")->setChecked(true);
    setSteps({});
    control<LineMemo>(*form, "Memo4")->clear();
    clickListed("prog1");
    EXPECT_EQ(message(), "Parametry ustawione z pliku: prog1");
    EXPECT_EQ(control<QLabel>(*form, "Label7")->text(), "prog1");
    EXPECT_EQ(control<LabeledEdit>(*form, "LabeledEdit5")->text(), "10");
    EXPECT_EQ(control<LabeledEdit>(*form, "LabeledEdit6")->text(), "0.01");
    EXPECT_EQ(control<LabeledEdit>(*form, "LabeledEdit7")->text(), "0.0");
    EXPECT_EQ(control<QLineEdit>(*form, "Edit3")->text(), "20");
    EXPECT_EQ(control<LabeledEdit>(*form, "LabeledEdit9")->text(), "20");
    EXPECT_EQ(control<LabeledEdit>(*form, "LabeledEdit8")->text(), "1000");
    EXPECT_TRUE(control<QRadioButton>(*form, "RadioButton2")->isChecked());
    EXPECT_FALSE(control<QRadioButton>(*form, "RadioButton1")->isChecked());
    ASSERT_EQ(control<StringGrid>(*form, "StringGrid2")->rowCount(), 3);
    EXPECT_EQ(row(0), (QStringList{"Ilość=2", "hh:mm:ss", "Wartość[°C]"}));
    EXPECT_EQ(row(1), (QStringList{"1", "00:00:00", "20"}));
    EXPECT_EQ(row(2), (QStringList{"2", "00:30:00", "300"}));
    EXPECT_EQ(control<UpDown>(*form, "UpDown4")->position(), 3);
    // The file's lines stay in the log.
    EXPECT_EQ(control<LineMemo>(*form, "Memo4")->linesText().toLatin1(), twoStepFile);
}

TEST_F(RegulationWindow, DamagedFilesLoadAsFarAsTheyGo)
{
    // Any line end is read; line 5 is "ON" only when it says so exactly.
    writeFile("on-blanks", "1\n2\n3\n44\n ON \n5\n6\n CTRL 0\n");
    clickListed("on-blanks");
    EXPECT_TRUE(control<QRadioButton>(*form, "RadioButton1")->isChecked());
    EXPECT_EQ(control<QLineEdit>(*form, "Edit3")->text(), "44");
    EXPECT_EQ(control<StringGrid>(*form, "StringGrid2")->rowCount(), 1);

    writeFile("on-lower", "1\r2\r3\r44\ron\r5\r6\r CTRL 1\r00:10:00 30\r");
    clickListed("on-lower");
    EXPECT_TRUE(control<QRadioButton>(*form, "RadioButton2")->isChecked());
    EXPECT_EQ(row(1), (QStringList{"1", "00:10:00", "30"}));

    // No step count: the rows stay, and are filled from line 9 on.
    writeFile("no-count", "1\r\n2\r\n3\r\n4\r\nOFF\r\n5\r\n6\r\nCTRL x\r\n00:00:00 20\r\n00:30:00 300\r\n");
    control<UpDown>(*form, "UpDown4")->setPosition(3);
    form->UpDown4Click();
    clickListed("no-count");
    ASSERT_EQ(control<StringGrid>(*form, "StringGrid2")->rowCount(), 3);
    EXPECT_EQ(row(2), (QStringList{"2", "00:30:00", "300"}));
    EXPECT_EQ(row(0)[0], "Ilość=2");

    // Fifteen steps: all of them in the grid; the spinner stops at its end.
    QByteArray fifteen = "1\r\n2\r\n3\r\n4\r\nOFF\r\n5\r\n6\r\n CTRL 15\r\n";
    for (int i = 1; i <= 15; ++i)
        fifteen += QByteArray::number(i) + ":00:00 " + QByteArray::number(i * 10) + "\r\n";
    writeFile("fifteen", fifteen);
    clickListed("fifteen");
    ASSERT_EQ(control<StringGrid>(*form, "StringGrid2")->rowCount(), 16);
    EXPECT_EQ(row(15), (QStringList{"15", "15:00:00", "150"}));
    EXPECT_EQ(row(0)[0], "Ilość=15");
    EXPECT_EQ(control<UpDown>(*form, "UpDown4")->position(), 11);

    // Shorter than its count: the missing steps are empty.
    writeFile("short", "1\r\n2\r\n3\r\n4\r\nOFF\r\n5\r\n6\r\n CTRL 3\r\n00:00:00 20\r\n");
    clickListed("short");
    ASSERT_EQ(control<StringGrid>(*form, "StringGrid2")->rowCount(), 4);
    EXPECT_EQ(row(1), (QStringList{"1", "00:00:00", "20"}));
    EXPECT_EQ(row(3), (QStringList{"3", "", ""}));
}

TEST_F(RegulationWindow, FileThatCannotBeReadChangesNothing)
{
    writeFile("gone", twoStepFile);
    showSettingsPage();
    const QModelIndex index = listed("gone");
    ASSERT_TRUE(index.isValid());
    control<LabeledEdit>(*form, "LabeledEdit5")->setText("7");
    control<LineMemo>(*form, "Memo4")->setLines({"kept"});
    const QString label = control<QLabel>(*form, "Label7")->text();

    // The file goes between the press that picks it and the release that clicks it.
    FileList* list = control<FileList>(*form, "FileListBox2");
    const QPoint at = list->visualRect(index).center();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(QFile::remove(path("gone")));
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);

    EXPECT_TRUE(message().contains("gone")) << message().toStdString();
    EXPECT_FALSE(message().startsWith("Parametry"));
    EXPECT_EQ(control<LineMemo>(*form, "Memo4")->lines(), QStringList{"kept"});
    EXPECT_EQ(control<LabeledEdit>(*form, "LabeledEdit5")->text(), "7");
    EXPECT_EQ(control<QLabel>(*form, "Label7")->text(), label);
}

TEST_F(RegulationWindow, MovingThroughTheListWithTheKeyboardLoadsEachFile)
{
    writeFile("a-prog", "11" + twoStepFile.mid(2));
    writeFile("b-prog", twoStepFile);
    ASSERT_TRUE(listed("b-prog").isValid());
    clickListed("a-prog");
    ASSERT_EQ(control<QLabel>(*form, "Label7")->text(), "a-prog");
    EXPECT_EQ(control<LabeledEdit>(*form, "LabeledEdit5")->text(), "11");

    // Each arrow press onto the other file loads it, as a click would.
    FileList* list = control<FileList>(*form, "FileListBox2");
    list->setFocus();
    for (const auto& [name, firstValue] : {std::pair<QString, QString>{"b-prog", "10"}, {"a-prog", "11"}}) {
        const bool below = list->currentIndex().row() == 0;
        QTest::keyClick(list, below ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(list->fileName(), name);
        EXPECT_EQ(control<QLabel>(*form, "Label7")->text(), name);
        EXPECT_EQ(message(), "Parametry ustawione z pliku: " + name);
        EXPECT_EQ(control<LabeledEdit>(*form, "LabeledEdit5")->text(), firstValue);
    }
}

TEST_F(RegulationWindow, ClickBesideTheFilesLoadsNothing)
{
    writeFile("prog", twoStepFile);
    ASSERT_TRUE(listed("prog").isValid());
    control<LineMemo>(*form, "Memo4")->setLines({"kept"});
    showSettingsPage();
    FileList* list = control<FileList>(*form, "FileListBox2");
    const QPoint below(5, list->viewport()->height() - 3);
    ASSERT_FALSE(list->indexAt(below).isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(control<LineMemo>(*form, "Memo4")->lines(), QStringList{"kept"});
    EXPECT_EQ(control<QLabel>(*form, "Label7")->text(), "Ostanio ustawione..");
}

TEST_F(RegulationWindow, ExistingFileIsWrittenOverOnlyAfterYes)
{
    writeFile("prog", "old\r\n");
    setTwoStepProgram();
    control<MainStatusBar>(*form, "StatusBar")->setText(2, "before");

    nameAnswer = path("prog");
    overwriteAnswer = false; // No (and Cancel): nothing written, nothing said
    control<QPushButton>(*form, "Button1")->click();
    EXPECT_EQ(overwriteAsked, path("prog"));
    EXPECT_EQ(bytesOf("prog"), "old\r\n");
    EXPECT_EQ(message(), "before");
    EXPECT_EQ(control<LineMemo>(*form, "Memo4")->linesText().toLatin1(), twoStepFile);
    EXPECT_EQ(control<FileList>(*form, "FileListBox2")->directory(), dir.path());

    overwriteAnswer = true;
    control<QPushButton>(*form, "Button1")->click();
    EXPECT_EQ(bytesOf("prog"), twoStepFile);
    EXPECT_TRUE(message().startsWith("Zapamiętano w pliku: "));

    // Cancelled: nothing written or asked.
    nameAnswer = QString();
    overwriteAsked.clear();
    control<LabeledEdit>(*form, "LabeledEdit5")->setText("11");
    control<QPushButton>(*form, "Button1")->click();
    EXPECT_EQ(bytesOf("prog"), twoStepFile);
    EXPECT_TRUE(overwriteAsked.isEmpty());
}

TEST_F(RegulationWindow, SavedIntoAnotherFolderTheListFollows)
{
    QTemporaryDir other;
    setTwoStepProgram();
    nameAnswer = other.filePath("elsewhere");
    control<QPushButton>(*form, "Button1")->click();
    EXPECT_EQ(control<FileList>(*form, "FileListBox2")->directory(), QDir(other.path()).absolutePath());
    QFile f(other.filePath("elsewhere"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), twoStepFile);
}

TEST_F(RegulationWindow, SaveThatCannotCompleteKeepsTheOldFile)
{
    writeFile("prog", "old\r\n");
    setTwoStepProgram();
    const QString label = control<QLabel>(*form, "Label7")->text();
    // Nothing new can be made in the folder (the name beside the file is taken by a
    // folder too, for a test run by the superuser, whom permissions do not stop).
    ASSERT_TRUE(QDir(dir.path()).mkdir("prog.tmp"));
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));

    nameAnswer = path("prog");
    overwriteAnswer = true;
    control<QPushButton>(*form, "Button1")->click();
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    EXPECT_EQ(bytesOf("prog"), "old\r\n");
    EXPECT_EQ(message(), "Błąd zapisu pliku: " + QDir::toNativeSeparators(path("prog")));
    EXPECT_EQ(control<QLabel>(*form, "Label7")->text(), label);
}

TEST_F(RegulationWindow, RealQuestionsDoNotBlockTheWindow)
{
    form->setQuestions(nullptr); // the real dialog and box
    setTwoStepProgram();

    // The save dialog opens in the list's folder with the proposed name and returns at once.
    control<QPushButton>(*form, "Button1")->click();
    ASSERT_TRUE(control<QFileDialog>(*form, "SaveDialog1")->isVisible());
    EXPECT_EQ(QDir(control<QFileDialog>(*form, "SaveDialog1")->directory()).absolutePath(), QDir(dir.path()).absolutePath());
    control<QFileDialog>(*form, "SaveDialog1")->selectFile(path("viaDialog"));
    static_cast<QDialog*>(control<QFileDialog>(*form, "SaveDialog1"))->accept(); // as its Save button does
    EXPECT_EQ(bytesOf("viaDialog"), twoStepFile);

    // The same name again: the box asks; No writes nothing.
    control<LabeledEdit>(*form, "LabeledEdit5")->setText("12");
    control<QPushButton>(*form, "Button1")->click();
    ASSERT_TRUE(control<QFileDialog>(*form, "SaveDialog1")->isVisible());
    control<QFileDialog>(*form, "SaveDialog1")->selectFile(path("viaDialog"));
    static_cast<QDialog*>(control<QFileDialog>(*form, "SaveDialog1"))->accept(); // as its Save button does
    auto* box = form->findChild<QMessageBox*>("overwriteBox");
    ASSERT_TRUE(box && box->isVisible());
    EXPECT_EQ(box->windowTitle(), "Uwaga!");
    EXPECT_EQ(box->text(), "Plik istnieje czy nadpisać?");
    EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box->button(QMessageBox::No)->click();
    EXPECT_EQ(bytesOf("viaDialog"), twoStepFile);

    // Cancelling the dialog writes nothing.
    control<QPushButton>(*form, "Button1")->click();
    ASSERT_TRUE(control<QFileDialog>(*form, "SaveDialog1")->isVisible());
    control<QFileDialog>(*form, "SaveDialog1")->reject();
    EXPECT_EQ(bytesOf("viaDialog"), twoStepFile);
}

// --- Against the simulated unit ---------------------------------------------------------

#ifdef KX350_SIM

namespace {

// A command as the simulator's log quotes it.
QString logged(const QByteArray& command)
{
    QString out = "\"";
    for (char c : command) {
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: out += QLatin1Char(c);
        }
    }
    return out + "\"";
}

class RegulationExchange : public RegulationWindow {
protected:
    void SetUp() override
    {
        RegulationWindow::SetUp();
        sim = std::make_unique<simtest::SimProcess>(std::vector<std::string>{"--modules", "0", "--no-noise"});
        ASSERT_TRUE(sim->started()) << "kx350-sim did not start";
        control<QComboBox>(*form, "ComboBox1")->setEditText(QString::fromStdString(sim->link()));
    }
    void TearDown() override
    {
        RegulationWindow::TearDown();
        sim.reset();
    }
    bool settled() { return QTest::qWaitFor([this] { return !form->link().busy(); }, 20000); }
    // The unit has received this command, whole (the log is written as it is applied).
    bool received(const QByteArray& command)
    {
        return QTest::qWaitFor([&] { return QString::fromStdString(sim->logText()).contains(logged(command)); }, 5000);
    }

    // These bytes reached the unit one command after another. Commands sent back to back
    // may be split otherwise in the simulator's log: on a loaded machine the blank behind
    // one command's "&" can come late enough to be logged as the start of the next.
    bool receivedInSequence(const QByteArray& bytes)
    {
        const QString want = logged(bytes).mid(1).chopped(1);
        static const QRegularExpression quoted(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\"\\s*$"));
        return QTest::qWaitFor([&] {
            QString joined;
            for (const QString& line : QString::fromStdString(sim->logText()).split(QLatin1Char('\n')))
                if (const QRegularExpressionMatch m = quoted.match(line); m.hasMatch())
                    joined += m.captured(1);
            return joined.contains(want);
        }, 5000);
    }

    std::unique_ptr<simtest::SimProcess> sim;
};

} // namespace

TEST_F(RegulationExchange, SendButtonsComposeTheBlockAndTheUnitGetsItWhole)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QAbstractButton* button;
        QByteArray command;
    };
    const Case cases[] = {
        {"parameters and set point",
         [this] {
             setTwoStepProgram();
             control<QLineEdit>(*form, "Edit3")->setText("22");
             control<QRadioButton>(*form, "RadioButton1")->setChecked(true);
         },
         control<QPushButton>(*form, "Button12"), "S_P 10\r\nS_I 0.01\r\nS_D 0.0\r\nS_d 20\r\nS_u 1000\r\nS_X 22\r\n&\r\n"},
        {"parameters, every edit empty",
         [this] {
             for (QLineEdit* e : {control<LabeledEdit>(*form, "LabeledEdit5"), control<LabeledEdit>(*form, "LabeledEdit6"), control<LabeledEdit>(*form, "LabeledEdit7"), control<LabeledEdit>(*form, "LabeledEdit9"),
                                  control<LabeledEdit>(*form, "LabeledEdit8")})
                 e->clear();
         },
         control<QPushButton>(*form, "Button13"), "S_P \r\nS_I \r\nS_D \r\nS_d \r\nS_u \r\n&\r\n"},
        {"program without steps", [this] { control<QRadioButton>(*form, "RadioButton2")->setChecked(true); setSteps({}); }, control<QPushButton>(*form, "Button14"),
         "CTRL 0\r\n&\r\n"},
        {"two steps", [this] { setTwoStepProgram(); }, control<QPushButton>(*form, "Button14"),
         "CTRL 2\r\n00:00:00 20\r\n00:30:00 300\r\n&\r\n"},
    };
    for (const Case& c : cases) {
        c.arrange();
        control<QCheckBox>(*form, "CheckBox2")->setChecked(false);
        control<LineMemo>(*form, "Memo4")->setLines({"old"});
        c.button->click();
        // The log shows the block when its exchange starts, as the record of what is sent.
        EXPECT_TRUE(QTest::qWaitFor([&] { return control<LineMemo>(*form, "Memo4")->linesText().toLatin1() == c.command; }, 5000))
            << c.what;
        ASSERT_TRUE(settled());
        EXPECT_TRUE(received(c.command)) << c.what << "\n" << sim->logText();
        EXPECT_EQ(control<LineMemo>(*form, "Memo4")->linesText().toLatin1(), c.command) << c.what;
    }
}

TEST_F(RegulationExchange, SingleCommandsFollowTheLogSwitch)
{
    control<QLineEdit>(*form, "Edit3")->setText("350");
    control<LineMemo>(*form, "Memo4")->setLines({"old"});

    // Switch off: the set point and STOP leave the log alone; storing clears it.
    control<QCheckBox>(*form, "CheckBox2")->setChecked(false);
    control<QToolButton>(*form, "ToolButton8")->click();
    control<QToolButton>(*form, "ToolButton24")->click();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(receivedInSequence(" S_X 350 & S_X 20.0 &")) << sim->logText();
    EXPECT_EQ(control<LineMemo>(*form, "Memo4")->lines(), QStringList{"old"});
    control<QPushButton>(*form, "Button15")->click();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(received("SAVEP &"));
    EXPECT_EQ(control<LineMemo>(*form, "Memo4")->lineCount(), 0);

    // Switch on: each is added to the log.
    control<QCheckBox>(*form, "CheckBox2")->setChecked(true);
    control<LineMemo>(*form, "Memo4")->setLines({"old"});
    control<QToolButton>(*form, "ToolButton8")->click();
    control<QToolButton>(*form, "ToolButton24")->click();
    control<QPushButton>(*form, "Button15")->click();
    ASSERT_TRUE(settled());
    EXPECT_EQ(control<LineMemo>(*form, "Memo4")->lines(), (QStringList{"old", " S_X 350 & ", "S_X 20.0 &", "SAVEP &"}));
}

// What each sending control does to the log, with the echo switch on and off: the
// console and storing echo or clear; the set point and STOP only echo; a block replaces
// the log; the program query clears it; the clock leaves it alone.
TEST_F(RegulationExchange, EachSendFollowsItsOwnLogRule)
{
    setTwoStepProgram();
    const QStringList block = {"S_P 10", "S_I 0.01", "S_D 0.0", "S_d 20", "S_u 1000", "&"};
    struct Case {
        const char* control;
        bool echo;
        QStringList expected; // the log once the unit has answered
    };
    const Case cases[] = {
        {"Button15", true, {"old", "SAVEP &"}},
        {"Button15", false, {}},
        {"ToolButton24", true, {"old", "S_X 20.0 &"}},
        {"ToolButton24", false, {"old"}},
        {"Button13", true, block},
        {"Button13", false, block},
        {"Button17", true, {"old"}},
        {"Button17", false, {"old"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.control) + (c.echo ? " echo" : " no echo"));
        control<QCheckBox>(*form, "CheckBox2")->setChecked(c.echo);
        control<LineMemo>(*form, "Memo4")->setLines({"old"});
        control<QAbstractButton>(*form, c.control)->click();
        ASSERT_TRUE(settled());
        EXPECT_EQ(control<LineMemo>(*form, "Memo4")->lines(), c.expected)
            << control<LineMemo>(*form, "Memo4")->lines().join('|').toStdString();
    }
    // The console's query, switch off: the log holds its reply alone.
    control<QCheckBox>(*form, "CheckBox2")->setChecked(false);
    control<LineMemo>(*form, "Memo4")->setLines({"old"});
    control<QPushButton>(*form, "Button10")->click();
    ASSERT_TRUE(settled());
    const QStringList reply = control<LineMemo>(*form, "Memo4")->lines();
    EXPECT_FALSE(reply.isEmpty());
    EXPECT_FALSE(reply.contains("old"));
    EXPECT_FALSE(reply.contains("?B_U &"));
}

TEST_F(RegulationExchange, EchoAndClearingHappenWhenTheirExchangeStarts)
{
    control<QCheckBox>(*form, "CheckBox2")->setChecked(true);
    // A query's reply lines come before the echo of the command asked after it.
    control<QPushButton>(*form, "Button10")->click();
    control<QToolButton>(*form, "ToolButton24")->click();
    ASSERT_TRUE(settled());
    QStringList lines = control<LineMemo>(*form, "Memo4")->lines();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.first(), "?B_U &");
    EXPECT_EQ(lines.last(), "S_X 20.0 &");

    // The program query clears the log when it starts, after the earlier reply.
    control<QPushButton>(*form, "Button10")->click();
    control<QPushButton>(*form, "Button16")->click();
    ASSERT_TRUE(settled());
    lines = control<LineMemo>(*form, "Memo4")->lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().startsWith("CTRL ")) << lines.join('|').toStdString();
    EXPECT_FALSE(lines.contains("?B_U &"));
}

TEST_F(RegulationExchange, ClearingAskedBeforeABlockCannotWipeIt)
{
    // Storing the parameters clears the log when its exchange starts; the block asked after
    // it waits for that exchange, and the log must still show it whole afterwards.
    setTwoStepProgram();
    control<QCheckBox>(*form, "CheckBox2")->setChecked(false);
    control<LineMemo>(*form, "Memo4")->setLines({"old"});
    control<QPushButton>(*form, "Button15")->click();
    control<QPushButton>(*form, "Button13")->click();
    ASSERT_TRUE(settled());
    const QByteArray block = "S_P 10\r\nS_I 0.01\r\nS_D 0.0\r\nS_d 20\r\nS_u 1000\r\n&\r\n";
    EXPECT_TRUE(received("SAVEP &")) << sim->logText();
    EXPECT_TRUE(received(block)) << sim->logText();
    EXPECT_EQ(control<LineMemo>(*form, "Memo4")->linesText().toLatin1(), block) << control<LineMemo>(*form, "Memo4")->lines().join('|').toStdString();

    // The same with the program started after the clearing.
    control<QPushButton>(*form, "Button15")->click();
    control<QToolButton>(*form, "ToolButton7")->click();
    ASSERT_TRUE(settled());
    const QByteArray program = "S_P 10\r\nS_I 0.01\r\nS_D 0.0\r\nS_d 20\r\nS_u 1000\r\n"
                               "CTRL 2\r\n00:00:00 20\r\n00:30:00 300\r\n&\r\n";
    EXPECT_TRUE(received("TIME 00:00:00 " + program)) << sim->logText();
    EXPECT_EQ(control<LineMemo>(*form, "Memo4")->linesText().toLatin1(), program) << control<LineMemo>(*form, "Memo4")->lines().join('|').toStdString();
}

TEST_F(RegulationExchange, ProgramSentAndReadBack)
{
    setTwoStepProgram();
    control<QToolButton>(*form, "ToolButton7")->click();
    const QByteArray block = "S_P 10\r\nS_I 0.01\r\nS_D 0.0\r\nS_d 20\r\nS_u 1000\r\n"
                             "CTRL 2\r\n00:00:00 20\r\n00:30:00 300\r\n&\r\n";
    EXPECT_TRUE(QTest::qWaitFor([&] { return control<LineMemo>(*form, "Memo4")->linesText().toLatin1() == block; }, 5000))
        << control<LineMemo>(*form, "Memo4")->lines().join('|').toStdString();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(received("TIME 00:00:00 " + block)) << sim->logText();

    // "SPRAWDŹ  PROGRAM.": the unit's program in the log, on the service page shown.
    EXPECT_EQ(control<QPushButton>(*form, "Button16")->text(), "SPRAWDŹ  PROGRAM.");
    control<LineMemo>(*form, "Memo4")->setLines({"old"});
    control<QPushButton>(*form, "Button16")->click();
    const int service = control<QTabWidget>(*form, "PageControl1")->indexOf(control<QWidget>(*form, "TabSheet3"));
    EXPECT_TRUE(control<QTabWidget>(*form, "PageControl1")->isTabVisible(service));
    EXPECT_EQ(control<QTabWidget>(*form, "PageControl1")->currentIndex(), service);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(received("?CTRL &"));
    // The unit's lines, then the empty line that closes its reply.
    EXPECT_EQ(control<LineMemo>(*form, "Memo4")->lines(), (QStringList{"CTRL 2", "00:00:00 20", "00:30:00 300", ""}));

    // With the set point chosen, the block carries it instead of the program.
    control<QRadioButton>(*form, "RadioButton1")->setChecked(true);
    control<QLineEdit>(*form, "Edit3")->setText("25");
    control<QToolButton>(*form, "ToolButton7")->click();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(received("TIME 00:00:00 S_P 10\r\nS_I 0.01\r\nS_D 0.0\r\nS_d 20\r\nS_u 1000\r\nS_X 25\r\n&\r\n"));
}

TEST_F(RegulationExchange, ClockButtonSetsTheUnitsClock)
{
    control<QLineEdit>(*form, "Edit9")->setText("01:30:00");
    control<QPushButton>(*form, "Button17")->click();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(received("TIME  01:30:00 &")) << sim->logText();
    // The unit's own clock now runs from there.
    const std::string reply = simtest::poll(sim->link());
    EXPECT_EQ(reply.rfind(" 01:30:0", 0), 0u) << reply;
}

#endif
