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

// What the controls hold now, as the settings file has it.
ProgramSettings fromControls(const TForm1& f)
{
    ProgramSettings s;
    s.portName = text::fromQt(f.ComboBox1->currentText());
    s.measurementDirectory = text::fromQt(f.Label3->text());
    s.tcpPort = textOf(f.LabeledEdit1);
    s.measurementFileName = textOf(f.Edit2);
    s.intervalSeconds = f.DateTimePicker1->time().msecsSinceStartOfDay() / 1000;
    s.checkSensorConnection = f.CheckBox4->isChecked();
    s.everyNth = f.UpDown1->position();
    s.editorLineLimit = f.UpDown2->position();
    s.rememberEditor = f.CheckBox5->isChecked();
    s.userName = textOf(f.LabeledEdit2);
    s.readDistance = f.CheckBox6->isChecked();
    s.blockZeroing = f.CheckBox7->isChecked();
    s.setPoint = f.UpDown3->position();
    s.pollController = f.CheckBox3->isChecked();
    s.timeFormat = f.ComboBox4->currentIndex();
    s.sensorAddress = textOf(f.LabeledEdit3);
    s.mainMarker = textOf(f.LabeledEdit4);
    s.detailMarker = textOf(f.Edit6);
    s.decimals = textOf(f.LabeledEdit11);
    s.errorMarker = textOf(f.LabeledEdit10);
    s.left = f.pos().x();
    s.top = f.pos().y();
    s.height = f.frameGeometry().height();
    s.appendSetPoint = f.CheckBox8->isChecked();
    return s;
}

// The measurement directory, and the tree on it when it is there (else the tree stays).
void showMeasurementDirectory(TForm1& f, const std::string& directory)
{
    const QString dir = text::toQt(directory);
    f.Label3->setText(dir);
    f.DirectoryListBox1->setDirectory(dir);
}

// The values the defaults set, in their order; the others are left as they are.
void showDefaults(TForm1& f, const ProgramSettings& s)
{
    f.ComboBox1->setEditText(text::toQt(s.portName));
    showMeasurementDirectory(f, s.measurementDirectory);
    f.LabeledEdit1->setText(text::toQt(s.tcpPort));
    f.Edit2->setText(text::toQt(s.measurementFileName));
    f.DateTimePicker1->setTime(QTime::fromMSecsSinceStartOfDay(s.intervalSeconds * 1000));
    f.LabeledEdit3->setText(text::toQt(s.sensorAddress));
    f.LabeledEdit4->setText(text::toQt(s.mainMarker));
    f.Edit6->setText(text::toQt(s.detailMarker));
    f.LabeledEdit11->setText(text::toQt(s.decimals));
    f.LabeledEdit10->setText(text::toQt(s.errorMarker));
    f.CheckBox4->setChecked(s.checkSensorConnection);
    f.CheckBox5->setChecked(s.rememberEditor);
    f.CheckBox6->setChecked(s.readDistance);
    f.CheckBox3->setChecked(s.pollController);
    f.CheckBox7->setChecked(s.blockZeroing);
    f.UpDown3->setPosition(s.setPoint);
    f.ComboBox4->setCurrentIndex(s.timeFormat);
}

void applyDefaults(TForm1& f)
{
    ProgramSettings s = fromControls(f);
    settings::applyDefaults(s, f.startDirectory, TForm1::defaultSensorAddress());
    showDefaults(f, s);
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

// The program settings file over the controls, in the file's order.
void applyProgramSettings(TForm1& f, const std::vector<std::string>& lines)
{
    ProgramSettings s = fromControls(f);
    settings::readProgramSettings(lines, s);
    f.ComboBox1->setEditText(text::toQt(s.portName));
    showMeasurementDirectory(f, s.measurementDirectory);
    f.LabeledEdit1->setText(text::toQt(s.tcpPort));
    f.measurementFileName = s.measurementFileName; // Edit2 takes it at the end
    f.DateTimePicker1->setTime(QTime::fromMSecsSinceStartOfDay(s.intervalSeconds * 1000));
    f.CheckBox4->setChecked(s.checkSensorConnection);
    f.UpDown1->setPosition(s.everyNth);
    f.UpDown2->setPosition(s.editorLineLimit);
    f.CheckBox5->setChecked(s.rememberEditor);
    f.LabeledEdit2->setText(text::toQt(s.userName));
    f.setWindowTitle(text::toQt(settings::captionWithUser(s.userName, text::fromQt(f.windowTitle()))));
    f.CheckBox6->setChecked(s.readDistance);
    f.CheckBox7->setChecked(s.blockZeroing);
    f.UpDown3->setPosition(s.setPoint);
    f.CheckBox3->setChecked(s.pollController);
    f.ComboBox4->setCurrentIndex(s.timeFormat);
    f.LabeledEdit3->setText(text::toQt(s.sensorAddress));
    f.LabeledEdit4->setText(text::toQt(s.mainMarker));
    f.Edit6->setText(text::toQt(s.detailMarker));
    f.LabeledEdit11->setText(text::toQt(s.decimals));
    f.LabeledEdit10->setText(text::toQt(s.errorMarker));
    placeWindow(f, s.left, s.top, s.height);
    f.CheckBox8->setChecked(s.appendSetPoint);
    f.Edit2->setText(text::toQt(f.measurementFileName));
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
    CheckBox7Click(); // the zeroing button as the two boxes now stand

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

    ComboBox1Change();
    const QStringList captions = {"Czas", "T1", "T2ster", "T3", "T4", "Odległość"};
    for (int row = 0; row < captions.size(); ++row)
        StringGrid1->setCell(0, row, captions[row]);
    fileSettingsTouched = false;
    const QString programs = QDir(text::toQt(startDirectory)).filePath(QStringLiteral("ctrl"));
    if (QFileInfo(programs).isDir())
        FileListBox2->setDirectory(programs);
    Timer1->setEnabled(false);

    sensorConnectState = 0;
    if (CheckBox6->isChecked())
        startSensorConnection();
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
    stopMeasurementSeries();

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
    std::vector<std::string> program = settings::composeProgramSettings(fromControls(*this));
    // The every-N-th count, the line limit and the set point are kept as their edits
    // show them, not as their spinners stand.
    program[6] = textOf(Edit1);
    program[7] = textOf(Edit5);
    program[12] = textOf(Edit3);
    save(settings::programFileName, program);
    save(settings::regulationFileName, programText());
    if (CheckBox5->isChecked())
        save(settings::editorFileName, text::linesOf(Memo2->lines()));

    if (failed.isEmpty())
        return;
    const QString message = failed.join(QLatin1Char('\n'));
    if (showSaveFailure) {
        showSaveFailure(message);
    } else {
        // No owner: the box outlives the closing window and keeps the program running
        // until the operator has read it.
        questions::openBox(nullptr, QStringLiteral("saveFailureBox"), QMessageBox::Warning, QStringLiteral("Uwaga!"),
                           message, QMessageBox::Ok, {});
    }
}

void TForm1::Button7Click()
{
    applyDefaults(*this);
    CheckBox7Click();
}

void TForm1::ComboBox1Change()
{
    // Takes effect at the next exchange: the port is opened afresh for each one.
    controllerLink->setPortName(text::fromQt(ComboBox1->currentText()));
}
