// Measurement handlers of the main window: the measurement cycle, the measurement log
// and the controls that take single and periodic measurements.
#include "app/TForm1.h"

#include "app/EditorBound.h"
#include "app/LineMemo.h"
#include "acquisition/LocalClock.h"
#include "acquisition/MeasurementCycle.h"
#include "acquisition/MeasurementFile.h"
#include "acquisition/MeasurementLine.h"
#include "app/FileList.h"
#include "app/IntervalTimer.h"
#include "app/LabeledEdit.h"
#include "app/MainStatusBar.h"
#include "app/PressButton.h"
#include "app/Questions.h"
#include "app/ServiceController.h"
#include "app/SettingsController.h"
#include "app/StringGrid.h"
#include "app/UpDown.h"
#include "controller/ControllerLink.h"
#include "text/QtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimeEdit>
#include <QTimer>

namespace {

// The sensor page is read by a script call that answers within moments; should its
// answer never come, the measurement goes on with the distance texts as they stand
// rather than stopping every later one.
constexpr int distanceReadLimitMs = 10000;

} // namespace

// What the measurement handlers keep beyond the window's state: the cycle with the
// choices made at its start.
class TForm1::MeasurementController : public std::enable_shared_from_this<MeasurementController> {
public:
    explicit MeasurementController(TForm1& form)
        : f(form)
    {
    }

    // Starts a measurement; false when one runs (a tick is then skipped).
    bool start();

    TForm1& f;
    measurement::Cycle cycle;
    std::optional<std::string> decimalsTextUsed;

private:
    void finish();
    void log(const std::string& line);
    // `next`, only while this object (and so the window) is still there.
    measurement::Cycle::Next guarded(measurement::Cycle::Next next);

    // Taken when the measurement starts: the time stamp, its format and the sources.
    double stampedAt = 0;
    int format = measurement::noFormatSelected;
    measurement::Sources sources;
};

measurement::Cycle::Next TForm1::MeasurementController::guarded(measurement::Cycle::Next next)
{
    return [weak = weak_from_this(), next = std::move(next)] {
        if (weak.lock())
            next();
    };
}

bool TForm1::MeasurementController::start()
{
    if (cycle.running())
        return false;
    stampedAt = localNow();
    format = f.ComboBox4->currentIndex();
    sources = {f.CheckBox3->isChecked(), f.CheckBox8->isChecked(), f.CheckBox6->isChecked()};

    measurement::Cycle::Steps steps;
    if (sources.pollUnit)
        steps.poll = [this](measurement::Cycle::Next next) {
            // The reply fields are written when the poll's end arrives; a link that is
            // shutting down takes no request, and the measurement goes on without it.
            measurement::Cycle::Next done = guarded(std::move(next));
            if (!f.controllerLink->pollController(done))
                done();
        };
    if (sources.readDistance)
        steps.readDistance = [this](measurement::Cycle::Next next) {
            measurement::Cycle::Next done = guarded(std::move(next));
            QTimer::singleShot(distanceReadLimitMs, &f, done);
            f.readDistancePage(done);
        };
    steps.finish = [this] { finish(); };
    return cycle.start(std::move(steps));
}

void TForm1::MeasurementController::finish()
{
    measurement::MeasurementInput in;
    in.format = format;
    in.stampedAt = stampedAt;
    in.measurementStart = f.measurementStart;
    in.sources = sources;
    in.reply = &f.service().replies();
    in.distanceRaw = f.distanceRaw;
    in.distanceText = f.distanceText;
    in.errorMarker = text::fromQt(f.LabeledEdit10->text());
    in.decimalsText = text::fromQt(f.LabeledEdit11->text());
    const measurement::Measurement m = measurement::composeMeasurement(
        in, f.distanceQuantity, {f.distanceHistory, f.distanceHistoryIndex, decimalsTextUsed});

    for (const std::string& message : m.messages)
        f.StatusBar->setText(MainStatusBar::messagePanel, text::toQt(message));
    for (const auto& [row, value] : m.gridCells)
        f.StringGrid1->setCell(1, row, text::toQt(value));
    log(m.line);
    f.Memo1->setLines(text::qtLines(m.summary));
    emit f.measurementTaken(text::toQt(m.line));
}

void TForm1::MeasurementController::log(const std::string& line)
{
    appendBounded(f.Memo2, line, f.UpDown2->position());

    measurement::FileLogSettings settings;
    settings.writeToFile = f.CheckBox1->isChecked();
    settings.everyNth = f.UpDown1->position();
    settings.directory = text::fromQt(f.Label3->text());
    settings.fileName = f.measurementFileName;
    const measurement::FileLogResult r = measurement::logToFile(line, sources, settings, f.fileCountdown);
    if (!r.message.empty())
        f.StatusBar->setText(MainStatusBar::messagePanel, text::toQt(r.message));
    if (r.append.created) {
        // The list re-reads its directory so the new file shows; the name typed in
        // Edit2 stays as it was.
        const QString name = f.Edit2->text();
        f.FileListBox1->refresh();
        f.Edit2->setText(name);
    }
}

TForm1::MeasurementController& TForm1::measurementController()
{
    if (!measurementControllerState) {
        measurementControllerState = std::make_shared<MeasurementController>(*this);
        // The file name follows Edit2 from the start, also before its first change.
        measurementFileName = text::fromQt(Edit2->text());
    }
    return *measurementControllerState;
}

bool TForm1::measurementCycleRunning() const
{
    return measurementControllerState && measurementControllerState->cycle.running();
}

namespace {
void endSeries(TForm1& f)
{
    f.ToolButton17->setChecked(false);
    f.Timer2->setEnabled(false);
}
} // namespace

void TForm1::stopMeasurementSeries()
{
    if (measurementControllerState)
        measurementControllerState->cycle.dropWaiting();
    endSeries(*this);
}

// --- Measurement cycle -------------------------------------------------------------------

// The format is read when a measurement starts.
void TForm1::ComboBox4Change() {}

// --- Measurement log -----------------------------------------------------------------------

void TForm1::Edit2Change()
{
    settings_->setFileSettingsTouched(true);
    measurementFileName = text::fromQt(Edit2->text());
}

void TForm1::CheckBox1Click()
{
    settings_->setFileSettingsTouched(true);
}

void TForm1::ToolButton14Click()
{
    const QString text = QStringLiteral("Czy wyczyścić edytor?.");
    const QString title = QStringLiteral("Ostrzeżenie !");
    auto answer = [self = QPointer<TForm1>(this)](bool yes) {
        if (yes && self)
            self->Memo2->clear();
    };
    questions_->ask({QStringLiteral("clearEditorBox"), title, text, QMessageBox::Warning,
                     QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel},
                    answer);
}

// --- Acquisition controls ------------------------------------------------------------------

void TForm1::ToolButton12Click()
{
    if (!CheckBox3->isChecked() && !CheckBox6->isChecked()) {
        const QString text = QStringLiteral("Wyłączone czytanie pomiarów!.");
        const QString title = QStringLiteral("Uwaga!");
        questions_->tell({QStringLiteral("noSourcesBox"), title, text});
        return;
    }
    // A press during a measurement is taken when that one has ended.
    measurementController().cycle.whenIdle([this] {
        Label13->setText(Edit2->text());
        measurementController().start();
    });
}

void TForm1::ToolButton17Click()
{
    measurementController().cycle.whenIdle([this] {
        const bool running = !ToolButton17->isChecked();
        ToolButton17->setChecked(running);
        measurementStart = localNow();
        // The picker's time of day in milliseconds: 00:01 gives 1000, 00:00 never ticks.
        Timer2->setInterval(DateTimePicker1->time().msecsSinceStartOfDay());
        measurementController().start();
        Timer2->setEnabled(running);
    });
}

void TForm1::ToolButton10Click()
{
    // At once, even during a measurement; but after presses still waiting for the
    // running one, so that the presses take effect in the order they were made.
    MeasurementController& run = measurementController();
    if (run.cycle.hasWaiting())
        run.cycle.whenIdle([this] { endSeries(*this); });
    else
        endSeries(*this);
}

void TForm1::Timer1Timer() {}

void TForm1::Timer2Timer()
{
    // A tick that falls while a measurement runs is skipped: one at a time.
    measurementController().start();
}
