// Settings handlers of the main window: start-up fills the controls from the settings
// files, shutdown writes them back, "Domyślne parametry." restores the defaults.
#include "app/TForm1.h"

#include "app/LineMemo.h"
#include "app/DirectoryTree.h"
#include "app/FileList.h"
#include "app/IntervalTimer.h"
#include "app/LabeledEdit.h"
#include "app/MainStatusBar.h"
#include "app/ProgramSettings.h"
#include "app/Questions.h"
#include "app/StringGrid.h"
#include "app/UpDown.h"
#include "controller/ControllerLink.h"
#include "text/QtText.h"
#include "text/TextFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <filesystem>

using settings::ProgramSettings;

namespace {

std::string textOf(const QLineEdit* edit)
{
    return text::fromQt(edit->text());
}

std::filesystem::path startPath(const TForm1& f, const char* fileName)
{
    return text::pathFromCp1250(f.startDirectory) / fileName;
}

// The measurement directory, and the tree on it when it is there (else the tree stays).
void showMeasurementDirectory(TForm1& f, const std::string& directory)
{
    const QString dir = text::toQt(directory);
    f.Label3->setText(dir);
    f.DirectoryListBox1->setDirectory(dir);
}

// Until the window is shown the window system has not told its frame, so the height
// from the file first sets the inside. Once the frame is known the inside gives way
// to it, once; otherwise every run would add the title bar to the height.
class OuterHeight : public QObject {
public:
    OuterHeight(QWidget* window, int outerHeight)
        : QObject(window)
        , window(window)
        , outer(outerHeight)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Show && !givingUp) {
            // A frameless window system never tells: stop watching after a while.
            givingUp = true;
            QTimer::singleShot(3000, this, &QObject::deleteLater);
        }
        if (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) {
            const int frame = window->frameGeometry().height() - window->height();
            if (frame > 0) {
                window->removeEventFilter(this);
                window->resize(window->width(), std::max(1, outer - frame));
                deleteLater();
            }
        }
        return false;
    }

private:
    QWidget* window;
    int outer;
    bool givingUp = false;
};

// Left, top and outer height of the window. A place on no screen (the file came from
// another machine, a monitor is gone) gives way to the primary screen.
void placeWindow(TForm1& f, int left, int top, int outerHeight)
{
    // A height the window has already (the line was missing or damaged) needs nothing.
    if (outerHeight != f.frameGeometry().height()) {
        const int frame = f.frameGeometry().height() - f.height();
        f.resize(f.width(), std::max(1, outerHeight - frame));
        if (!f.isVisible())
            new OuterHeight(&f, outerHeight);
    }
    // A damaged file may hold any integer; far beyond every screen is off-screen all
    // the same, and the rectangle below must not overflow.
    constexpr int farAway = 1 << 20;
    QPoint place(std::clamp(left, -farAway, farAway), std::clamp(top, -farAway, farAway));
    // The title bar must be on a screen, or the operator cannot take the window.
    const QRect titleBar(place, QSize(f.frameGeometry().width(), std::min(outerHeight, 30)));
    bool onScreen = false;
    for (const QScreen* screen : QGuiApplication::screens())
        onScreen = onScreen || screen->availableGeometry().intersects(titleBar);
    if (!onScreen && QGuiApplication::primaryScreen())
        place = QGuiApplication::primaryScreen()->availableGeometry().topLeft();
    f.move(place);
}

// The settings table: each line of the program settings file bound to its control
// once. Reading the controls, showing the file or the defaults all go through it.
struct SettingBinding {
    int line;                                        // 1..24
    QObject* (*control)(TForm1&);                    // whose signals wait while the table is shown
    void (*read)(const TForm1&, ProgramSettings&);   // control -> value
    void (*show)(TForm1&, const ProgramSettings&);   // value -> control; none when another line shows it
    bool restoredByDefaults;                         // "Domyślne parametry." sets it
    // The line as the file holds it, when that is not the value's own form: the text of
    // a spinner's edit as typed. None: the value as composeProgramSettings writes it.
    std::string (*written)(const TForm1&) = nullptr;
};

template <class T>
QObject* none(T&)
{
    return nullptr;
}

// The three kinds of control that most lines are: a check box, a text, a spinner.
template <auto control, auto field>
constexpr SettingBinding checkBoxLine(int line, bool restoredByDefaults)
{
    return {line, [](TForm1& f) -> QObject* { return f.*control; },
            [](const TForm1& f, ProgramSettings& s) { s.*field = (f.*control)->isChecked(); },
            [](TForm1& f, const ProgramSettings& s) { (f.*control)->setChecked(s.*field); }, restoredByDefaults};
}

template <auto control, auto field>
constexpr SettingBinding textLine(int line, bool restoredByDefaults)
{
    return {line, [](TForm1& f) -> QObject* { return f.*control; },
            [](const TForm1& f, ProgramSettings& s) { s.*field = textOf(f.*control); },
            [](TForm1& f, const ProgramSettings& s) { (f.*control)->setText(text::toQt(s.*field)); },
            restoredByDefaults};
}

template <auto control, auto field>
constexpr SettingBinding spinnerLine(int line, bool restoredByDefaults)
{
    return {line, [](TForm1& f) -> QObject* { return f.*control; },
            [](const TForm1& f, ProgramSettings& s) { s.*field = (f.*control)->position(); },
            [](TForm1& f, const ProgramSettings& s) { (f.*control)->setPosition(s.*field); }, restoredByDefaults};
}

// A spinner whose line holds the text of its edit as typed, not the spinner's position.
template <auto control, auto edit, auto field>
constexpr SettingBinding spinnerLineWrittenAsText(int line, bool restoredByDefaults)
{
    SettingBinding b = spinnerLine<control, field>(line, restoredByDefaults);
    b.written = [](const TForm1& f) { return textOf(f.*edit); };
    return b;
}

const SettingBinding settingsTable[settings::programLineCount] = {
    {1, [](TForm1& f) -> QObject* { return f.ComboBox1; },
     [](const TForm1& f, ProgramSettings& s) { s.portName = text::fromQt(f.ComboBox1->currentText()); },
     [](TForm1& f, const ProgramSettings& s) { f.ComboBox1->setEditText(text::toQt(s.portName)); }, true},
    {2, [](TForm1& f) -> QObject* { return f.Label3; },
     [](const TForm1& f, ProgramSettings& s) { s.measurementDirectory = text::fromQt(f.Label3->text()); },
     [](TForm1& f, const ProgramSettings& s) { showMeasurementDirectory(f, s.measurementDirectory); }, true},
    textLine<&TForm1::LabeledEdit1, &ProgramSettings::tcpPort>(3, true),
    {4, [](TForm1& f) -> QObject* { return f.Edit2; },
     [](const TForm1& f, ProgramSettings& s) { s.measurementFileName = textOf(f.Edit2); },
     [](TForm1& f, const ProgramSettings& s) {
         f.measurement().setFileName(s.measurementFileName);
         f.Edit2->setText(text::toQt(s.measurementFileName));
     }, true},
    {5, [](TForm1& f) -> QObject* { return f.DateTimePicker1; },
     [](const TForm1& f, ProgramSettings& s) { s.intervalSeconds = f.DateTimePicker1->time().msecsSinceStartOfDay() / 1000; },
     [](TForm1& f, const ProgramSettings& s) {
         f.DateTimePicker1->setTime(QTime::fromMSecsSinceStartOfDay(s.intervalSeconds * 1000));
     }, true},
    checkBoxLine<&TForm1::CheckBox4, &ProgramSettings::checkSensorConnection>(6, true),
    spinnerLineWrittenAsText<&TForm1::UpDown1, &TForm1::Edit1, &ProgramSettings::everyNth>(7, false),
    spinnerLineWrittenAsText<&TForm1::UpDown2, &TForm1::Edit5, &ProgramSettings::editorLineLimit>(8, false),
    checkBoxLine<&TForm1::CheckBox5, &ProgramSettings::rememberEditor>(9, true),
    {10, [](TForm1& f) -> QObject* { return f.LabeledEdit2; },
     [](const TForm1& f, ProgramSettings& s) { s.userName = textOf(f.LabeledEdit2); },
     [](TForm1& f, const ProgramSettings& s) {
         f.LabeledEdit2->setText(text::toQt(s.userName));
         f.setWindowTitle(text::toQt(settings::captionWithUser(s.userName, text::fromQt(f.windowTitle()))));
     }, false},
    checkBoxLine<&TForm1::CheckBox6, &ProgramSettings::readDistance>(11, true),
    checkBoxLine<&TForm1::CheckBox7, &ProgramSettings::blockZeroing>(12, true),
    spinnerLineWrittenAsText<&TForm1::UpDown3, &TForm1::Edit3, &ProgramSettings::setPoint>(13, true),
    checkBoxLine<&TForm1::CheckBox3, &ProgramSettings::pollController>(14, true),
    {15, [](TForm1& f) -> QObject* { return f.ComboBox4; },
     [](const TForm1& f, ProgramSettings& s) { s.timeFormat = f.ComboBox4->currentIndex(); },
     [](TForm1& f, const ProgramSettings& s) { f.ComboBox4->setCurrentIndex(s.timeFormat); }, true},
    textLine<&TForm1::LabeledEdit3, &ProgramSettings::sensorAddress>(16, true),
    textLine<&TForm1::LabeledEdit4, &ProgramSettings::mainMarker>(17, true),
    textLine<&TForm1::Edit6, &ProgramSettings::detailMarker>(18, true),
    textLine<&TForm1::LabeledEdit11, &ProgramSettings::decimals>(19, true),
    textLine<&TForm1::LabeledEdit10, &ProgramSettings::errorMarker>(20, true),
    // The window's place and height are shown together, with line 23.
    {21, none<TForm1>, [](const TForm1& f, ProgramSettings& s) { s.left = f.pos().x(); }, nullptr, false},
    {22, none<TForm1>, [](const TForm1& f, ProgramSettings& s) { s.top = f.pos().y(); }, nullptr, false},
    {23, none<TForm1>, [](const TForm1& f, ProgramSettings& s) { s.height = f.frameGeometry().height(); },
     [](TForm1& f, const ProgramSettings& s) { placeWindow(f, s.left, s.top, s.height); }, false},
    checkBoxLine<&TForm1::CheckBox8, &ProgramSettings::appendSetPoint>(24, false),
};

// What the controls hold now, as the settings file has it.
ProgramSettings fromControls(const TForm1& f)
{
    ProgramSettings s;
    for (const SettingBinding& b : settingsTable)
        b.read(f, s);
    return s;
}

// The 24 lines of the settings file from the controls.
std::vector<std::string> composeFromControls(const TForm1& f)
{
    std::vector<std::string> lines = settings::composeProgramSettings(fromControls(f));
    for (const SettingBinding& b : settingsTable)
        if (b.written)
            lines[b.line - 1] = b.written(f);
    return lines;
}

// Shows the settings (all of them, or those the defaults restore) with the controls'
// signals held back, then runs the handlers that follow those controls once, in the
// order of start-up: the file name's, the zeroing button's, the port's.
void showSettings(TForm1& f, const ProgramSettings& s, bool defaultsOnly)
{
    const QString fileNameBefore = f.Edit2->text();
    {
        std::vector<QSignalBlocker> held;
        held.reserve(std::size(settingsTable));
        for (const SettingBinding& b : settingsTable)
            if (QObject* control = b.control(f); control && (b.restoredByDefaults || !defaultsOnly))
                held.emplace_back(control);
        for (const SettingBinding& b : settingsTable)
            if (b.show && (b.restoredByDefaults || !defaultsOnly))
                b.show(f, s);
    }
    if (f.Edit2->text() != fileNameBefore)
        f.Edit2Change();
    f.ComboBox4Change();
    f.CheckBox7Click();
    f.ComboBox1Change();
}

void applyDefaults(TForm1& f)
{
    ProgramSettings s = fromControls(f);
    settings::applyDefaults(s, f.startDirectory, DistanceController::defaultSensorAddress());
    showSettings(f, s, true);
}

// The program settings file over the controls.
void applyProgramSettings(TForm1& f, const std::vector<std::string>& lines)
{
    ProgramSettings s = fromControls(f);
    settings::readProgramSettings(lines, s);
    showSettings(f, s, false);
}

} // namespace

void TForm1::FormCreate()
{
    startDirectory = text::fromQt(QDir::currentPath());

    // A settings file that is there but cannot be read is not a missing one: this run
    // goes on with the defaults, and the file is left alone at close, so the
    // operator's settings in it are not overwritten.
    unreadableSettings.clear();
    auto read = [this](const char* name, std::vector<std::string>& lines) {
        const text::ReadResult result = text::readFileLines(startPath(*this, name), lines);
        if (result == text::ReadResult::unreadable) {
            unreadableSettings.push_back(name);
            StatusBar->setText(MainStatusBar::messagePanel, QStringLiteral("Nie można odczytać pliku: ") + name);
        }
        return result;
    };

    std::vector<std::string> lines;
    switch (read(settings::programFileName, lines)) {
    case text::ReadResult::read:
        applyProgramSettings(*this, lines);
        break;
    case text::ReadResult::missing:
        StatusBar->setText(MainStatusBar::messagePanel, QStringLiteral("Nie znaleiono pliku: ") + settings::programFileName);
        [[fallthrough]];
    case text::ReadResult::unreadable:
        applyDefaults(*this);
        break;
    }
    if (CheckBox5->isChecked() && read(settings::editorFileName, lines) == text::ReadResult::read)
        Memo2->setLines(text::qtLines(lines));

    switch (read(settings::regulationFileName, lines)) {
    case text::ReadResult::read:
        // The lines stay in the log until something else writes there.
        Memo4->setLines(text::qtLines(lines));
        applyProgramText(lines);
        break;
    case text::ReadResult::missing:
        StatusBar->setText(MainStatusBar::messagePanel, QStringLiteral("Nie znaleiono pliku: ") + settings::regulationFileName);
        break;
    case text::ReadResult::unreadable:
        break;
    }

    const QStringList captions = {"Czas", "T1", "T2ster", "T3", "T4", "Odległość"};
    for (int row = 0; row < captions.size(); ++row)
        StringGrid1->setCell(0, row, captions[row]);
    fileSettingsTouched = false;
    const QString programs = QDir(text::toQt(startDirectory)).filePath(QStringLiteral("ctrl"));
    if (QFileInfo(programs).isDir())
        FileListBox2->setDirectory(programs);
    Timer1->setEnabled(false);

    distance().resetConnection();
    if (CheckBox6->isChecked())
        distance().startConnection();
    else
        Timer3->setEnabled(false);

    PageControl1->setCurrentIndex(measurementPageIndex);
    PageControl1->setTabVisible(servicePageIndex, false);
    PageControl1->setTabVisible(browserPageIndex, false);
    ToolButton6->setEnabled(!viewerProgram().isEmpty());
}

void TForm1::FormClose()
{
    // No measurement may write into the editor or the file while they are saved; an
    // exchange still running ends on its own worker, which the window stops last.
    measurement().stopMeasurementSeries();

    QStringList failed;
    auto save = [&](const char* name, const std::vector<std::string>& lines) {
        if (std::find(unreadableSettings.begin(), unreadableSettings.end(), name) != unreadableSettings.end()) {
            failed << QStringLiteral("Nie można było odczytać pliku: %1, pozostawiono go bez zmian.").arg(name);
            return;
        }
        // Through a temporary file: a failure keeps the old file whole.
        if (!text::writeLines(startPath(*this, name), lines))
            failed << QStringLiteral("Nie można zapisać pliku: ") + name;
    };
    save(settings::programFileName, composeFromControls(*this));
    save(settings::regulationFileName, programText());
    if (CheckBox5->isChecked())
        save(settings::editorFileName, text::linesOf(Memo2->lines()));

    if (failed.isEmpty())
        return;
    // No owner: the box outlives the closing window and keeps the program running
    // until the operator has read it.
    Question q{QStringLiteral("saveFailureBox"), QStringLiteral("Uwaga!"), failed.join(QLatin1Char('\n'))};
    q.withoutOwner = true;
    questions_->tell(q);
}

void TForm1::Button7Click()
{
    applyDefaults(*this);
}

void TForm1::ComboBox1Change()
{
    // Takes effect at the next exchange: the port is opened afresh for each one.
    controllerLink->setPortName(text::fromQt(ComboBox1->currentText()));
}
