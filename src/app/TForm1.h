#pragma once
#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/DistanceController.h"
#include "app/MainControls.h"
#include "app/MainState.h"
#include "app/MeasurementController.h"
#include "app/ModuleLineController.h"
#include "app/Questions.h"

class BrowserPage;

class ControllerLink;
class FilePanel;
class FileStrip;
class MeasurementPage;
class ServicePage;
class SettingsPage;

// The station's main window: the file panel on the left, the four pages on the right
// with the file strip over them, the status bar below. Every control is a public member
// under its own name (MainControls); the run-time state is MainState, but for what the
// controllers of the measurements, the distance sensor and the module lines own. The
// handlers are the window's slots, named after their control and event.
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

    // Asked for the edit mask of a cell of StringGrid2 when its editor opens; Value
    // comes in empty and an empty mask means none.
    void StringGrid2GetEditMask(int ACol, int ARow, QString& Value);

    // The link to the controller unit: exchanges run on its worker thread, one at a
    // time in the order asked; what they show comes back to the slots of this window.
    std::unique_ptr<ControllerLink> controllerLink;

    // The module lines every exchange relays: their records and the channel grid.
    ModuleLineController& moduleLines();

    // The distance sensor: its connection sequence, page reading and reading.
    DistanceController& distance();
    // The measurements: cycle, series, log and zeroing.
    MeasurementController& measurement();

    // Every question to the operator goes through here: the real boxes and dialogs
    // unless a test installs its own; nullptr brings the real ones back.
    void setQuestions(std::unique_ptr<Questions> questions);

    FilePanel* filePanel = nullptr;
    FileStrip* fileStrip = nullptr;
    SettingsPage* settingsPage = nullptr;
    MeasurementPage* measurementPage = nullptr;
    ServicePage* servicePage = nullptr;
    BrowserPage* browserPage = nullptr;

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
    // Each subsystem keeps the members its handlers need in its own block below.
    // --- settings, start-up and shutdown ---

private:
    // --- file panel and viewer ---
public:
    // The viewer program: in the start directory, else beside this program; empty
    // when neither has it.
    QString viewerProgram() const;

private:
    void choosePanelFile(QFileDialog* dialog, std::function<void(const QString& fileName)> then);
    void saveSummary(const QString& fileName);
    // --- regulation and temperature program ---
public:
    // The program file's lines from the regulation controls and the program grid; and
    // back: the controls and the grid from such lines.
    std::vector<std::string> programText() const;
    void applyProgramText(const std::vector<std::string>& lines);

private:
    // --- distance sensor ---
    // Shared with the browser's answers, which hold it weakly.
    std::shared_ptr<DistanceController> distance_;
    // --- measurement ---
    // Shared with the callbacks of a measurement, which hold it weakly.
    std::shared_ptr<MeasurementController> measurement_;

    std::unique_ptr<ModuleLineController> moduleLines_;

    std::unique_ptr<Questions> questions_;

    void connectController();
    // Sends a command of the service console, keeping or clearing the log first.
    void sendServiceCommand(const std::string& command);

    void buildComponents();
    void buildRegions();
    void attachHints();
    void wireEvents();
    QWidget* stripSlotOf(int pageIndex) const;
    void placeFileStrip();
};
