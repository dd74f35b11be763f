// The measurement page of the main window: single and periodic measurements, the
// measurement editor and file, the questions to the operator, one measurement at a
// time, closing the window during one; and, against the simulated unit (kx350-sim), a
// periodic series whose file holds one line per poll. Every wait polls the event loop.
#include "StationStart.h"

#include "app/DirectoryTree.h"
#include "app/LineMemo.h"
#include "acquisition/LocalClock.h"
#include "app/Application.h"
#include "app/IntervalTimer.h"
#include "app/LabeledEdit.h"
#include "app/MainStatusBar.h"
#include "app/PressButton.h"
#include "app/RecordFiles.h"
#include "app/StringGrid.h"
#include "app/TForm1.h"
#include "support/ScriptedQuestions.h"
#include "app/UpDown.h"
#include "controller/ControllerLink.h"
#include "text/QtText.h"
#ifdef KX350_SIM
#include "sim/SimProcess.h"
#endif
#ifdef NCDT_SIM
#include "HeldSensor.h"
#endif

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "support/QtTestApp.h"

#include <memory>
#include "support/Controls.h"
#include "support/MeasurementWatch.h"

namespace {

// Exists only for its initialiser: the environment is registered during static initialisation,
// before main runs the tests. GoogleTest takes ownership of the object, so nothing here may delete
// it.
[[maybe_unused]] auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<Application>);

// Expected texts are compared character for character, the "!." and "?." endings included, with
// both the scripted questions and the real boxes.
const QString noSourcesText = QStringLiteral("Wyłączone czytanie pomiarów!.");
const QString clearText = QStringLiteral("Czy wyczyścić edytor?.");
// A port that cannot be opened: the poll still goes to the worker and ends a moment
// later, so a measurement that polls runs for a while.
const QString noPort = QStringLiteral("/nonexistent/kelvario-port");

// Gives each test a temporary directory and a window of its own, set to log a sensor measurement
// to the editor and to pomiary.dan in that directory. Tests press the window's controls by name
// and then wait through idle() or measured() before they read editor() or fileLines(), since a
// measurement may end only after the press has returned.
class MeasurementWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT here makes GoogleTest skip the test body but still run TearDown, which
        // therefore has to cope with pointers that were not set yet.
        ASSERT_TRUE(dir.isValid());
        form = std::make_unique<TForm1>();
        // No tick may add a line that a test did not ask for. Tests that need Timer2 start it
        // through ToolButton17 or call its handler directly.
        for (IntervalTimer* timer : {control<IntervalTimer>(*form, "Timer1"), control<IntervalTimer>(*form, "Timer2"), control<IntervalTimer>(*form, "Timer3")})
            timer->setEnabled(false);
        // Tests count editor lines from zero, so the editor has to start empty.
        control<LineMemo>(*form, "Memo2")->clear();
        ASSERT_TRUE(control<DirectoryTree>(*form, "DirectoryListBox1")->setDirectory(dir.path()));
        // This name and the directory chosen above make up the path that file() returns; change
        // them together.
        control<QLineEdit>(*form, "Edit2")->setText(QStringLiteral("pomiary.dan"));
        control<QComboBox>(*form, "ComboBox1")->setEditText(noPort);
        control<QComboBox>(*form, "ComboBox4")->setCurrentIndex(2); // hh:mm:ss
        control<QCheckBox>(*form, "CheckBox1")->setChecked(true);
        // CheckBox3 switches the poll of the unit and CheckBox6 the distance sensor. With just the
        // sensor on, a measurement still has a source and is not refused with noSourcesText.
        control<QCheckBox>(*form, "CheckBox3")->setChecked(false);
        control<QCheckBox>(*form, "CheckBox8")->setChecked(false);
        control<QCheckBox>(*form, "CheckBox6")->setChecked(true);
        control<LabeledEdit>(*form, "LabeledEdit11")->setText(QStringLiteral("3"));
        // Stands in for the message boxes, so no test waits for a click. Notices and questions are
        // recorded as "text | title". A question is answered at once with the value answerYes has
        // at that moment, so a test can change the answer between two presses.
        ScriptedQuestions* operatorQuestions = scriptQuestions(*form);
        operatorQuestions->onTell = [this](const Question& q) { told << q.text + " | " + q.title; };
        operatorQuestions->onAsk = [this](const Question& q, std::function<void(bool)> answer) {
            asked << q.text + " | " + q.title;
            answer(answerYes);
        };
        // Made last, after the editor was cleared, because its count of logged lines runs from the
        // set-up.
        watch = std::make_unique<MeasurementWatch>(*form);
    }
    void TearDown() override
    {
        // A test may already have destroyed the form itself; resetting an empty pointer does
        // nothing.
        watch.reset();
        form.reset();
    }

    // The measurement and every exchange it asked for have ended.
    bool idle(int timeoutMs = 10000)
    {
        // A timeout returns false and does not fail the test by itself, so callers wrap this in
        // ASSERT_TRUE.
        return QTest::qWaitFor([this] { return watch->settled(); }, timeoutMs);
    }
    // `n` lines logged since the set-up, and no exchange waits.
    bool measured(int n) { return QTest::qWaitFor([this, n] { return watch->logged(n); }, 10000); }
    QStringList editor() const { return control<LineMemo>(*form, "Memo2")->lines(); }
    QString file() const { return dir.filePath(QStringLiteral("pomiary.dan")); }
    // Returns the file's lines, header first, without their line ends. A missing file and an empty
    // one both give an empty list.
    QStringList fileLines() const
    {
        QFile f(file());
        // Opened without QIODevice::Text, so the CR LF pairs arrive unchanged and can be checked.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray data = f.readAll();
        EXPECT_TRUE(data.isEmpty() || data.endsWith("\r\n"));
        QStringList lines = text::toQt(data.toStdString()).split(QStringLiteral("\r\n"));
        // The text ends with CR LF, so the split leaves an empty string at the end: "a\r\nb\r\n"
        // gives "a", "b" and "". Dropping it leaves the two real lines; for an empty file it
        // leaves none.
        lines.removeLast();
        return lines;
    }
    QString message() const { return control<MainStatusBar>(*form, "StatusBar")->text(MainStatusBar::messagePanel); }
    void setInterval(int h, int m, int s) { control<QTimeEdit>(*form, "DateTimePicker1")->setTime(QTime(h, m, s)); }

    // Declared before the form and therefore destroyed after it, so the directory is removed only
    // once the window has gone.
    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<MeasurementWatch> watch;
    QStringList told, asked;
    bool answerYes = true;
};

// Checks the shape only: two digits three times, then three spaces. Whether the time is plausible
// is not tested.
const QRegularExpression clockStamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d   "));

} // namespace

// --- Single measurement, the log and the file ---------------------------------------

#ifdef NCDT_SIM
// The distance comes from the simulated sensor holding the value each case sets.
TEST_F(MeasurementWindow, SingleMeasurementIsLoggedShownAndWrittenWithItsHeader)
{
    HeldSensor sensor(QStringLiteral("12.345"));
    ASSERT_TRUE(sensor.connect(*form, QStringLiteral("12.345")));
    // A polled measurement puts the unit's time in this cell. The marker shows whether a
    // measurement by the sensor alone leaves it as it was.
    control<StringGrid>(*form, "StringGrid1")->setCell(1, 0, QStringLiteral("earlier"));
    control<QToolButton>(*form, "ToolButton12")->click();
    ASSERT_TRUE(measured(1));

    EXPECT_EQ(control<QLabel>(*form, "Label13")->text(), QStringLiteral("pomiary.dan"));
    ASSERT_EQ(editor().size(), 1);
    EXPECT_TRUE(clockStamp.match(editor()[0]).hasMatch()) << editor()[0].toStdString();
    EXPECT_TRUE(editor()[0].endsWith(QStringLiteral("   12.345")));
    // The header names just the columns in use: time and distance here, time alone when both
    // sources are off, time and four temperatures when only the unit is polled. The line below it
    // is the same text as in the editor.
    EXPECT_EQ(fileLines(), (QStringList{QStringLiteral("CzasProc. Odległość"), editor()[0]}));
    EXPECT_EQ(control<StringGrid>(*form, "StringGrid1")->cell(1, 5), QStringLiteral("12.345"));
    EXPECT_EQ(control<StringGrid>(*form, "StringGrid1")->cell(1, 0), QStringLiteral("earlier")); // unit not polled
    EXPECT_EQ(control<LineMemo>(*form, "Memo1")->lines(),
              (QStringList{QStringLiteral("KX350: Wyłaczony"), QStringLiteral("NCD2300 zero: 0.000")}));
}

// UpDown1 sets how many measurements go by for each line in the file, UpDown2 how many lines the
// editor keeps. Five measurements read 1.000 to 1.400: the file takes the first and the fourth,
// 1.000 and 1.300, while the editor is left with the last two, 1.300 and 1.400.
TEST_F(MeasurementWindow, EveryThirdMeasurementGoesToTheFileAndTheEditorKeepsItsLimit)
{
    control<UpDown>(*form, "UpDown1")->setPosition(3);
    control<UpDown>(*form, "UpDown2")->setPosition(2);
    HeldSensor sensor(QStringLiteral("1.000"));
    ASSERT_TRUE(sensor.connect(*form, QStringLiteral("1.000")));
    for (int i = 0; i < 5; ++i) {
        // The fraction is padded to three digits, so i = 0 gives "1.000" and i = 3 gives "1.300",
        // the same form as in the logged line.
        ASSERT_TRUE(sensor.set(*form, QStringLiteral("1.%1").arg(i * 100, 3, 10, QLatin1Char('0'))));
        control<QToolButton>(*form, "ToolButton12")->click();
        // Each measurement has to be logged before the sensor gets its next value, or a line could
        // carry the wrong distance.
        ASSERT_TRUE(measured(i + 1));
    }
    ASSERT_EQ(editor().size(), 2);
    EXPECT_TRUE(editor()[1].endsWith(QStringLiteral("  1.400")));
    const QStringList lines = fileLines();
    // The header and two measurements.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("  1.000")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("  1.300")));
}
#endif

TEST_F(MeasurementWindow, AFileThatCannotBeWrittenIsReportedAndTheLineKept)
{
    // A directory where the file should be: it cannot be opened, whoever runs this.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("pomiary.dan")));
    control<QToolButton>(*form, "ToolButton12")->click();
    ASSERT_TRUE(idle());
    // The editor does not depend on the file: a write that fails takes nothing away from the log
    // on screen.
    EXPECT_EQ(editor().size(), 1);
    // The line waits for the file; the panel says which file, why and how many wait.
    EXPECT_EQ(message(), QStringLiteral("Błąd zapisu pliku.. %1: błąd systemu. Czeka linii: 1.")
                             .arg(QDir(dir.path()).filePath("pomiary.dan")));
    EXPECT_EQ(form->recordFiles().waitingLines(), 1u);
}

// A station just started has its file settings untouched; typing a name, picking one in
// the list or switching the file on or off touches them. The name typed is the file's.
TEST(MeasurementFileSettings, TheFileNameFollowsEdit2AndEachChangeTouchesTheSettings)
{
    StationStart station;
    ASSERT_TRUE(station.valid());
    // The settings must be on disk before station.open(), as the window is to start from them.
    ASSERT_TRUE(station.writeSettings(StationStart::quiet(station.path)));
    // The first member only names the control in a failure's trace. The name with "ł" makes the
    // comparison below cover a letter outside ASCII, which has to survive the conversion by
    // text::fromQt.
    const std::vector<std::pair<const char*, std::function<void(TForm1&)>>> changes = {
        {"Edit2", [](TForm1& f) { control<QLineEdit>(f, "Edit2")->setText(QStringLiteral("seria ł.dan")); }},
        {"Edit8", [](TForm1& f) { control<QLineEdit>(f, "Edit8")->setText(QStringLiteral("other.txt")); }},
        {"CheckBox1", [](TForm1& f) { control<QCheckBox>(f, "CheckBox1")->click(); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        // A new window for each change, so that the flag starts out false and can only have been
        // set by the change under test.
        std::unique_ptr<TForm1> form = station.open();
        EXPECT_FALSE(form->station().fileSettingsTouched);
        change(*form);
        EXPECT_TRUE(form->station().fileSettingsTouched);
        // The file list's name box raises the same handler; the file keeps Edit2's name.
        EXPECT_EQ(form->station().fileName, text::fromQt(control<QLineEdit>(*form, "Edit2")->text()));
    }
}

TEST_F(MeasurementWindow, ClearingTheEditorAsksFirst)
{
    // No sensor is connected in this test, yet the measurement logs a line, and that gives the
    // editor something to clear.
    control<QToolButton>(*form, "ToolButton12")->click();
    ASSERT_TRUE(idle());
    answerYes = false;
    control<QToolButton>(*form, "ToolButton14")->click();
    // The refused press asked exactly one question, and the line is still there.
    EXPECT_EQ(asked, QStringList{clearText + " | Ostrzeżenie !"});
    EXPECT_EQ(editor().size(), 1);
    answerYes = true;
    control<QToolButton>(*form, "ToolButton14")->click();
    EXPECT_TRUE(editor().isEmpty());
    EXPECT_EQ(fileLines().size(), 2); // the file is not touched
}

// With the real box a press returns at once and the answer comes later through the event loop. The
// box is therefore found by its object name and clicked by the test.
TEST_F(MeasurementWindow, TheRealQuestionBoxDoesNotHoldTheWindow)
{
    form->setQuestions(nullptr); // the real box
    control<QToolButton>(*form, "ToolButton12")->click();
    ASSERT_TRUE(idle());
    // Yes has to come last: it empties the editor, and the two refusals before it need the line to
    // be there to show that they keep it.
    for (const auto& [button, kept] : {std::pair{QMessageBox::Cancel, true}, {QMessageBox::No, true},
                                        {QMessageBox::Yes, false}}) {
        control<QToolButton>(*form, "ToolButton14")->click(); // returns with the box open
        auto* box = form->findChild<QMessageBox*>(QStringLiteral("clearEditorBox"));
        ASSERT_TRUE(box && box->isVisible());
        EXPECT_EQ(box->text(), clearText);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Ostrzeżenie !"));
        EXPECT_EQ(box->windowModality(), Qt::NonModal);
        control<QToolButton>(*form, "ToolButton14")->click();
        EXPECT_EQ(form->findChildren<QMessageBox*>(QStringLiteral("clearEditorBox")).size(), 1)
            << "a second press brings up the box that waits";
        box->button(button)->click();
        // Waits until the box is no longer a child of the form, not just hidden. Otherwise the
        // next round could find the old box under the same name.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form->findChild<QMessageBox*>(QStringLiteral("clearEditorBox")); }));
        EXPECT_EQ(editor().size(), kept ? 1 : 0);
    }
}

// --- Sources switched off ---------------------------------------------------------------

TEST_F(MeasurementWindow, BothSourcesOffRefuseASingleMeasurementButAStartLogsTimeStamps)
{
    control<QCheckBox>(*form, "CheckBox6")->setChecked(false);
    control<QToolButton>(*form, "ToolButton12")->click();
    EXPECT_EQ(told, QStringList{noSourcesText + " | Uwaga!"});
    // The refusal comes before any exchange is handed to the worker.
    EXPECT_FALSE(form->link().busy());
    EXPECT_TRUE(editor().isEmpty());

    // With a zero interval the Start measures once and no tick follows, so exactly one line is
    // expected.
    setInterval(0, 0, 0);
    control<PressButton>(*form, "ToolButton17")->click();
    ASSERT_TRUE(idle());
    ASSERT_EQ(editor().size(), 1);
    // Unlike clockStamp this pattern is anchored at the end: nothing may follow the time and its
    // three spaces.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d   $")).match(editor()[0]).hasMatch());
    EXPECT_EQ(control<LineMemo>(*form, "Memo1")->lines(),
              (QStringList{QStringLiteral("KX350: Wyłaczony"), QStringLiteral("NCD2300: Wyłaczony")}));
    EXPECT_EQ(fileLines(), (QStringList{QStringLiteral("CzasProc."), editor()[0]}));
}

TEST_F(MeasurementWindow, TheRealNoticeBoxDoesNotHoldTheWindow)
{
    form->setQuestions(nullptr); // the real box
    control<QCheckBox>(*form, "CheckBox6")->setChecked(false);
    control<QToolButton>(*form, "ToolButton12")->click();
    auto* box = form->findChild<QMessageBox*>(QStringLiteral("noSourcesBox"));
    ASSERT_TRUE(box && box->isVisible());
    EXPECT_EQ(box->text(), noSourcesText);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Uwaga!"));
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    control<QToolButton>(*form, "ToolButton12")->click();
    // The second press must not stack another notice on the one still open.
    EXPECT_EQ(form->findChildren<QMessageBox*>(QStringLiteral("noSourcesBox")).size(), 1);
    box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(editor().isEmpty());
}

// --- Periodic measurement ---------------------------------------------------------------

TEST_F(MeasurementWindow, StartMeasuresOnceAndRunsTheSeriesAtThePickersInterval)
{
    // The picker's time becomes milliseconds: one minute is 60 s, so 60000. Zero is a valid
    // setting too: the button stays down and the timer counts as enabled, with an interval of 0.
    const struct {
        QTime picker;
        int interval;
    } cases[] = {{QTime(0, 0, 1), 1000}, {QTime(0, 1, 0), 60000}, {QTime(0, 0, 0), 0}};
    // The time since the series' start: the Start's own measurement is its first.
    control<QComboBox>(*form, "ComboBox4")->setCurrentIndex(measurement::elapsedHourMinuteSecond);
    for (const auto& c : cases) {
        control<QTimeEdit>(*form, "DateTimePicker1")->setTime(c.picker);
        control<PressButton>(*form, "ToolButton17")->click();
        EXPECT_TRUE(control<PressButton>(*form, "ToolButton17")->isChecked());
        EXPECT_TRUE(control<IntervalTimer>(*form, "Timer2")->isEnabled());
        EXPECT_EQ(control<IntervalTimer>(*form, "Timer2")->interval(), c.interval);
        // Qt's default coarse timer may be off by up to 5 percent, which is 3 s on the one-minute
        // interval.
        EXPECT_EQ(control<IntervalTimer>(*form, "Timer2")->timerType(), Qt::PreciseTimer);
        ASSERT_TRUE(idle());
        // Holds in the second and third rounds as well, so each Start has to set the series' zero
        // time anew.
        EXPECT_TRUE(editor().last().startsWith(QStringLiteral("00:00:00"))) << editor().last().toStdString();
        control<QToolButton>(*form, "ToolButton10")->click();
        EXPECT_FALSE(control<PressButton>(*form, "ToolButton17")->isChecked());
        EXPECT_FALSE(control<IntervalTimer>(*form, "Timer2")->isEnabled());
    }
    // One line from each Start. Every round is stopped straight after its own measurement, before
    // the shortest interval of 1000 ms brings a tick.
    EXPECT_EQ(editor().size(), 3);
}

// A plain QTimer with interval 0 fires whenever the event loop is free and would flood the log.
// Here 1.5 s pass with only the Start's own line, while the series still counts as running.
TEST_F(MeasurementWindow, AZeroIntervalNeverTicks)
{
    setInterval(0, 0, 0);
    control<PressButton>(*form, "ToolButton17")->click();
    QTest::qWait(1500);
    ASSERT_TRUE(idle());
    EXPECT_EQ(editor().size(), 1);
    EXPECT_TRUE(control<PressButton>(*form, "ToolButton17")->isChecked());
}

TEST_F(MeasurementWindow, StartPressedTwiceMeasuresTwiceAndEndsTheSeries)
{
    // A minute is longer than the test, so both lines come from the presses and none from a tick.
    setInterval(0, 1, 0);
    control<QComboBox>(*form, "ComboBox4")->setCurrentIndex(measurement::elapsedHourMinuteSecond);
    control<PressButton>(*form, "ToolButton17")->click();
    ASSERT_TRUE(idle());
    // More than a second has to pass: if the second press kept the old start time, its line would
    // begin with 00:00:01 or later.
    QTest::qWait(1100);
    control<PressButton>(*form, "ToolButton17")->click();
    ASSERT_TRUE(idle());
    EXPECT_EQ(editor().size(), 2);
    EXPECT_FALSE(control<PressButton>(*form, "ToolButton17")->isChecked());
    EXPECT_FALSE(control<IntervalTimer>(*form, "Timer2")->isEnabled());
    // The second press starts the time again.
    EXPECT_TRUE(editor().last().startsWith(QStringLiteral("00:00:00"))) << editor().last().toStdString();
}

TEST_F(MeasurementWindow, StopWhenStoppedOnlyReleasesTheButton)
{
    control<QToolButton>(*form, "ToolButton10")->click();
    EXPECT_FALSE(control<PressButton>(*form, "ToolButton17")->isChecked());
    EXPECT_FALSE(control<IntervalTimer>(*form, "Timer2")->isEnabled());
    EXPECT_TRUE(editor().isEmpty());
    control<QToolButton>(*form, "ToolButton10")->click();
    EXPECT_FALSE(control<IntervalTimer>(*form, "Timer2")->isEnabled());
    // No series was started: the time since its start is still the time of day.
    control<QComboBox>(*form, "ComboBox4")->setCurrentIndex(measurement::elapsedHourMinuteSecond);
    control<QToolButton>(*form, "ToolButton12")->click();
    ASSERT_TRUE(idle());
    ASSERT_EQ(editor().size(), 1);
    // The first eight characters are the time; the spaces and the value follow.
    const QTime stamped = QTime::fromString(editor().last().left(8), QStringLiteral("hh:mm:ss"));
    ASSERT_TRUE(stamped.isValid()) << editor().last().toStdString();
    // secsTo is signed, hence the absolute value. Two seconds allow for the delay between the
    // stamp and this check.
    EXPECT_LE(std::abs(stamped.secsTo(QTime::currentTime())), 2) << editor().last().toStdString();
}

TEST_F(MeasurementWindow, TheSeriesTicksAndStops)
{
    setInterval(0, 0, 1);
    control<PressButton>(*form, "ToolButton17")->click();
    // Three lines are the Start's own and two ticks, due after about 2 s; the limit of 5 s leaves
    // room for a slow machine.
    ASSERT_TRUE(QTest::qWaitFor([this] { return editor().size() >= 3; }, 5000));
    control<QToolButton>(*form, "ToolButton10")->click();
    // A measurement begun before the stop may still log its line, so the count is taken only when
    // all is quiet.
    ASSERT_TRUE(idle());
    const int lines = editor().size();
    // Longer than the 1000 ms interval, so a series still running would add a line.
    QTest::qWait(1300);
    EXPECT_EQ(editor().size(), lines);
}

// --- One measurement at a time -------------------------------------------------------------

TEST_F(MeasurementWindow, ATickDuringAMeasurementIsSkipped)
{
    // Polling the port that cannot be opened keeps the measurement on the worker for a moment.
    // Without it the later ticks might find nothing under way.
    control<QCheckBox>(*form, "CheckBox3")->setChecked(true);
    form->Timer2Timer();
    ASSERT_TRUE(form->link().busy()); // the measurement's poll is on the worker
    form->Timer2Timer();
    form->Timer2Timer();
    ASSERT_TRUE(idle());
    // The two later ticks are dropped, not queued; queued ones would make three lines.
    EXPECT_EQ(editor().size(), 1);
}

// Unlike ticks, presses are kept and carried out in turn. Three lines result: the tick's
// measurement, the single one from ToolButton12 and the first of the series begun by ToolButton17.
TEST_F(MeasurementWindow, PressesDuringAMeasurementAreTakenWhenItEnds)
{
    control<QCheckBox>(*form, "CheckBox3")->setChecked(true);
    setInterval(0, 1, 0);
    form->Timer2Timer();
    ASSERT_TRUE(form->link().busy()); // the measurement polls
    control<QToolButton>(*form, "ToolButton12")->click();
    control<PressButton>(*form, "ToolButton17")->click();
    EXPECT_FALSE(control<PressButton>(*form, "ToolButton17")->isChecked()); // not yet: it waits its turn
    // The button goes down only when the waiting Start has its turn, so the test waits for that
    // before it counts lines.
    ASSERT_TRUE(QTest::qWaitFor([this] { return control<PressButton>(*form, "ToolButton17")->isChecked(); }, 10000));
    ASSERT_TRUE(idle());
    EXPECT_EQ(editor().size(), 3);
    EXPECT_TRUE(control<IntervalTimer>(*form, "Timer2")->isEnabled());
    control<QToolButton>(*form, "ToolButton10")->click();
}

// Stop must not overtake a Start that is still waiting; the series would then begin after the Stop
// and run on. The two lines are the tick's measurement and the one the Start takes before the Stop
// has its turn.
TEST_F(MeasurementWindow, StopKeepsItsPlaceAfterAWaitingStart)
{
    control<QCheckBox>(*form, "CheckBox3")->setChecked(true);
    setInterval(0, 1, 0);
    form->Timer2Timer();
    control<PressButton>(*form, "ToolButton17")->click(); // waits for the running measurement
    control<QToolButton>(*form, "ToolButton10")->click(); // pressed after it: the series ends stopped
    ASSERT_TRUE(idle());
    // Gives a Start carried out too late the chance to show itself before the checks.
    QTest::qWait(50);
    EXPECT_FALSE(control<PressButton>(*form, "ToolButton17")->isChecked());
    EXPECT_FALSE(control<IntervalTimer>(*form, "Timer2")->isEnabled());
    EXPECT_EQ(editor().size(), 2);
}

// --- Against the simulated unit ------------------------------------------------------------
#ifdef KX350_SIM

TEST_F(MeasurementWindow, PeriodicSeriesAgainstTheUnitWritesOneLinePerPoll)
{
    simtest::SimProcess sim({"--modules", "0", "--no-noise", "--seed", "3"}, true);
    ASSERT_TRUE(sim.started());
    control<QComboBox>(*form, "ComboBox1")->setEditText(QString::fromStdString(sim.link()));
    control<QCheckBox>(*form, "CheckBox3")->setChecked(true);
    control<QCheckBox>(*form, "CheckBox6")->setChecked(false);
    control<QComboBox>(*form, "ComboBox4")->setCurrentIndex(0); // the unit's clock
    setInterval(0, 0, 1);

    // The Start's measurement and three ticks, however busy the machine is.
    control<PressButton>(*form, "ToolButton17")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor().size() >= 4; }, 30000)) << editor().size();
    control<QToolButton>(*form, "ToolButton10")->click();
    ASSERT_TRUE(idle());

    const QStringList lines = fileLines();
    ASSERT_GE(lines.size(), 4); // header, the Start's measurement, three ticks at least
    EXPECT_EQ(lines[0], QStringLiteral("CzasProc.  T1     Tstr   T3     T4"));
    // The unit's time and four values with one decimal, each perhaps negative: one space after the
    // time, two between the values, as in "12:34:56 21.5  20.0  -1.3  22.1".
    const QRegularExpression measured(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d -?\\d+\\.\\d  -?\\d+\\.\\d  -?\\d+\\.\\d  -?\\d+\\.\\d$"));
    for (const QString& line : lines.mid(1))
        EXPECT_TRUE(measured.match(line).hasMatch()) << line.toStdString();
    // With no file step or editor limit set by the test, file and editor hold the same lines,
    // apart from the header.
    EXPECT_EQ(lines.mid(1), editor());
    // The grid and the summary show the last reply.
    EXPECT_EQ(control<StringGrid>(*form, "StringGrid1")->cell(1, 0), lines.last().left(9));
    // The section between the first and the second space is the first temperature: "21.5" in
    // "12:34:56 21.5  20.0".
    EXPECT_EQ(control<StringGrid>(*form, "StringGrid1")->cell(1, 1), lines.last().section(' ', 1, 1));
    EXPECT_EQ(control<LineMemo>(*form, "Memo1")->lines().size(), 7);
    EXPECT_TRUE(control<LineMemo>(*form, "Memo1")->lines()[5].endsWith('%'));

    const QString log = QString::fromStdString(sim.logText());
    // The unit's log quotes each command it received. Less the header, the file must have as many
    // lines as there were polls: five lines in the file mean four polls.
    EXPECT_EQ(log.count(QStringLiteral("\"?DAT  &\"")), lines.size() - 1);
}

// Closing while a series runs and its next poll is under way: the series ends first,
// the settings files hold the editor as it was, and the measurement in flight writes
// nothing once the window has gone.
TEST(MeasurementClose, ClosingDuringASeriesSavesTheEditorAsItWas)
{
    // The slow reply keeps each poll open long enough for the close to fall inside one.
    simtest::SimProcess sim({"--modules", "0", "--turnaround", "300"}, true);
    ASSERT_TRUE(sim.started());
    StationStart station;
    ASSERT_TRUE(station.valid());
    // The window reads these values when it opens, so the test works through a StationStart and
    // not through the fixture, which sets the controls afterwards.
    settings::ProgramSettings s = StationStart::quiet(station.path);
    s.portName = sim.link();
    s.pollController = true;
    s.rememberEditor = true;
    s.intervalSeconds = 1;
    ASSERT_TRUE(station.writeSettings(s));
    std::unique_ptr<TForm1> form = station.open();
    ScriptedQuestions* operatorQuestions = scriptQuestions(*form);
    LineMemo* editor = control<LineMemo>(*form, "Memo2");

    control<PressButton>(*form, "ToolButton17")->click();
    // Both conditions must hold at once: a line already logged and the next poll on its way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->lineCount() >= 1 && form->link().busy(); }, 20000));
    // A copy taken before the close, against which both files are compared later.
    const QStringList logged = editor->lines();
    form->close();
    EXPECT_FALSE(control<IntervalTimer>(*form, "Timer2")->isEnabled());
    EXPECT_FALSE(control<PressButton>(*form, "ToolButton17")->isChecked());
    EXPECT_TRUE(operatorQuestions->told.empty()) << "every settings file written";
    form.reset();
    // Longer than the unit's 300 ms, so a late reply would have come by now.
    QTest::qWait(500); // where the poll's end would have arrived

    // The join puts CR LF between the lines only; the last line's own end is added here.
    EXPECT_EQ(station.readBytes(QString::fromLatin1(settings::editorFileName)),
              logged.join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
    EXPECT_EQ(station.readBytes(QString::fromLatin1(settings::programFileName)).count("\r\n"), 24);
    const QStringList inFile = QString::fromLatin1(station.readBytes(QStringLiteral("pomiary.dan")))
                                   .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    EXPECT_EQ(inFile.mid(1), logged) << "the header, then the lines logged before the close, no later one";
}

TEST_F(MeasurementWindow, ClosingTheWindowDuringAMeasurementIsClean)
{
    // The unit answers after 400 ms: the window goes while the poll runs.
    simtest::SimProcess sim({"--modules", "0", "--turnaround", "400"}, true);
    ASSERT_TRUE(sim.started());
    control<QComboBox>(*form, "ComboBox1")->setEditText(QString::fromStdString(sim.link()));
    control<QCheckBox>(*form, "CheckBox3")->setChecked(true);
    control<QToolButton>(*form, "ToolButton12")->click();
    // 100 ms of the 400 ms have passed at the close, so the reply is still to come, and the 600 ms
    // waited afterwards are more than it needs.
    QTest::qWait(100);
    ASSERT_TRUE(form->link().busy()); // the measurement polls
    form->close();
    form.reset();
    QTest::qWait(600); // where the poll's end would have arrived
    // The file is created with the first line written. As the measurement did not finish, not even
    // a header may exist.
    EXPECT_FALSE(QFile::exists(file()));
}
#endif
