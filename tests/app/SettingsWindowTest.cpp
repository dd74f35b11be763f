// Start-up and shutdown of the main window: the settings files read into the controls
// and written back, the defaults, the regulation file through the service log, the
// editor's content, a shutdown that cannot write, the window's place.
#include "StationStart.h"

#include "app/LineMemo.h"
#include "app/DirectoryTree.h"
#include "app/FileList.h"
#include "app/IntervalTimer.h"
#include "app/LabeledEdit.h"
#include "app/MainStatusBar.h"
#include "app/PressButton.h"
#include "app/StringGrid.h"
#include "app/UpDown.h"
#include "controller/ControllerLink.h"
#include "controller/ProgramText.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

#include "support/QtTestApp.h"
#include "support/ScriptedQuestions.h"
#include "support/Controls.h"

namespace {

// The registration runs while namespace-scope objects are initialised, before the runner starts,
// since googletest sets its environments up ahead of the first test. Googletest takes ownership of
// the object and deletes it. The pointer is not read again; it only gives the call a place to run,
// hence maybe_unused.
[[maybe_unused]] auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<QApplication>);

// The names as QString, ready to be joined to a path or a message. The texts expected further down
// spell some of them out (kelvprogconfig.txt, KELVCTRLconfig.txt, kelveditline.txt), so changing a
// constant means changing those texts too.
const QString programFile = QString::fromLatin1(settings::programFileName);
const QString regulationFile = QString::fromLatin1(settings::regulationFileName);
const QString editorFile = QString::fromLatin1(settings::editorFileName);

// Each test gets its own station directory and holds one window at a time. The usual round is to
// put files into the station, open(), look at or change the controls, closeWindow(), then read the
// files back or open() again to see what the next start makes of them.
class SettingsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes googletest skip the test body, but TearDown still runs.
        ASSERT_TRUE(station.valid());
        startedIn = QDir::currentPath();
    }
    void TearDown() override
    {
        // The window goes first, so the comparison below also covers whatever its destruction
        // does.
        form.reset();
        // Start-up and shutdown never move the process's current directory.
        EXPECT_EQ(QDir::currentPath(), startedIn);
    }

    // A window started in the station's directory, quiet: its timers are off, so the
    // sensor connection a start may begin never runs. What start-up set is checked
    // before that.
    void open()
    {
        // The new window is built before the assignment destroys an old one. A test that opens
        // twice therefore closes or resets the first window beforehand, or two would share the
        // station's files for a moment.
        form = station.open();
        // The state has to be copied before the next line switches the timer off; afterwards a
        // test could no longer tell whether start-up had turned it on.
        timer3AtStart = control<IntervalTimer>(*form, "Timer3")->isEnabled();
        control<IntervalTimer>(*form, "Timer3")->setEnabled(false);
        // Messages of the window land here instead of in a box on the screen. A message under
        // another name than saveFailureBox fails the test, and its text is collected all the same.
        // The handler is set again for each window that is opened.
        scriptQuestions(*form)->onTell = [this](const Question& q) {
            EXPECT_EQ(q.name, QStringLiteral("saveFailureBox"));
            failures << q.text;
        };
    }
    // Closing is the step that saves the settings. It leaves the object alive, which is why a test
    // that wants to look at the controls after the shutdown calls form->close() itself and not
    // this method.
    void closeWindow()
    {
        form->close();
        form.reset();
    }
    // Latin-1 maps each byte to the character of the same number, so the raw bytes of the file can
    // be compared without decoding them. Line n of the file is entry n-1, and the line break at
    // the end yields one more, empty entry: 24 lines give 25 entries.
    QStringList fileLines(const QString& name) const
    {
        return QString::fromLatin1(station.readBytes(name)).split(QStringLiteral("\r\n"));
    }

    // Declared before the window, so that it is destroyed after it: members go in reverse order.
    StationStart station;
    QString startedIn;
    std::unique_ptr<TForm1> form;
    bool timer3AtStart = false;
    // One entry for each box shown, not for each file that failed. It is not emptied between two
    // windows of the same test.
    QStringList failures;
};

// With no file at all the program uses a set of defaults that differs from the design values of
// the controls. The interval here is one minute and CheckBox6 is on, while an empty settings file
// leaves one second and the box off.
TEST_F(SettingsWindow, StartWithoutSettingsFilesTakesTheDefaults)
{
    open();
    EXPECT_EQ(form->station().startDirectory, text::fromQt(station.path));
    EXPECT_EQ(control<QComboBox>(*form, "ComboBox1")->currentText(), QStringLiteral("com1"));
    EXPECT_EQ(form->link().portName(), "com1");
    EXPECT_EQ(control<QLabel>(*form, "Label3")->text(), station.path + QStringLiteral("/pomiary/"));
    EXPECT_EQ(control<LabeledEdit>(*form, "LabeledEdit1")->text(), QStringLiteral("1224"));
    EXPECT_EQ(control<QLineEdit>(*form, "Edit2")->text(), QStringLiteral("pomiary.dan"));
    EXPECT_EQ(form->station().fileName, "pomiary.dan");
    EXPECT_EQ(control<LabeledEdit>(*form, "LabeledEdit3")->text(), QString::fromLatin1(loopbackSensorAddress));
    EXPECT_EQ(control<LabeledEdit>(*form, "LabeledEdit4")->text(), QStringLiteral("id=\"Data_Abstand_1\""));
    EXPECT_EQ(control<QLineEdit>(*form, "Edit6")->text(), QStringLiteral(">"));
    EXPECT_EQ(control<LabeledEdit>(*form, "LabeledEdit11")->text(), QStringLiteral("3"));
    EXPECT_EQ(control<LabeledEdit>(*form, "LabeledEdit10")->text(), QStringLiteral("<font"));
    EXPECT_EQ(control<QTimeEdit>(*form, "DateTimePicker1")->time(), QTime(0, 1, 0));
    EXPECT_FALSE(control<QCheckBox>(*form, "CheckBox4")->isChecked());
    EXPECT_FALSE(control<QCheckBox>(*form, "CheckBox5")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(*form, "CheckBox6")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(*form, "CheckBox3")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(*form, "CheckBox7")->isChecked());
    EXPECT_EQ(control<QLineEdit>(*form, "Edit3")->text(), QStringLiteral("20"));
    EXPECT_EQ(control<QComboBox>(*form, "ComboBox4")->currentIndex(), 1);
    // The button needs CheckBox6 on and CheckBox7 off. Here CheckBox7 holds it back; with the
    // settings file of the next test it is the missing sensor; in the test of the defaults button
    // both conditions are met at first and it is enabled.
    EXPECT_FALSE(control<PressButton>(*form, "ToolButton21")->isEnabled());
    EXPECT_TRUE(control<QCheckBox>(*form, "CheckBox1")->isChecked());
    // Without a settings file the title has no leading blanks. Once a file has been read, the user
    // name and four blanks come before it, even when the name is empty.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("KELVARIO  2015"));
    // The second message replaces the first.
    EXPECT_EQ(control<MainStatusBar>(*form, "StatusBar")->text(2), QStringLiteral("Nie znaleiono pliku: KELVCTRLconfig.txt"));

    // The rest of start-up, whatever the files.
    EXPECT_TRUE(timer3AtStart) << "the sensor is switched on: its connection starts";
    EXPECT_FALSE(control<IntervalTimer>(*form, "Timer1")->isEnabled());
    const QStringList captions = {"Czas", "T1", "T2ster", "T3", "T4", "Odległość"};
    // The bound matches the six captions above, so a row added to the grid needs a caption there
    // and a new bound here.
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(control<StringGrid>(*form, "StringGrid1")->cell(0, row), captions[row]);
    // Filling the controls at start-up must not count as a change made by the operator. The same
    // is checked below after a start that reads a file.
    EXPECT_FALSE(form->station().fileSettingsTouched);
    EXPECT_EQ(control<QTabWidget>(*form, "PageControl1")->currentIndex(), TForm1::measurementPageIndex);
    EXPECT_FALSE(control<QTabWidget>(*form, "PageControl1")->isTabVisible(TForm1::servicePageIndex));
    EXPECT_FALSE(control<QTabWidget>(*form, "PageControl1")->isTabVisible(TForm1::browserPageIndex));
    // The viewer button follows whether the viewer is there; the file panel's tests put
    // one beside the test programs for a moment, so that is checked there, not here.
}

TEST_F(SettingsWindow, SettingsFileFillsTheControls)
{
    // The directory must exist, because the tree follows the stored path only when it is there; a
    // path that is missing leaves the tree where it was.
    const QString measurementDir = station.file(QStringLiteral("dane"));
    ASSERT_TRUE(QDir().mkpath(measurementDir));
    ASSERT_TRUE(QDir().mkpath(station.file(QStringLiteral("ctrl"))));
    // The position in the list is the meaning: entry 0 is the port, 1 the measurement directory, 4
    // the interval, 12 the set point, 20 to 22 the left edge, top and height. For the check boxes
    // an empty line means off and any text means on. The "abc" in place of the set point is there
    // on purpose, as a value that is no number.
    const std::vector<std::string> lines = {
        "/dev/ttyUSB1", text::fromQt(measurementDir), "5000", "seria.dan", "00:00:30", "false", "5", "250", "",
        "Kowalski", "", "", "abc", "true", "2", "http://127.0.0.1:9/meas.html?idx=1", "id=\"x\"", "<", "2", "<b",
        "40", "30", "700", "true"};
    ASSERT_TRUE(station.writeLines(programFile, lines));
    open();
    EXPECT_EQ(control<QComboBox>(*form, "ComboBox1")->currentText(), QStringLiteral("/dev/ttyUSB1"));
    EXPECT_EQ(form->link().portName(), "/dev/ttyUSB1");
    EXPECT_EQ(control<QLabel>(*form, "Label3")->text(), measurementDir);
    EXPECT_EQ(control<DirectoryTree>(*form, "DirectoryListBox1")->directory(), measurementDir);
    // The file says 5000, yet the edit shows 1224: the third line is not taken over at start.
    // Closing does write that line, from what the edit holds at the time.
    EXPECT_EQ(control<LabeledEdit>(*form, "LabeledEdit1")->text(), QStringLiteral("1224"));
    EXPECT_EQ(control<QLineEdit>(*form, "Edit2")->text(), QStringLiteral("seria.dan"));
    EXPECT_EQ(form->station().fileName, "seria.dan");
    EXPECT_EQ(control<QTimeEdit>(*form, "DateTimePicker1")->time(), QTime(0, 0, 30));
    EXPECT_TRUE(control<QCheckBox>(*form, "CheckBox4")->isChecked()) << "\"false\" is text, and text means on";
    EXPECT_EQ(control<QLineEdit>(*form, "Edit1")->text(), QStringLiteral("5"));
    EXPECT_EQ(control<QLineEdit>(*form, "Edit5")->text(), QStringLiteral("250"));
    EXPECT_FALSE(control<QCheckBox>(*form, "CheckBox5")->isChecked());
    EXPECT_EQ(control<LabeledEdit>(*form, "LabeledEdit2")->text(), QStringLiteral("Kowalski"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Kowalski    KELVARIO  2015"));
    EXPECT_FALSE(control<QCheckBox>(*form, "CheckBox6")->isChecked());
    EXPECT_FALSE(timer3AtStart);
    EXPECT_FALSE(control<QCheckBox>(*form, "CheckBox7")->isChecked());
    EXPECT_FALSE(control<PressButton>(*form, "ToolButton21")->isEnabled()) << "no sensor, nothing to zero";
    // "abc" is not a number, so the edit and its spinner stay at 20. There is no regulation file
    // here that could supply another set point.
    EXPECT_EQ(control<QLineEdit>(*form, "Edit3")->text(), QStringLiteral("20"));
    EXPECT_EQ(control<UpDown>(*form, "UpDown3")->position(), 20);
    EXPECT_TRUE(control<QCheckBox>(*form, "CheckBox3")->isChecked());
    EXPECT_EQ(control<QComboBox>(*form, "ComboBox4")->currentIndex(), 2);
    EXPECT_EQ(control<LabeledEdit>(*form, "LabeledEdit3")->text(), QStringLiteral("http://127.0.0.1:9/meas.html?idx=1"));
    EXPECT_EQ(control<LabeledEdit>(*form, "LabeledEdit4")->text(), QStringLiteral("id=\"x\""));
    EXPECT_EQ(control<QLineEdit>(*form, "Edit6")->text(), QStringLiteral("<"));
    EXPECT_EQ(control<LabeledEdit>(*form, "LabeledEdit11")->text(), QStringLiteral("2"));
    EXPECT_EQ(control<LabeledEdit>(*form, "LabeledEdit10")->text(), QStringLiteral("<b"));
    EXPECT_EQ(form->pos(), QPoint(40, 30));
    EXPECT_EQ(form->frameGeometry().height(), 700);
    EXPECT_EQ(form->width(), TForm1::designWidth) << "the width is not stored";
    EXPECT_TRUE(control<QCheckBox>(*form, "CheckBox8")->isChecked());
    EXPECT_FALSE(form->station().fileSettingsTouched);
    EXPECT_EQ(control<FileList>(*form, "FileListBox2")->directory(), station.file(QStringLiteral("ctrl")));
    EXPECT_EQ(control<MainStatusBar>(*form, "StatusBar")->text(2), QStringLiteral("Nie znaleiono pliku: KELVCTRLconfig.txt"));
    // Shown, with the frame the window system gives it, the window is as high as stored.
    form->show();
    // The frame is known only once the window system has put the window up, so the test waits for
    // that before it measures the outer height.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // The height with the frame may settle a little after the window appears. It is therefore
    // polled for up to 2000 ms, and the failure text gives both heights, whose difference is the
    // frame.
    EXPECT_TRUE(QTest::qWaitFor([this] { return form->frameGeometry().height() == 700; }, 2000))
        << form->frameGeometry().height() << " outside, " << form->height() << " inside";
}

// A file that is there but ends early is not treated like a missing one. The controls whose lines
// are absent keep their design values and do not get the defaults: CheckBox6 stays off and
// ComboBox4 has no selection, where a missing file gives on and index 1.
TEST_F(SettingsWindow, ShortOrOddSettingsFilesLeaveTheRestAsDesigned)
{
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        QString caption;
    };
    // Ten lines reach as far as the user name. The directory in the second line must not exist on
    // the machine, since the checks below count on the tree staying put.
    const Case cases[] = {
        {"ten lines, empty user name", {"com2", "/nie/ma/takiego", "", "a.dan", "", "", "", "", "", ""},
         QStringLiteral("    KELVARIO  2015")},
        {"empty file", {}, QStringLiteral("    KELVARIO  2015")},
    };
    // An ASSERT that fails ends the whole test and not just the round, and the trace tells which
    // case it was.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(station.writeLines(programFile, c.lines));
        open();
        EXPECT_EQ(form->windowTitle(), c.caption);
        EXPECT_EQ(control<LabeledEdit>(*form, "LabeledEdit1")->text(), QStringLiteral("1224"));
        // Lines 11 to 24 are missing: those controls keep their design values.
        EXPECT_FALSE(control<QCheckBox>(*form, "CheckBox6")->isChecked());
        EXPECT_FALSE(timer3AtStart);
        EXPECT_FALSE(control<QCheckBox>(*form, "CheckBox7")->isChecked());
        EXPECT_FALSE(control<QCheckBox>(*form, "CheckBox3")->isChecked());
        EXPECT_EQ(control<QLineEdit>(*form, "Edit3")->text(), QStringLiteral("20"));
        // QComboBox gives -1 when no entry is selected.
        EXPECT_EQ(control<QComboBox>(*form, "ComboBox4")->currentIndex(), -1);
        EXPECT_EQ(control<LabeledEdit>(*form, "LabeledEdit10")->text(), QStringLiteral("<font"));
        EXPECT_EQ(form->size(), QSize(TForm1::designWidth, TForm1::designHeight));
        EXPECT_EQ(form->pos(), QPoint(0, 0));
        // The tree keeps its place when the directory is not there.
        if (!c.lines.empty()) {
            EXPECT_EQ(control<QLabel>(*form, "Label3")->text(), QStringLiteral("/nie/ma/takiego"));
            // The label shows the stored path even though it does not exist, while the tree stays
            // on the station's directory.
            EXPECT_EQ(control<DirectoryTree>(*form, "DirectoryListBox1")->directory(), station.path);
            EXPECT_EQ(control<QLineEdit>(*form, "Edit2")->text(), QStringLiteral("a.dan"));
            EXPECT_EQ(control<QTimeEdit>(*form, "DateTimePicker1")->time(), QTime(0, 0, 1)) << "an empty line is not a time: the design value stays";
        }
        // The window must be gone before the next round writes its file and opens another.
        form.reset();
    }
}

// Start-up accepts a stored position only if it brings the window onto a screen; otherwise the
// window goes to the top left corner of the primary screen's usable area.
TEST_F(SettingsWindow, WindowOffEveryScreenComesBackOnThePrimaryScreen)
{
    // Positions are counted from the available area, so the cases hold whatever the size of the
    // screen or the place of a task bar. If the area starts at 0,0 and is 1920 wide, right() is
    // 1919, the second case stores a left edge of 6919, and the window is expected at 0,0.
    const QRect primary = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        int left, top;
        QPoint expected;
    };
    const Case cases[] = {
        {primary.left() + 20, primary.top() + 10, primary.topLeft() + QPoint(20, 10)},
        {primary.right() + 5000, primary.top() + 10, primary.topLeft()},
        {primary.left() + 20, primary.top() - 3000, primary.topLeft()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(c.left).arg(c.top).toStdString());
        // Every round starts from the same quiet settings and changes the position alone, so a
        // wrong place can only come from these two numbers.
        settings::ProgramSettings s = StationStart::quiet(station.path);
        s.left = c.left;
        s.top = c.top;
        ASSERT_TRUE(station.writeSettings(s));
        open();
        EXPECT_EQ(form->pos(), c.expected);
        form.reset();
    }
}

TEST_F(SettingsWindow, DefaultsButtonKeepsUserLimitsAndWindow)
{
    // The values are chosen to differ from the defaults, so that for each control it shows whether
    // the button reset it or left it alone.
    settings::ProgramSettings s = StationStart::quiet(station.path);
    s.portName = "com7";
    s.userName = "Nowak";
    s.everyNth = 4;
    s.editorLineLimit = 33;
    s.appendSetPoint = true;
    s.readDistance = true;
    s.blockZeroing = false;
    s.left = 15;
    s.top = 25;
    s.height = 600;
    ASSERT_TRUE(station.writeSettings(s));
    open();
    // The button has to be enabled now, or finding it disabled after the click would prove
    // nothing.
    ASSERT_TRUE(control<PressButton>(*form, "ToolButton21")->isEnabled());
    // The controls take the settings quietly; the handlers that follow them run after.
    EXPECT_EQ(form->link().portName(), "com7");
    // This box has no line in the settings file and is on after a start. Switched off here, it
    // shows whether the defaults button touches it.
    control<QCheckBox>(*form, "CheckBox1")->setChecked(false);
    // A mark in the panel: if the click wrote any message, even an empty one, the mark would be
    // gone.
    control<MainStatusBar>(*form, "StatusBar")->setText(2, QStringLiteral("-"));
    // The file's bytes are kept to show that the button changes the controls only, and that the
    // file waits for the closing of the window.
    const QByteArray before = station.readBytes(programFile);

    control<QPushButton>(*form, "Button7")->click();
    EXPECT_EQ(control<QComboBox>(*form, "ComboBox1")->currentText(), QStringLiteral("com1"));
    EXPECT_EQ(form->link().portName(), "com1") << "the port box's handler ran";
    EXPECT_EQ(control<QLineEdit>(*form, "Edit2")->text(), QStringLiteral("pomiary.dan"));
    EXPECT_TRUE(control<QCheckBox>(*form, "CheckBox7")->isChecked());
    EXPECT_FALSE(control<PressButton>(*form, "ToolButton21")->isEnabled());
    EXPECT_EQ(control<QComboBox>(*form, "ComboBox4")->currentIndex(), 1);
    // Left alone.
    EXPECT_EQ(control<LabeledEdit>(*form, "LabeledEdit2")->text(), QStringLiteral("Nowak"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Nowak    KELVARIO  2015"));
    EXPECT_EQ(control<QLineEdit>(*form, "Edit1")->text(), QStringLiteral("4"));
    EXPECT_EQ(control<QLineEdit>(*form, "Edit5")->text(), QStringLiteral("33"));
    EXPECT_TRUE(control<QCheckBox>(*form, "CheckBox8")->isChecked());
    EXPECT_FALSE(control<QCheckBox>(*form, "CheckBox1")->isChecked());
    EXPECT_EQ(form->pos(), QPoint(15, 25));
    EXPECT_EQ(form->frameGeometry().height(), 600);
    // No message, no file.
    EXPECT_EQ(control<MainStatusBar>(*form, "StatusBar")->text(2), QStringLiteral("-"));
    EXPECT_EQ(station.readBytes(programFile), before);
}

TEST_F(SettingsWindow, ClosingWritesTheSettingsThatTheNextStartReads)
{
    ASSERT_TRUE(station.writeSettings(StationStart::quiet(station.path)));
    open();
    control<QComboBox>(*form, "ComboBox1")->setEditText(QStringLiteral("com4"));
    control<QLineEdit>(*form, "Edit2")->setText(QStringLiteral("próba.dan"));
    control<QTimeEdit>(*form, "DateTimePicker1")->setTime(QTime(0, 2, 5));
    // The spinners are moved, not their edits; the next start must show the same numbers in Edit1
    // and Edit5.
    control<UpDown>(*form, "UpDown1")->setPosition(3);
    control<UpDown>(*form, "UpDown2")->setPosition(120);
    control<LabeledEdit>(*form, "LabeledEdit2")->setText(QStringLiteral("Łucja"));
    control<QCheckBox>(*form, "CheckBox7")->setChecked(true);
    control<UpDown>(*form, "UpDown3")->setPosition(450);
    control<QCheckBox>(*form, "CheckBox3")->setChecked(true);
    control<QComboBox>(*form, "ComboBox4")->setCurrentIndex(6);
    control<LabeledEdit>(*form, "LabeledEdit10")->setText(QStringLiteral("<font color"));
    control<QCheckBox>(*form, "CheckBox8")->setChecked(true);
    form->move(60, 70);
    // This value belongs to the regulation file and not to the 24 lines of the program settings.
    // It comes back after the second start by way of that other file.
    control<LabeledEdit>(*form, "LabeledEdit5")->setText(QStringLiteral("3.5"));
    // Start-up puts the regulation file's lines into this memo. Other text placed here shows that
    // closing does not simply save what the memo displays.
    control<LineMemo>(*form, "Memo4")->setLines({QStringLiteral("inna treść dziennika")});
    closeWindow();
    EXPECT_TRUE(failures.isEmpty()) << failures.join('|').toStdString();

    const QByteArray written = station.readBytes(programFile);
    EXPECT_TRUE(written.endsWith("\r\n"));
    // One line break for each of the 24 lines. Together with the check above, this rules out a
    // last line without its ending.
    EXPECT_EQ(written.count("\r\n"), 24);
    const QStringList lines = fileLines(programFile);
    EXPECT_EQ(lines.value(1), station.path) << "the measurement directory";
    EXPECT_EQ(lines.value(3), QStringLiteral("pr") + QChar(0xF3) + QStringLiteral("ba.dan")) << "Windows-1250";
    EXPECT_EQ(lines.value(4), QStringLiteral("00:02:05"));
    EXPECT_EQ(lines.value(11), QStringLiteral("true"));
    // Off is written as an empty line, not as "false", since on reading any text would count as
    // on.
    EXPECT_EQ(lines.value(10), QString());
    // The regulation file holds the regulation page, not what the log showed.
    EXPECT_FALSE(station.readBytes(regulationFile).isEmpty());
    EXPECT_FALSE(station.readBytes(regulationFile).contains("dziennika"));
    EXPECT_FALSE(QFile::exists(station.file(editorFile))) << "the editor is kept only when asked";

    open();
    EXPECT_EQ(control<QComboBox>(*form, "ComboBox1")->currentText(), QStringLiteral("com4"));
    EXPECT_EQ(control<QLineEdit>(*form, "Edit2")->text(), QStringLiteral("próba.dan"));
    EXPECT_EQ(control<QTimeEdit>(*form, "DateTimePicker1")->time(), QTime(0, 2, 5));
    EXPECT_EQ(control<QLineEdit>(*form, "Edit1")->text(), QStringLiteral("3"));
    EXPECT_EQ(control<QLineEdit>(*form, "Edit5")->text(), QStringLiteral("120"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Łucja    KELVARIO  2015"));
    EXPECT_TRUE(control<QCheckBox>(*form, "CheckBox7")->isChecked());
    EXPECT_EQ(control<QLineEdit>(*form, "Edit3")->text(), QStringLiteral("450"));
    EXPECT_TRUE(control<QCheckBox>(*form, "CheckBox3")->isChecked());
    EXPECT_EQ(control<QComboBox>(*form, "ComboBox4")->currentIndex(), 6);
    EXPECT_EQ(control<LabeledEdit>(*form, "LabeledEdit10")->text(), QStringLiteral("<font color"));
    EXPECT_TRUE(control<QCheckBox>(*form, "CheckBox8")->isChecked());
    EXPECT_EQ(form->pos(), QPoint(60, 70));
    EXPECT_EQ(control<LabeledEdit>(*form, "LabeledEdit5")->text(), QStringLiteral("3.5"));
    // The regulation file's lines stay in the log after start-up.
    const QStringList regulationLines = fileLines(regulationFile).mid(0, fileLines(regulationFile).size() - 1);
    // The expected lines leave out the last entry of the split, which is only the empty rest after
    // the final line break.
    EXPECT_EQ(control<LineMemo>(*form, "Memo4")->lines(), regulationLines);
    EXPECT_NE(control<MainStatusBar>(*form, "StatusBar")->text(2), QStringLiteral("Nie znaleiono pliku: KELVCTRLconfig.txt"));

    // A second round changes nothing.
    const QByteArray first = station.readBytes(programFile);
    // This window was opened and closed without a change, so the file must be the same to the
    // byte. A value that is read in one form and written in another would show up here.
    closeWindow();
    EXPECT_EQ(station.readBytes(programFile), first);
}

// Every control of the settings file changed while the station runs, as the operator
// changes it: closing writes each line as it now stands, and nothing else.
TEST_F(SettingsWindow, EveryControlChangedDuringARunIsWrittenAtClose)
{
    ASSERT_TRUE(station.writeSettings(StationStart::quiet(station.path)));
    ASSERT_TRUE(QDir(station.path).mkpath(QStringLiteral("seria")));
    const QString measurements = QDir(station.path).filePath(QStringLiteral("seria"));
    open();
    form->show();
    control<DirectoryTree>(*form, "DirectoryListBox1")->setDirectory(measurements);
    control<QComboBox>(*form, "ComboBox1")->setEditText(QStringLiteral("com7"));
    control<LabeledEdit>(*form, "LabeledEdit1")->setText(QStringLiteral("2000"));
    control<QLineEdit>(*form, "Edit2")->setText(QStringLiteral("łódź.dan"));
    control<QTimeEdit>(*form, "DateTimePicker1")->setTime(QTime(0, 0, 7));
    control<QCheckBox>(*form, "CheckBox4")->setChecked(true);
    control<UpDown>(*form, "UpDown1")->setPosition(4);
    control<UpDown>(*form, "UpDown2")->setPosition(250);
    control<QCheckBox>(*form, "CheckBox5")->setChecked(true);
    control<LabeledEdit>(*form, "LabeledEdit2")->setText(QStringLiteral("Żaneta"));
    control<QCheckBox>(*form, "CheckBox6")->setChecked(true);
    control<QCheckBox>(*form, "CheckBox7")->setChecked(true);
    control<UpDown>(*form, "UpDown3")->setPosition(333);
    control<QCheckBox>(*form, "CheckBox3")->setChecked(true);
    control<QComboBox>(*form, "ComboBox4")->setCurrentIndex(3);
    control<LabeledEdit>(*form, "LabeledEdit3")->setText(QStringLiteral("http://127.0.0.1:9/inna.html"));
    control<LabeledEdit>(*form, "LabeledEdit4")->setText(QStringLiteral("<b id=v>"));
    control<QLineEdit>(*form, "Edit6")->setText(QStringLiteral("mm"));
    control<LabeledEdit>(*form, "LabeledEdit11")->setText(QStringLiteral("2"));
    control<LabeledEdit>(*form, "LabeledEdit10")->setText(QStringLiteral("ERR"));
    control<QCheckBox>(*form, "CheckBox8")->setChecked(true);
    form->move(40, 50);
    closeWindow();
    EXPECT_TRUE(failures.isEmpty()) << failures.join('|').toStdString();

    // The expected settings start from those the run began with and take up every change made
    // above. The whole file is then compared with them, so a line altered by mistake is noticed as
    // well as one that was not written.
    settings::ProgramSettings expected = StationStart::quiet(station.path);
    expected.portName = "com7";
    expected.measurementDirectory = text::fromQt(measurements);
    expected.tcpPort = "2000";
    expected.measurementFileName = text::fromQt(QStringLiteral("łódź.dan"));
    expected.intervalSeconds = 7;
    expected.checkSensorConnection = true;
    expected.everyNth = 4;
    expected.editorLineLimit = 250;
    expected.rememberEditor = true;
    expected.userName = text::fromQt(QStringLiteral("Żaneta"));
    expected.readDistance = true;
    expected.blockZeroing = true;
    expected.setPoint = 333;
    expected.pollController = true;
    expected.timeFormat = 3;
    expected.sensorAddress = "http://127.0.0.1:9/inna.html";
    expected.mainMarker = "<b id=v>";
    expected.detailMarker = "mm";
    expected.decimals = "2";
    expected.errorMarker = "ERR";
    expected.left = 40;
    expected.top = 50;
    expected.appendSetPoint = true;
    const QByteArray written = station.readBytes(programFile);
    std::vector<std::string> lines = text::splitLines(written.toStdString());
    // The count has to be certain before the height is taken from lines[22], which is not
    // range-checked. This split gives no empty entry at the end, so the number is 24 here and not
    // 25.
    ASSERT_EQ(lines.size(), 24u) << written.toStdString();
    // The outer height is the window system's to tell; the rest is exact.
    expected.height = std::stoi(lines[22]);
    // The lines are compared as bytes, so names such as łódź.dan must also be in the file's
    // encoding. The height, taken over from the file just before, is the one value that this
    // comparison cannot check.
    EXPECT_EQ(lines, settings::composeProgramSettings(expected));
    EXPECT_TRUE(QFile::exists(station.file(editorFile))) << "the editor is kept when asked";
}

TEST_F(SettingsWindow, CountLimitAndSetPointAreWrittenAsTheirEditsShowThem)
{
    ASSERT_TRUE(station.writeSettings(StationStart::quiet(station.path)));
    open();
    control<UpDown>(*form, "UpDown1")->setPosition(3);
    control<UpDown>(*form, "UpDown2")->setPosition(120);
    control<UpDown>(*form, "UpDown3")->setPosition(450);
    // Typed over, not (yet) taken by the spinners.
    control<QLineEdit>(*form, "Edit1")->setText(QStringLiteral("7x"));
    control<QLineEdit>(*form, "Edit5")->setText(QStringLiteral(""));
    control<QLineEdit>(*form, "Edit3")->setText(QStringLiteral("abc"));
    closeWindow();
    const QStringList lines = fileLines(programFile);
    EXPECT_EQ(lines.value(6), QStringLiteral("7x"));
    EXPECT_EQ(lines.value(7), QString());
    EXPECT_EQ(lines.value(12), QStringLiteral("abc"));
}

TEST_F(SettingsWindow, EditorContentIsKeptOnlyWhenAsked)
{
    // The content is recognisable and comes from no window of this test, so it shows whether a run
    // with the box off reads or overwrites the file.
    ASSERT_TRUE(station.writeBytes(editorFile, "z poprzedniego\r\n"));
    ASSERT_TRUE(station.writeSettings(StationStart::quiet(station.path)));
    open();
    EXPECT_EQ(control<LineMemo>(*form, "Memo2")->lineCount(), 0) << "the box is off: the file is not read";
    closeWindow();
    EXPECT_EQ(station.readBytes(editorFile), QByteArray("z poprzedniego\r\n")) << "left as it was";

    // Switched on, the lines read at start-up are saved again at close, in Windows-1250.
    open();
    // This run only serves to store the setting as on. Closing it also saves the editor, which was
    // not filled at start, so the wanted content is written to the file afterwards.
    control<QCheckBox>(*form, "CheckBox5")->setChecked(true);
    closeWindow();
    // The literal is split before the d because a hex escape takes in every hex digit that
    // follows, and d is one. In Windows-1250 the bytes B3, F3 and 9F are ł, ó and ź, so the word
    // is łódź.
    const QByteArray kept("12:00 21.5\r\n12:01 22.0 \xB3\xF3" "d\x9F\r\n");
    ASSERT_TRUE(station.writeBytes(editorFile, kept));
    open();
    EXPECT_EQ(control<LineMemo>(*form, "Memo2")->lines(), (QStringList{"12:00 21.5", "12:01 22.0 łódź"}));
    closeWindow();
    EXPECT_EQ(station.readBytes(editorFile), kept);
}

// The editor holds what the measurements, the module records and the files put there:
// the operator cannot type into it, and what is saved at close is what it shows.
TEST_F(SettingsWindow, TheOperatorCannotTypeIntoTheEditorAndItsLinesAreSaved)
{
    // The first run, on the defaults, is there to leave a settings file that keeps the editor;
    // without it the next start would not read the editor's file.
    open();
    control<QCheckBox>(*form, "CheckBox5")->setChecked(true);
    closeWindow();
    ASSERT_TRUE(station.writeBytes(editorFile, "12:00 21.5\r\n12:01 22.0 \xB3\r\n"));
    open();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto* editor = control<LineMemo>(*form, "Memo2");
    // The lines must be there before the typing, or an empty editor that stays empty would pass
    // unnoticed.
    ASSERT_EQ(editor->lines(), (QStringList{"12:00 21.5", "12:01 22.0 ł"}));
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("xy"));
    // Return and Backspace can split and join lines without adding a letter, so they are tried
    // besides the plain characters.
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_EQ(editor->lines(), (QStringList{"12:00 21.5", "12:01 22.0 ł"}));
    closeWindow();
    EXPECT_EQ(station.readBytes(editorFile), QByteArray("12:00 21.5\r\n12:01 22.0 \xB3\r\n"));
}

// Start-up reads the program settings, then the editor's lines (when the program
// settings say so), then the regulation file, which has the last word on the set point
// both files hold; the message panel keeps what the last of them had to say.
TEST_F(SettingsWindow, StartUpReadsTheThreeFilesInTheirOrder)
{
    // The three possible set points differ, so the number shown tells its source: 450 is from the
    // program settings, 77 from the regulation file and 20 from neither.
    settings::ProgramSettings remembering = StationStart::quiet(station.path);
    remembering.rememberEditor = true;
    remembering.setPoint = 450;
    regulation::RegulationValues regulationValues;
    regulationValues.proportional = "7";
    regulationValues.setPoint = "77";
    const std::vector<std::string> regulationLines = regulation::WriteProgramText(regulationValues);
    enum class File { missing, present, unreadable };
    struct Case {
        const char* what;
        File program, editor, regulation;
        QString message;
        QString setPoint;
        QStringList editorLines;
    };
    const QString notFound = QStringLiteral("Nie znaleiono pliku: ");
    const QString unreadable = QStringLiteral("Nie można odczytać pliku: ");
    // The message is the one of the last file that had something to report. With the program file
    // unreadable and the regulation file missing, the panel names the regulation file, and the set
    // point is 20 because neither file gave one. A program file that is missing or unreadable also
    // keeps the editor's file from being read.
    const Case cases[] = {
        {"all three", File::present, File::present, File::present, QString(), "77", {"z wczoraj"}},
        {"no regulation file", File::present, File::present, File::missing, notFound + regulationFile, "450",
         {"z wczoraj"}},
        {"no program file: the editor is not kept", File::missing, File::present, File::present,
         notFound + programFile, "77", {}},
        {"editor unreadable", File::present, File::unreadable, File::present, unreadable + editorFile, "77", {}},
        {"program unreadable, no regulation file", File::unreadable, File::present, File::missing,
         notFound + regulationFile, "20", {}},
        {"regulation unreadable", File::present, File::present, File::unreadable, unreadable + regulationFile, "450",
         {"z wczoraj"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has a directory of its own, so that no file or folder of the case before it is
        // left over.
        StationStart fresh;
        ASSERT_TRUE(fresh.valid());
        // An ASSERT inside the lambda returns from the lambda alone: the failure is recorded, but
        // the case goes on. A file is made unreadable by a folder of its name, and the folder
        // inside it is created in the same call.
        auto place = [&](const QString& name, File how, const std::function<bool()>& write) {
            if (how == File::present)
                ASSERT_TRUE(write());
            else if (how == File::unreadable)
                ASSERT_TRUE(QDir().mkpath(fresh.file(name + QStringLiteral("/inside"))));
        };
        place(programFile, c.program, [&] { return fresh.writeSettings(remembering); });
        place(editorFile, c.editor, [&] { return fresh.writeBytes(editorFile, "z wczoraj\r\n"); });
        place(regulationFile, c.regulation, [&] { return fresh.writeLines(regulationFile, regulationLines); });
        // The fixture's open() would start in the shared station, so the timer is switched off
        // here by hand, as it is done there.
        form = fresh.open();
        control<IntervalTimer>(*form, "Timer3")->setEnabled(false);
        EXPECT_EQ(control<MainStatusBar>(*form, "StatusBar")->text(2), c.message);
        EXPECT_EQ(control<QLineEdit>(*form, "Edit3")->text(), c.setPoint);
        EXPECT_EQ(control<LineMemo>(*form, "Memo2")->lines(), c.editorLines);
        if (c.regulation == File::present) {
            EXPECT_EQ(control<LineMemo>(*form, "Memo4")->lines(), text::qtLines(regulationLines));
            EXPECT_EQ(control<LabeledEdit>(*form, "LabeledEdit5")->text(), QStringLiteral("7"));
        }
        // The window belongs to the fixture and would outlive this round's station, so it has to
        // go before the station does at the end of the loop body.
        form.reset();
    }
}

TEST_F(SettingsWindow, ClosingStopsTheSeriesFirst)
{
    ASSERT_TRUE(station.writeSettings(StationStart::quiet(station.path)));
    open();
    // The timer and the pressed button stand for a running series. Both are set directly, and
    // closing has to undo both.
    control<IntervalTimer>(*form, "Timer2")->setEnabled(true);
    control<PressButton>(*form, "ToolButton17")->setChecked(true);
    form->close();
    EXPECT_FALSE(control<IntervalTimer>(*form, "Timer2")->isEnabled());
    EXPECT_FALSE(control<PressButton>(*form, "ToolButton17")->isChecked());
    // 24 lines and the empty entry after the last line break: stopping the series did not keep the
    // settings from being written.
    EXPECT_EQ(fileLines(programFile).size(), 25);
}

TEST_F(SettingsWindow, AFailedSaveKeepsTheOldFilesAndTellsTheOperator)
{
    ASSERT_TRUE(station.writeSettings(StationStart::quiet(station.path)));
    ASSERT_TRUE(station.writeBytes(regulationFile, "stary\r\n"));
    open();
    // With the box on, closing has three files to write, and the editor's file does not exist yet.
    // The test thus covers both old files that must survive and a new one that must not appear.
    control<QCheckBox>(*form, "CheckBox5")->setChecked(true);
    control<QComboBox>(*form, "ComboBox1")->setEditText(QStringLiteral("com9"));
    const QByteArray oldSettings = station.readBytes(programFile);

    // A folder where each file's temporary copy would go stops the write for anyone,
    // root included; without root, a folder closed for writing does it as well.
    for (const QString& name : {programFile, regulationFile, editorFile})
        ASSERT_TRUE(QDir().mkpath(station.file(name + QStringLiteral(".tmp"))));
    // Reading and entering the directory stay allowed, only writing is taken away. The permissions
    // are given back right after the close and before the first ASSERT, because a failure there
    // would end the test with the directory still closed.
    QFile::setPermissions(station.path, QFile::ReadOwner | QFile::ExeOwner);
    form->close();
    QFile::setPermissions(station.path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The count is asserted before failures[0] is used, as the list would be empty if no box had
    // been shown.
    ASSERT_EQ(failures.size(), 1) << "one box for all";
    // One line for each file, in the order program settings, regulation, editor.
    EXPECT_EQ(failures[0], QStringLiteral("Nie można zapisać pliku: kelvprogconfig.txt\n"
                                          "Nie można zapisać pliku: KELVCTRLconfig.txt\n"
                                          "Nie można zapisać pliku: kelveditline.txt"));
    EXPECT_EQ(station.readBytes(programFile), oldSettings);
    EXPECT_EQ(station.readBytes(regulationFile), QByteArray("stary\r\n"));
    EXPECT_FALSE(QFile::exists(station.file(editorFile)));
}

TEST_F(SettingsWindow, SaveFailureBoxOutlivesTheWindow)
{
    // Blocking the settings file alone is enough to bring up the box; the name with .tmp is where
    // its temporary copy would go.
    ASSERT_TRUE(QDir().mkpath(station.file(programFile + QStringLiteral(".tmp"))));
    open();
    form->setQuestions(nullptr); // the real box
    form->close();
    form.reset();
    QWidget* box = nullptr;
    // The window is gone by now, so the box can be found only among the application's top-level
    // widgets, by its object name. A box owned by the window would have been destroyed with it.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("saveFailureBox") && w->isVisible())
            box = w;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Uwaga!"));
    // The box must not be modal: a modal one could hold up the shutdown until somebody answers it.
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    // The fixture does not know this box, so the test closes it itself.
    box->close();
}

// A settings file that is there but cannot be read (here a folder of its name, which
// even root cannot read as a file) is not taken for a missing one: the station starts
// on the defaults, says so, and leaves that file alone at close while it writes the
// others.
class UnreadableSettingsFile : public SettingsWindow, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnreadableSettingsFile, StartsOnDefaultsAndKeepsTheFile)
{
    const QString name = QString::fromLatin1(GetParam());
    // A first run leaves all three files, with a port of the operator's.
    open();
    control<QComboBox>(*form, "ComboBox1")->setEditText(QStringLiteral("/dev/ttyUSB7"));
    control<QCheckBox>(*form, "CheckBox5")->setChecked(true);
    control<LineMemo>(*form, "Memo2")->setLines({QStringLiteral("pomiar 1")});
    closeWindow();
    // An empty list is also the starting point for the count at the end, since the second run adds
    // to the same list.
    ASSERT_TRUE(failures.isEmpty()) << failures.join(' ').toStdString();
    for (const QString& f : {programFile, regulationFile, editorFile})
        ASSERT_TRUE(QFile::exists(station.file(f))) << f.toStdString();

    // The file has to go first, because a folder cannot be created under a name that is taken. The
    // folder inside serves as a witness: if closing replaced or cleared the outer one, it would be
    // missing afterwards.
    ASSERT_TRUE(QFile::remove(station.file(name)));
    ASSERT_TRUE(QDir().mkpath(station.file(name + QStringLiteral("/inside"))));
    open();
    // The other two files can be read and have nothing to report, so the message on the unreadable
    // one is still in the panel.
    EXPECT_EQ(control<MainStatusBar>(*form, "StatusBar")->text(2), QStringLiteral("Nie można odczytać pliku: ") + name);
    // The port is stored in the program settings, so the default com1 appears only when that file
    // is the unreadable one. In the other two cases the port of the first run comes back.
    if (name == programFile)
        EXPECT_EQ(control<QComboBox>(*form, "ComboBox1")->currentText(), QStringLiteral("com1")) << "the defaults for this run";
    else
        EXPECT_EQ(control<QComboBox>(*form, "ComboBox1")->currentText(), QStringLiteral("/dev/ttyUSB7"));
    if (name == editorFile)
        EXPECT_TRUE(control<LineMemo>(*form, "Memo2")->lines().isEmpty());

    closeWindow();
    EXPECT_TRUE(QFileInfo(station.file(name + QStringLiteral("/inside"))).isDir()) << "left as it was";
    // The file left alone at close is reported too, in a single box that names it.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.front().contains(name)) << failures.front().toStdString();
    for (const QString& f : {programFile, regulationFile, editorFile})
        if (f != name)
            EXPECT_TRUE(QFileInfo(station.file(f)).isFile()) << f.toStdString() << " is still written";
}

// The test runs once for each of the three files. The parameter is the plain file name, which also
// becomes the last part of the test's name.
INSTANTIATE_TEST_SUITE_P(EachFile, UnreadableSettingsFile,
                         ::testing::Values(settings::programFileName, settings::regulationFileName,
                                           settings::editorFileName),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Googletest allows only letters, digits and underscores here, so the
                             // name is cut at the first dot: kelvprogconfig.txt becomes
                             // kelvprogconfig. A name without a dot would make erase throw
                             // std::out_of_range, and two names equal up to the dot would clash.
                             std::string name = info.param;
                             name.erase(name.find('.'));
                             return name;
                         });

} // namespace
