#include "app/SettingsController.h"

#include "app/DirectoryTree.h"
#include "app/FileList.h"
#include "app/LabeledEdit.h"
#include "app/ProgramSettings.h"
#include "app/Questions.h"
#include "app/RegulationController.h"
#include "app/SettingsFiles.h"
#include "app/Sinks.h"
#include "app/Station.h"
#include "app/StringGrid.h"
#include "app/UpDown.h"
#include "controller/ControllerLink.h"
#include "distance/DistancePage.h"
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
#include <QTimeEdit>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>

using settings::ProgramSettings;
using Controls = SettingsController::Controls;

namespace {

std::string textOf(const QLineEdit* edit)
{
    return text::fromQt(edit->text());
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
void placeWindow(QWidget& f, int left, int top, int outerHeight)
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

// What a line is read from and shown on: the controls, and the station's measurement
// directory and file name, which lines 2 and 4 hold (Label3 and Edit2 show them).
struct Bound {
    const Controls& c;
    Station& station;
};

// The measurement directory, and the tree on it when it is there (else the tree stays;
// moved, it tells the file panel, which takes the tree's own form of the path).
void showMeasurementDirectory(const Bound& t, const std::string& directory)
{
    t.station.measurementDirectory = directory;
    const QString dir = text::toQt(directory);
    t.c.Label3->setText(dir);
    t.c.DirectoryListBox1->setDirectory(dir);
}

// The settings table: each line of the program settings file bound to its control
// once. Reading the controls, showing the file or the defaults all go through it.
struct SettingBinding {
    int line;                                         // 1..24
    QObject* (*control)(const Controls&);             // whose signals wait while the table is shown
    void (*read)(const Bound&, ProgramSettings&);       // control -> value
    void (*show)(const Bound&, const ProgramSettings&); // value -> control; none when another line shows it
    bool restoredByDefaults;                          // "Domyślne parametry." sets it
    // The line as the file holds it, when that is not the value's own form: the text of
    // a spinner's edit as typed. None: the value as composeProgramSettings writes it.
    std::string (*written)(const Controls&) = nullptr;
    // Calls `changed` whenever the control's value changes (its own signal). None: the
    // line is the station's data or the window's place, read when it is needed.
    void (*watch)(const Controls&, QObject* receiver, const std::function<void()>& changed) = nullptr;
};

template <auto signal, class Control>
void watchSignal(Control* control, QObject* receiver, const std::function<void()>& changed)
{
    QObject::connect(control, signal, receiver, [changed] { changed(); });
}

QObject* noControl(const Controls&)
{
    return nullptr;
}

// The three kinds of control that most lines are: a check box, a text, a spinner.
template <auto control, auto field>
constexpr SettingBinding checkBoxLine(int line, bool restoredByDefaults)
{
    return {line, [](const Controls& c) -> QObject* { return c.*control; },
            [](const Bound& t, ProgramSettings& s) { s.*field = (t.c.*control)->isChecked(); },
            [](const Bound& t, const ProgramSettings& s) { (t.c.*control)->setChecked(s.*field); },
            restoredByDefaults, nullptr,
            [](const Controls& c, QObject* r, const std::function<void()>& f) {
                watchSignal<&QCheckBox::toggled>(c.*control, r, f);
            }};
}

template <auto control, auto field>
constexpr SettingBinding textLine(int line, bool restoredByDefaults)
{
    return {line, [](const Controls& c) -> QObject* { return c.*control; },
            [](const Bound& t, ProgramSettings& s) { s.*field = textOf(t.c.*control); },
            [](const Bound& t, const ProgramSettings& s) { (t.c.*control)->setText(text::toQt(s.*field)); },
            restoredByDefaults, nullptr,
            [](const Controls& c, QObject* r, const std::function<void()>& f) {
                watchSignal<&QLineEdit::textChanged>(static_cast<QLineEdit*>(c.*control), r, f);
            }};
}

template <auto control, auto field>
constexpr SettingBinding spinnerLine(int line, bool restoredByDefaults)
{
    return {line, [](const Controls& c) -> QObject* { return c.*control; },
            [](const Bound& t, ProgramSettings& s) { s.*field = (t.c.*control)->position(); },
            [](const Bound& t, const ProgramSettings& s) { (t.c.*control)->setPosition(s.*field); },
            restoredByDefaults};
}

// A spinner whose line holds the text of its edit as typed, not the spinner's position.
template <auto control, auto edit, auto field>
constexpr SettingBinding spinnerLineWrittenAsText(int line, bool restoredByDefaults)
{
    SettingBinding b = spinnerLine<control, field>(line, restoredByDefaults);
    b.written = [](const Controls& c) { return textOf(c.*edit); };
    // The position follows the edit's text, and so does the line.
    b.watch = [](const Controls& c, QObject* r, const std::function<void()>& f) {
        watchSignal<&QLineEdit::textChanged>(c.*edit, r, f);
    };
    return b;
}

const SettingBinding settingsTable[settings::programLineCount] = {
    {1, [](const Controls& c) -> QObject* { return c.ComboBox1; },
     [](const Bound& t, ProgramSettings& s) { s.portName = text::fromQt(t.c.ComboBox1->currentText()); },
     [](const Bound& t, const ProgramSettings& s) { t.c.ComboBox1->setEditText(text::toQt(s.portName)); }, true,
     nullptr,
     [](const Controls& c, QObject* r, const std::function<void()>& f) {
         watchSignal<&QComboBox::currentTextChanged>(c.ComboBox1, r, f);
     }},
    {2, [](const Controls& c) -> QObject* { return c.Label3; },
     [](const Bound& t, ProgramSettings& s) { s.measurementDirectory = t.station.measurementDirectory; },
     [](const Bound& t, const ProgramSettings& s) { showMeasurementDirectory(t, s.measurementDirectory); }, true},
    textLine<&Controls::LabeledEdit1, &ProgramSettings::tcpPort>(3, true),
    {4, [](const Controls& c) -> QObject* { return c.Edit2; },
     [](const Bound& t, ProgramSettings& s) { s.measurementFileName = t.station.fileName; },
     [](const Bound& t, const ProgramSettings& s) {
         t.station.fileName = s.measurementFileName;
         t.c.Edit2->setText(text::toQt(s.measurementFileName));
     }, true},
    {5, [](const Controls& c) -> QObject* { return c.DateTimePicker1; },
     [](const Bound& t, ProgramSettings& s) { s.intervalSeconds = t.c.DateTimePicker1->time().msecsSinceStartOfDay() / 1000; },
     [](const Bound& t, const ProgramSettings& s) {
         t.c.DateTimePicker1->setTime(QTime::fromMSecsSinceStartOfDay(s.intervalSeconds * 1000));
     }, true, nullptr,
     [](const Controls& c, QObject* r, const std::function<void()>& f) {
         watchSignal<&QTimeEdit::timeChanged>(c.DateTimePicker1, r, f);
     }},
    checkBoxLine<&Controls::CheckBox4, &ProgramSettings::checkSensorConnection>(6, true),
    spinnerLineWrittenAsText<&Controls::UpDown1, &Controls::Edit1, &ProgramSettings::everyNth>(7, false),
    spinnerLineWrittenAsText<&Controls::UpDown2, &Controls::Edit5, &ProgramSettings::editorLineLimit>(8, false),
    checkBoxLine<&Controls::CheckBox5, &ProgramSettings::rememberEditor>(9, true),
    {10, [](const Controls& c) -> QObject* { return c.LabeledEdit2; },
     [](const Bound& t, ProgramSettings& s) { s.userName = textOf(t.c.LabeledEdit2); },
     [](const Bound& t, const ProgramSettings& s) {
         t.c.LabeledEdit2->setText(text::toQt(s.userName));
         t.c.window->setWindowTitle(
             text::toQt(settings::captionWithUser(s.userName, text::fromQt(t.c.window->windowTitle()))));
     }, false, nullptr,
     [](const Controls& c, QObject* r, const std::function<void()>& f) {
         watchSignal<&QLineEdit::textChanged>(static_cast<QLineEdit*>(c.LabeledEdit2), r, f);
     }},
    checkBoxLine<&Controls::CheckBox6, &ProgramSettings::readDistance>(11, true),
    checkBoxLine<&Controls::CheckBox7, &ProgramSettings::blockZeroing>(12, true),
    spinnerLineWrittenAsText<&Controls::UpDown3, &Controls::Edit3, &ProgramSettings::setPoint>(13, true),
    checkBoxLine<&Controls::CheckBox3, &ProgramSettings::pollController>(14, true),
    {15, [](const Controls& c) -> QObject* { return c.ComboBox4; },
     [](const Bound& t, ProgramSettings& s) { s.timeFormat = t.c.ComboBox4->currentIndex(); },
     [](const Bound& t, const ProgramSettings& s) { t.c.ComboBox4->setCurrentIndex(s.timeFormat); }, true, nullptr,
     [](const Controls& c, QObject* r, const std::function<void()>& f) {
         watchSignal<&QComboBox::currentIndexChanged>(c.ComboBox4, r, f);
     }},
    textLine<&Controls::LabeledEdit3, &ProgramSettings::sensorAddress>(16, true),
    textLine<&Controls::LabeledEdit4, &ProgramSettings::mainMarker>(17, true),
    textLine<&Controls::Edit6, &ProgramSettings::detailMarker>(18, true),
    textLine<&Controls::LabeledEdit11, &ProgramSettings::decimals>(19, true),
    textLine<&Controls::LabeledEdit10, &ProgramSettings::errorMarker>(20, true),
    // The window's place and height are shown together, with line 23.
    {21, noControl, [](const Bound& t, ProgramSettings& s) { s.left = t.c.window->pos().x(); }, nullptr, false},
    {22, noControl, [](const Bound& t, ProgramSettings& s) { s.top = t.c.window->pos().y(); }, nullptr, false},
    {23, noControl, [](const Bound& t, ProgramSettings& s) { s.height = t.c.window->frameGeometry().height(); },
     [](const Bound& t, const ProgramSettings& s) { placeWindow(*t.c.window, s.left, s.top, s.height); }, false},
    checkBoxLine<&Controls::CheckBox8, &ProgramSettings::appendSetPoint>(24, false),
};

// What the controls hold now, as the settings file has it: taken once, right after the
// settings have been shown with the controls' signals held back.
ProgramSettings fromControls(const Bound& t)
{
    ProgramSettings s;
    for (const SettingBinding& b : settingsTable)
        b.read(t, s);
    return s;
}

} // namespace

SettingsController::SettingsController(const Controls& controls, Station& station, ControllerLink& link,
                                       RegulationController& regulation, MeasurementEditor& editor,
                                       TransmissionLog& log, StatusPanels& panels, Questions& questions)
    : c(controls)
    , station(station)
    , link_(link)
    , regulation_(regulation)
    , editor(editor)
    , log(log)
    , panels(panels)
    , questions_(questions)
{
    // Each line follows its control from here on; these connections come before any
    // handler's, so that a handler of the same signal reads the new value.
    for (std::size_t i = 0; i < std::size(settingsTable); ++i)
        if (settingsTable[i].watch)
            settingsTable[i].watch(c, &watching, [this, i] { take(i); });
    // Until a settings file or the defaults are shown, the controls hold their designed
    // values: a short file leaves the rest of them as they are.
    takeShown();
}

void SettingsController::take(std::size_t index)
{
    const SettingBinding& b = settingsTable[index];
    b.read({c, station}, station.settings);
    if (b.written)
        typed[b.line - 1] = b.written(c);
}

void SettingsController::takeShown()
{
    station.settings = fromControls({c, station});
    for (const SettingBinding& b : settingsTable)
        if (b.written)
            typed[b.line - 1] = b.written(c);
}

ProgramSettings SettingsController::current() const
{
    ProgramSettings s = station.settings;
    const Bound from{c, station};
    for (const SettingBinding& b : settingsTable)
        if (!b.watch)
            b.read(from, s);
    return s;
}

std::vector<std::string> SettingsController::compose() const
{
    std::vector<std::string> lines = settings::composeProgramSettings(current());
    for (const SettingBinding& b : settingsTable)
        if (b.written)
            lines[b.line - 1] = typed[b.line - 1];
    return lines;
}

// Shows the settings (all of them, or those the defaults restore) with the controls'
// signals held back, then does once what the handlers of those controls would have:
// a new file name marks the file settings touched, the port box's text is the port.
// The zeroing button follows its switches by the window's next step.
void SettingsController::showSettings(const ProgramSettings& s, bool defaultsOnly)
{
    const std::string fileNameBefore = station.fileName;
    {
        std::vector<QSignalBlocker> held;
        held.reserve(std::size(settingsTable));
        for (const SettingBinding& b : settingsTable)
            if (QObject* control = b.control(c); control && (b.restoredByDefaults || !defaultsOnly))
                held.emplace_back(control);
        const Bound target{c, station};
        for (const SettingBinding& b : settingsTable)
            if (b.show && (b.restoredByDefaults || !defaultsOnly))
                b.show(target, s);
    }
    takeShown();
    if (station.fileName != fileNameBefore)
        station.fileSettingsTouched = true;
    usePortName();
}

void SettingsController::restoreDefaults()
{
    ProgramSettings s = current();
    settings::applyDefaults(s, station.startDirectory, distance::defaultSensorAddress());
    showSettings(s, true);
}

// The program settings file over the controls.
void SettingsController::applyProgramSettings(const std::vector<std::string>& lines)
{
    ProgramSettings s = current();
    settings::readProgramSettings(lines, s);
    showSettings(s, false);
}

void SettingsController::startUp()
{
    station.startDirectory = text::fromQt(QDir::currentPath());

    // What each file could not give is said on the panel; an unreadable one is kept
    // from being written over at close (settings::SettingsFiles).
    const std::filesystem::path start = text::pathFromCp1250(station.startDirectory);
    auto read = [this, &start](const char* name) {
        settings::SettingsFiles::Read r = files.read(start, name);
        if (!r.message.empty())
            panels.message(r.message);
        return r;
    };

    if (const auto program = read(settings::programFileName); program.result == text::ReadResult::read)
        applyProgramSettings(program.lines);
    else
        restoreDefaults();
    if (station.settings.rememberEditor)
        if (const auto kept = read(settings::editorFileName); kept.result == text::ReadResult::read)
            editor.restore(kept.lines);
    if (const auto regulation = read(settings::regulationFileName); regulation.result == text::ReadResult::read) {
        // The lines stay in the log until something else writes there.
        log.show(regulation.lines);
        regulation_.applyProgramText(regulation.lines);
    }

    const QStringList captions = {"Czas", "T1", "T2ster", "T3", "T4", "Odległość"};
    for (int row = 0; row < captions.size(); ++row)
        c.StringGrid1->setCell(0, row, captions[row]);
    station.fileSettingsTouched = false;
    const QString programs = QDir(text::toQt(station.startDirectory)).filePath(QStringLiteral("ctrl"));
    if (QFileInfo(programs).isDir())
        c.FileListBox2->setDirectory(programs);
}

void SettingsController::shutDown()
{
    const std::filesystem::path start = text::pathFromCp1250(station.startDirectory);
    std::vector<std::string> failed;
    auto save = [&](const char* name, const std::vector<std::string>& lines) {
        if (std::string failure = files.write(start, name, lines); !failure.empty())
            failed.push_back(std::move(failure));
    };
    save(settings::programFileName, compose());
    save(settings::regulationFileName, regulation_.programText());
    if (station.settings.rememberEditor)
        save(settings::editorFileName, editor.lines());

    if (failed.empty())
        return;
    // No owner: the box outlives the closing window and keeps the program running
    // until the operator has read it.
    Question q{QStringLiteral("saveFailureBox"), QStringLiteral("Uwaga!"),
               text::toQt(settings::SettingsFiles::failureText(failed))};
    q.withoutOwner = true;
    questions_.tell(q);
}

void SettingsController::usePortName()
{
    // Takes effect at the next exchange: the port is opened afresh for each one.
    link_.setPortName(station.settings.portName);
}
