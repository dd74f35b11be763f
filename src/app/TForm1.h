#pragma once
#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/DistanceController.h"
#include "app/MainControls.h"
#include "app/MeasurementController.h"
#include "app/ModuleLineController.h"
#include "app/Questions.h"
#include "app/Sinks.h"
#include "app/Station.h"

class BrowserPage;
namespace records {
class FileLayer;
}

class ControllerLink;
class FilePanel;
class FilePanelController;
class FileStrip;
class MeasurementPage;
class RecordFiles;
class RegulationController;
class ServiceController;
class ServicePage;
class SettingsController;
class SettingsPage;

// The station's main window: the file panel on the left, the four pages on the right
// with the file strip over them, the status bar below. Every control is a private member
// under its own name (MainControls) and carries that name as its objectName, by which
// tests and tools find it. The handlers are the window's slots, named after their
// control and event; each forwards to the controller of its subsystem, which owns that
// part of the run-time state and is given only the controls it uses. The shared facts
// live in one Station made first; the controllers are made in one place, in one order,
// each given plain references to what it needs (see makeControllers).
class TForm1 : public QMainWindow, private MainControls {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Design client size.
    static constexpr int designWidth = 847;
    static constexpr int designHeight = 647;
    // Page indices of PageControl1.
    static constexpr int settingsPageIndex = 0;
    static constexpr int measurementPageIndex = 1;
    static constexpr int servicePageIndex = 2;
    static constexpr int browserPageIndex = 3;

    // Asked for the edit mask of a cell of StringGrid2 when its editor opens; Value
    // comes in empty and an empty mask means none.
    void StringGrid2GetEditMask(int ACol, int ARow, QString& Value);

    // The link to the controller unit: exchanges run on its worker thread, one at a
    // time in the order asked; what they show comes back to the slots of this window.
    ControllerLink& link() { return *link_; }

    // Every question to the operator goes through here: the real boxes and dialogs
    // unless a test installs its own; nullptr brings the real ones back.
    void setQuestions(std::unique_ptr<Questions> questions);
    // The door itself, whatever is installed behind it (errors from outside the window
    // are told through it).
    Questions& questions() { return questions_; }

    // Run without an operator at hand. "Start pomiarów." pressed once the sensor's
    // connection sequence has ended, so that a series starts by itself: at once when
    // none runs, when the page has loaded, or when the operator has answered No to
    // trying the page again (a Yes tries again first); and the window closed as its close box does, with the closing's questions
    // decided without the operator (a signal asked the process to end: `why` names it).
    void startSeriesWhenReady();
    void closeUnattended(const QString& why);

    // The controllers of the subsystems; each owns its part of the run-time state.
    // The module lines every exchange relays: their records and the channel grid.
    const ModuleLineController& moduleLines() const { return *moduleLines_; }
    // The distance sensor: its connection sequence, page reading and reading.
    const DistanceController& distance() const { return *distance_; }
    // The measurements: cycle, series, log and zeroing.
    const MeasurementController& measurement() const { return *measurement_; }
    // The shared facts (start directory, the measurement file's name, touched file
    // settings, the settings as they stand), for reading.
    const Station& station() const { return station_; }
    // What the file panel found (the viewer), for reading.
    const FilePanelController& files() const { return *files_; }
    // The measurement file and the module records: lines waiting for their file, the
    // retry, one more try (flush) before the window goes.
    const RecordFiles& recordFiles() const { return *recordFiles_; }
    // Test seam: the file layer under both record writers, so that a test or benchmark
    // can make the disk fail (full, refused); nullptr gives back the system's. Nothing
    // else of the record files is reachable from outside.
    void useRecordFileLayer(records::FileLayer* files);

signals:
    // A measurement has been logged: its line is in Memo2 and, when due, in the file.
    void measurementTaken(const QString& line);

public slots:
    // Start-up and shutdown.
    void FormCreate();
    void FormClose();
    // Settings defaults.
    void Button7Click();
    // File panel.
    void ToolButton1Click();
    void ToolButton3Click();
    void ToolButton6Click();
    void DirectoryListBox1Change();
    void FileListBox1DblClick();
    // Serial port choice.
    void ComboBox1Change();
    // Regulation parameters and set point.
    void ToolButton8Click();
    void Button12Click();
    void Button13Click();
    void Button14Click();
    void Button15Click();
    void ToolButton24Click();
    // Temperature program.
    void ToolButton7Click();
    void Button1Click();
    void FileListBox2Click();
    void TabSheet6Show();
    void UpDown4Click();
    void Button16Click();
    void Button17Click();
    // Service console.
    void Button4Click();
    void Button10Click();
    void Button11Click();
    void ComboBox2Change();
    // Parser test bench.
    void Button8Click();
    void Button9Click();
    // Distance sensor.
    void Timer3Timer();
    void Button2Click();
    void Button5Click();
    void Button6Click();
    void CheckBox6Click();
    // Measurement cycle.
    void ComboBox4Change();
    // Measurement log.
    void Edit2Change();
    void CheckBox1Click();
    void ToolButton14Click();
    // Acquisition controls.
    void ToolButton10Click();
    void ToolButton12Click();
    void ToolButton17Click();
    void ToolButton21Click();
    void CheckBox7Click();
    void Timer1Timer();
    void Timer2Timer();
    // Layout.
    void Button3Click();
    void Panel7Resize();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The pages and panels that build the controls (and own them as Qt parents).
    FilePanel* filePanel = nullptr;
    FileStrip* fileStrip = nullptr;
    SettingsPage* settingsPage = nullptr;
    MeasurementPage* measurementPage = nullptr;
    ServicePage* servicePage = nullptr;
    BrowserPage* browserPage = nullptr;

    // Made in makeControllers and gone in the reverse order of these members. The link
    // is made first but declared last, so that it goes first: its worker stops before
    // anything it reports to.
    Station station_;
    QuestionsDoor questions_;
    bool closingUnattended_ = false; // a signal asked the process to end
    std::unique_ptr<StatusPanels> panels_;
    std::unique_ptr<TransmissionLog> log_;
    std::unique_ptr<MeasurementEditor> editor_;
    std::unique_ptr<Summary> summary_;
    std::unique_ptr<RecordFiles> recordFiles_;
    std::unique_ptr<ModuleLineController> moduleLines_;
    std::unique_ptr<ServiceController> service_;
    std::unique_ptr<RegulationController> regulation_;
    // Shared with the browser's answers, which hold it weakly.
    std::shared_ptr<DistanceController> distance_;
    // Shared with the callbacks of a measurement, which hold it weakly.
    std::shared_ptr<MeasurementController> measurement_;
    std::unique_ptr<FilePanelController> files_;
    std::unique_ptr<SettingsController> settings_;
    std::unique_ptr<ControllerLink> link_;

    void makeControllers();
    // "Pomiary." shown, the service and browser tabs hidden (their pages stay).
    void showStartPages();

    void buildComponents();
    void buildRegions();
    void attachHints();
    void wireEvents();
    QWidget* stripSlotOf(int pageIndex) const;
    void placeFileStrip();
};
