#pragma once
#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/MainControls.h"
#include "app/MainState.h"
#include "app/Questions.h"

class BrowserPage;

class ControllerLink;
class FilePanel;
class FilePanelController;
class FileStrip;
class MeasurementPage;
class RegulationController;
class ServiceController;
class ServicePage;
class SettingsController;
class SettingsPage;

// The station's main window: the file panel on the left, the four pages on the right
// with the file strip over them, the status bar below. Every control is a public member
// under its own name (MainControls); the run-time state is MainState. The handlers are
// the window's slots, named after their control and event; those of regulation, the
// service console, the settings and the file panel forward to their controllers, which
// own their part of the state.
class TForm1 : public QMainWindow, public MainState, public MainControls {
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

    // The channel values of the measurement page: row 1 holds L1..L6, row 2 L7..L12,
    // column 0..5 within the row. Other places are ignored.
    void setChannelCell(int column, int row, const QString& text);

    // Asked for the edit mask of a cell of StringGrid2 when its editor opens; Value
    // comes in empty and an empty mask means none.
    void StringGrid2GetEditMask(int ACol, int ARow, QString& Value);

    // The link to the controller unit: exchanges run on its worker thread, one at a
    // time in the order asked; what they show comes back to the slots of this window.
    std::unique_ptr<ControllerLink> controllerLink;

    // The module-line handler of every exchange: parses the "WS72" line, records it,
    // shows its channels.
    void handleModuleLine(const std::string& line);

    // Reads the distance from the sensor page the browser holds (distanceRaw,
    // distanceText, as the page reading rules say) and then calls `then` on this
    // thread. It never waits: the page is read by a script call and `then` runs from
    // its callback. Without a loaded page both texts keep their values.
    void readDistancePage(std::function<void()> then);

    // Every question to the operator goes through here: the real boxes and dialogs
    // unless a test installs its own; nullptr brings the real ones back.
    void setQuestions(std::unique_ptr<Questions> questions);

    // The controllers of the subsystems; each owns its part of the run-time state.
    RegulationController& regulation() { return *regulation_; }
    ServiceController& service() { return *service_; }
    SettingsController& settings() { return *settings_; }
    FilePanelController& files() { return *files_; }

    FilePanel* filePanel = nullptr;
    FileStrip* fileStrip = nullptr;
    SettingsPage* settingsPage = nullptr;
    MeasurementPage* measurementPage = nullptr;
    ServicePage* servicePage = nullptr;
    BrowserPage* browserPage = nullptr;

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
    // --- distance sensor ---
public:
    // The sensor connection sequence from its first step, with the progress bar at 0:
    // what "Start" on the browser page does.
    void startSensorConnection();
    // The sensor page address of the defaults: KELVARIO_SENSOR_ADDRESS when set, else
    // the sensor's factory address, with "/meas.html?idx=0".
    static std::string defaultSensorAddress();

private:
    class DistanceController;
    // Made at first use; the browser's answers hold it weakly, so that one arriving
    // after the window has gone does nothing.
    std::shared_ptr<DistanceController> distanceControllerState;
    DistanceController& distanceController();
    // --- measurement ---
public:
    // Ends periodic measurement: Timer2 off, ToolButton17 released, presses waiting for
    // the running measurement dropped. A measurement already running still ends and
    // logs its line.
    void stopMeasurementSeries();
    // True from the start of a measurement until its line is logged.
    bool measurementCycleRunning() const;
signals:
    // A measurement has been logged: its line is in Memo2 and, when due, in the file.
    void measurementTaken(const QString& line);

private:
    class MeasurementController;
    // Made at the first measurement handler; callbacks of a measurement hold it weakly,
    // so that one ending after the window has gone does nothing.
    std::shared_ptr<MeasurementController> measurementControllerState;
    MeasurementController& measurementController();

    class ModuleLineController;
    std::unique_ptr<ModuleLineController> moduleLineController;

    std::unique_ptr<Questions> questions_;
    std::unique_ptr<ServiceController> service_;
    std::unique_ptr<RegulationController> regulation_;
    std::unique_ptr<SettingsController> settings_;
    std::unique_ptr<FilePanelController> files_;

    void connectController();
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
