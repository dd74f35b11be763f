#pragma once
// The measurements: the cycle (one at a time, presses made during one taken when it
// ends), single measurements and the periodic series, the measurement log (the editor
// and every N-th line to the file) and the zeroing of the distance. Callbacks of a
// measurement hold this object weakly, so that one ending after the window has gone
// does nothing.
#include <QObject>
#include <QString>

#include <memory>
#include <string>

#include "acquisition/MeasurementCycle.h"
#include "acquisition/MeasurementLine.h"
#include "acquisition/MeasurementLog.h"

class ControllerLink;
class DistanceController;
class IntervalTimer;
class MeasurementEditor;
class PressButton;
class Questions;
class RecordFiles;
class StatusPanels;
class StringGrid;
class Summary;
struct Station;

class MeasurementController : public QObject, public std::enable_shared_from_this<MeasurementController> {
    Q_OBJECT
public:
    // The controls the measurements write. What they are measured with (the time-stamp
    // format, the sources, the sensor's error marker and decimals, the file switch,
    // every N-th line, the series' interval) are the station's settings.
    struct Controls {
        StringGrid* StringGrid1;      // the readouts
        PressButton* ToolButton17;    // the series runs
        IntervalTimer* Timer2;        // the series' ticks
        PressButton* ToolButton21;    // the zeroing button
    };

    // The unit is polled through `link`, whose replies go into the line; the distance
    // is read through `distance`; the lines go to `editor` and to the file of `station`'s
    // name through `files`, the summary to `summary`.
    MeasurementController(const Controls& controls, const Station& station, ControllerLink& link,
                          DistanceController& distance, RecordFiles& files, MeasurementEditor& editor,
                          Summary& summary, StatusPanels& panels, Questions& questions);

    // "Pomiar": one measurement, after the one running; told when no source is on.
    void measureOnce();
    // "Start": one measurement and the series starts, or, running, it ends.
    void startOrEndSeries();
    // "Stop": the series ends at once, after presses still waiting their turn.
    void endSeries();
    // A tick of the series; one falling while a measurement runs is skipped.
    void tick();
    // Ends periodic measurement: Timer2 off, ToolButton17 released, presses waiting for
    // the running measurement dropped. A measurement already running still ends and
    // logs its line.
    void stopMeasurementSeries();

    // A periodic series runs (ToolButton17 shows it pressed).
    bool seriesRuns() const { return seriesRunning; }

    // The editor cleared when the operator says yes.
    void askToClearEditor();

    // The zero taken on the sensor's reading, or let go.
    void zeroDistance();
    // The zeroing button: enabled with the sensor on and zeroing not locked.
    void enableZeroing();


signals:
    // A measurement has been logged: its line is in Memo2 and, when due, in the file.
    void measurementTaken(const QString& line);

private:
    // Starts a measurement; false when one runs (a tick is then skipped).
    bool start();
    void finish();
    void log(const std::string& line);
    void releaseSeries();
    // `next`, only while this object (and so the window) is still there.
    measurement::Cycle::Next guarded(measurement::Cycle::Next next);

    Controls c;
    const Station& station;
    ControllerLink& link;
    DistanceController& distance;
    RecordFiles& files;
    MeasurementEditor& editor;
    Summary& summary;
    StatusPanels& panels;
    Questions& questions;

    measurement::Cycle cycle;
    // Taken when the measurement starts: the time stamp, its format and the sources.
    double stampedAt = 0;
    int format = measurement::noFormatSelected;
    measurement::Sources sources;

    double seriesStart = 0;
    bool seriesRunning = false; // ToolButton17 shows it
    measurement::Log measurementLog;
    bool zeroing = false;
};
