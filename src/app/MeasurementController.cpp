#include "app/MeasurementController.h"

#include "acquisition/LocalClock.h"
#include "acquisition/MeasurementFile.h"
#include "app/DistanceController.h"
#include "app/IntervalTimer.h"
#include "app/PressButton.h"
#include "app/Questions.h"
#include "app/RecordFiles.h"
#include "app/Sinks.h"
#include "app/Station.h"
#include "app/StringGrid.h"
#include "controller/ControllerLink.h"
#include "distance/DistancePage.h"
#include "text/QtText.h"

#include <QTimer>

namespace {

// The sensor page is read by a script call that answers within moments; should its
// answer never come, the measurement goes on with the distance texts as they stand
// rather than stopping every later one.
constexpr int distanceReadLimitMs = 10000;

} // namespace

MeasurementController::MeasurementController(const Controls& controls, const Station& station,
                                             ControllerLink& link, DistanceController& distance, RecordFiles& files,
                                             MeasurementEditor& editor, Summary& summary, StatusPanels& panels,
                                             Questions& questions)
    : c(controls)
    , station(station)
    , link(link)
    , distance(distance)
    , files(files)
    , editor(editor)
    , summary(summary)
    , panels(panels)
    , questions(questions)
{
}

measurement::Cycle::Next MeasurementController::guarded(measurement::Cycle::Next next)
{
    return [weak = weak_from_this(), next = std::move(next)] {
        if (weak.lock())
            next();
    };
}

bool MeasurementController::start()
{
    if (cycle.running())
        return false;
    stampedAt = localNow();
    const settings::ProgramSettings& s = station.settings;
    format = s.timeFormat;
    sources = {s.pollController, s.appendSetPoint, s.readDistance};

    measurement::Cycle::Steps steps;
    if (sources.pollUnit)
        steps.poll = [this](measurement::Cycle::Next next) {
            // The reply fields are written when the poll's end arrives; a link that is
            // shutting down takes no request, and the measurement goes on without it.
            measurement::Cycle::Next done = guarded(std::move(next));
            if (!link.pollController(done))
                done();
        };
    if (sources.readDistance)
        steps.readDistance = [this](measurement::Cycle::Next next) {
            measurement::Cycle::Next done = guarded(std::move(next));
            QTimer::singleShot(distanceReadLimitMs, this, done);
            distance.readPage(done);
        };
    steps.finish = [this] { finish(); };
    return cycle.start(std::move(steps));
}

void MeasurementController::finish()
{
    measurement::MeasurementInput in;
    in.format = format;
    in.stampedAt = stampedAt;
    in.measurementStart = seriesStart;
    in.sources = sources;
    in.reply = &link.replies();
    in.distanceRaw = distance.raw();
    in.distanceText = distance.text();
    in.errorMarker = station.settings.errorMarker;
    in.decimalsText = station.settings.decimals;
    // The line formats the distance with the decimals of the settings, which the
    // sensor's reading keeps from then on.
    TPomiar quantity = distance.quantity();
    const measurement::Measurement m = measurementLog.compose(in, quantity);
    distance.useDecimals(quantity.decimals);

    for (const std::string& message : m.messages)
        panels.message(message);
    for (const auto& [row, value] : m.gridCells)
        c.StringGrid1->setCell(1, row, text::toQt(value));
    log(m.line);
    summary.show(m.summary);
    emit measurementTaken(text::toQt(m.line));
}

void MeasurementController::log(const std::string& line)
{
    editor.append(line);

    measurement::FileLogSettings settings;
    settings.writeToFile = station.writeToFile;
    settings.everyNth = station.settings.everyNth;
    settings.directory = station.measurementDirectory;
    settings.fileName = station.fileName;
    const measurement::FileLogResult r = measurementLog.toFile(line, sources, settings, files.measurements());
    for (const std::string& message : r.messages)
        panels.message(message);
    // A new file listed; lines that could not go wait for the retry.
    files.take(r.report, false);
}

// --- The controls that take measurements -----------------------------------------------

void MeasurementController::measureOnce()
{
    if (!station.settings.pollController && !station.settings.readDistance) {
        const QString text = QStringLiteral("Wyłączone czytanie pomiarów!.");
        const QString title = QStringLiteral("Uwaga!");
        questions.tell({QStringLiteral("noSourcesBox"), title, text});
        return;
    }
    // A press during a measurement is taken when that one has ended.
    cycle.whenIdle([this] {
        editor.showFileName(text::toQt(station.fileName));
        start();
    });
}

void MeasurementController::startOrEndSeries()
{
    cycle.whenIdle([this] {
        const bool running = !seriesRunning;
        seriesRunning = running;
        c.ToolButton17->setChecked(running);
        seriesStart = localNow();
        // The picker's time in milliseconds: 00:01 gives 1000, 00:00 never ticks.
        c.Timer2->setInterval(station.settings.intervalSeconds * 1000);
        start();
        c.Timer2->setEnabled(running);
    });
}

void MeasurementController::releaseSeries()
{
    seriesRunning = false;
    c.ToolButton17->setChecked(false);
    c.Timer2->setEnabled(false);
}

void MeasurementController::endSeries()
{
    // At once, even during a measurement; but after presses still waiting for the
    // running one, so that the presses take effect in the order they were made.
    if (cycle.hasWaiting())
        cycle.whenIdle([this] { releaseSeries(); });
    else
        releaseSeries();
}

void MeasurementController::tick()
{
    start();
}

void MeasurementController::stopMeasurementSeries()
{
    cycle.dropWaiting();
    releaseSeries();
}

// --- The measurement log -------------------------------------------------------------------

void MeasurementController::askToClearEditor()
{
    const QString text = QStringLiteral("Czy wyczyścić edytor?.");
    const QString title = QStringLiteral("Ostrzeżenie !");
    auto answer = [this, weak = weak_from_this()](bool yes) {
        if (yes && weak.lock())
            editor.clear();
    };
    questions.ask({QStringLiteral("clearEditorBox"), title, text, QMessageBox::Warning,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel},
                   answer);
}

// --- Zeroing -------------------------------------------------------------------------------

void MeasurementController::zeroDistance()
{
    distance.readValue([this, weak = weak_from_this()](std::optional<std::string> value) {
        if (!weak.lock())
            return;
        // Without a number nothing changes, the button's state included.
        if (distance.zeroOn(value, zeroing))
            c.ToolButton21->setChecked(zeroing);
        else
            panels.message(QString::fromUtf8(distance::noReadingToZeroMessage));
    });
}

void MeasurementController::enableZeroing()
{
    c.ToolButton21->setEnabled(station.settings.readDistance && !station.settings.blockZeroing);
}
