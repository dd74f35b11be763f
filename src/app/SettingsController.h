#pragma once
// The station's settings: start-up fills the controls from the settings files in the
// start directory, shutdown writes them back, "Domyślne parametry." restores the
// defaults. Each line of the program settings file is bound to its control once, in
// one table (SettingsController.cpp). It keeps the start directory, the settings files
// that could not be read (left alone at close) and whether the measurement file's
// settings were changed since start-up.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QString>

class ControllerLink;
class DirectoryTree;
class FileList;
class IntervalTimer;
class LabeledEdit;
class LineMemo;
class MainStatusBar;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTimeEdit;
class QToolButton;
class QWidget;
class Questions;
class RegulationController;
class StringGrid;
class UpDown;
namespace settings {
struct ProgramSettings;
}

class SettingsController {
public:
    // The controls the settings file and the start-up touch.
    struct Controls {
        QWidget* window = nullptr; // its caption, place and height
        MainStatusBar* StatusBar = nullptr;
        QComboBox* ComboBox1 = nullptr;
        QLabel* Label3 = nullptr;
        DirectoryTree* DirectoryListBox1 = nullptr;
        LabeledEdit* LabeledEdit1 = nullptr;
        QLineEdit* Edit2 = nullptr;
        QTimeEdit* DateTimePicker1 = nullptr;
        QCheckBox* CheckBox4 = nullptr;
        UpDown* UpDown1 = nullptr;
        QLineEdit* Edit1 = nullptr;
        UpDown* UpDown2 = nullptr;
        QLineEdit* Edit5 = nullptr;
        QCheckBox* CheckBox5 = nullptr;
        LabeledEdit* LabeledEdit2 = nullptr;
        QCheckBox* CheckBox6 = nullptr;
        QCheckBox* CheckBox7 = nullptr;
        UpDown* UpDown3 = nullptr;
        QLineEdit* Edit3 = nullptr;
        QCheckBox* CheckBox3 = nullptr;
        QComboBox* ComboBox4 = nullptr;
        LabeledEdit* LabeledEdit3 = nullptr;
        LabeledEdit* LabeledEdit4 = nullptr;
        QLineEdit* Edit6 = nullptr;
        LabeledEdit* LabeledEdit11 = nullptr;
        LabeledEdit* LabeledEdit10 = nullptr;
        QCheckBox* CheckBox8 = nullptr;
        LineMemo* Memo2 = nullptr; // the measurement editor, kept across runs
        LineMemo* Memo4 = nullptr; // shows the regulation file read
        StringGrid* StringGrid1 = nullptr;
        FileList* FileListBox2 = nullptr;
        IntervalTimer* Timer1 = nullptr;
        IntervalTimer* Timer3 = nullptr;
        QToolButton* ToolButton6 = nullptr;
    };

    // What start-up, shutdown and the defaults need of the rest of the window.
    struct Neighbours {
        std::function<void(const std::string&)> setMeasurementFileName; // along with Edit2 by line 4
        std::function<void()> resetSensorConnection; // back to the first step at start-up
        std::function<void()> fileNameChanged;    // Edit2's handler
        std::function<void()> timeFormatChanged;  // ComboBox4's
        std::function<void()> zeroingLockChanged; // CheckBox7's
        std::function<void()> startSensorConnection;
        std::function<void()> stopMeasurementSeries;
        std::function<std::string()> defaultSensorAddress;
        std::function<bool()> viewerFound;
        std::function<void()> showStartPages;
    };

    SettingsController(const Controls& controls, Neighbours neighbours, const std::unique_ptr<ControllerLink>& link,
                       const std::unique_ptr<Questions>& questions, RegulationController& regulation);

    // Start-up: the settings files into the controls, the sensor connection, the pages.
    void startUp();
    // Shutdown: the series stopped, the settings files written; a failure is told.
    void shutDown();
    // "Domyślne parametry.": the lines the defaults restore.
    void restoreDefaults();
    // The port box's text becomes the port of the next exchange.
    void usePortName();

    // The working directory at start-up, where the settings files live.
    const std::string& startDirectory() const { return startDirectory_; }
    void setStartDirectory(const std::string& directory) { startDirectory_ = directory; }
    // Edit2 or CheckBox1 changed since start-up.
    bool fileSettingsTouched() const { return fileSettingsTouched_; }
    void setFileSettingsTouched(bool touched) { fileSettingsTouched_ = touched; }

private:
    void showSettings(const settings::ProgramSettings& s, bool defaultsOnly);
    void applyProgramSettings(const std::vector<std::string>& lines);

    Controls c;
    Neighbours n;
    const std::unique_ptr<ControllerLink>& link_;
    const std::unique_ptr<Questions>& questions_;
    RegulationController& regulation_;

    std::string startDirectory_;
    bool fileSettingsTouched_ = false;
    std::vector<std::string> unreadableSettings_; // settings files there but not read: kept at close
};
