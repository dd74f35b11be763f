#pragma once
// The station's settings: start-up fills the controls from the settings files in the
// start directory, shutdown writes them back, "Domyślne parametry." restores the
// defaults. Each line of the program settings file is bound to its control once, in
// one table (SettingsController.cpp), which also keeps the station's settings
// (Station::settings) following each control's signal as it changes; shutdown writes
// those values, not what it would read from the controls. It keeps the settings files
// that could not be read (left alone at close); the start directory, the measurement
// file's name and whether its settings were changed since start-up are the station's.
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "app/SettingsFiles.h"

class ControllerLink;
class DirectoryTree;
class FileList;
class LabeledEdit;
class MeasurementEditor;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTimeEdit;
class QWidget;
class Questions;
class RegulationController;
class StatusPanels;
class StringGrid;
class TransmissionLog;
class UpDown;
struct Station;
namespace settings {
struct ProgramSettings;
}

class SettingsController {
public:
    // The controls the settings file and the start-up touch.
    struct Controls {
        QWidget* window = nullptr; // its caption, place and height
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
        StringGrid* StringGrid1 = nullptr;
        FileList* FileListBox2 = nullptr;
    };

    // The port goes to `link`; the regulation file to `regulation` (and shown in `log`);
    // the editor's lines, when kept, to and from `editor`.
    SettingsController(const Controls& controls, Station& station, ControllerLink& link,
                       RegulationController& regulation, MeasurementEditor& editor, TransmissionLog& log,
                       StatusPanels& panels, Questions& questions);

    // Start-up: the start directory is the current one; the settings files from there
    // into the controls, the editor and the regulation.
    void startUp();
    // Shutdown: the settings files written; a failure is told.
    void shutDown();
    // "Domyślne parametry.": the lines the defaults restore.
    void restoreDefaults();
    // The port box's text becomes the port of the next exchange.
    void usePortName();

private:
    void showSettings(const settings::ProgramSettings& s, bool defaultsOnly);
    void applyProgramSettings(const std::vector<std::string>& lines);
    // The line of the table at `index` taken from its control, which has just changed.
    void take(std::size_t index);
    // Every line taken from the controls, right after they were shown.
    void takeShown();
    // The settings now: the station's, with its data lines and the window's place.
    settings::ProgramSettings current() const;
    // The 24 lines of the file.
    std::vector<std::string> compose() const;

    Controls c;
    Station& station;
    ControllerLink& link_;
    RegulationController& regulation_;
    MeasurementEditor& editor;
    TransmissionLog& log;
    StatusPanels& panels;
    Questions& questions_;

    settings::SettingsFiles files; // which of them could not be read: kept at close
    // The spinners' edits as typed, by line (the file keeps those, not the positions).
    std::string typed[24];
    // The receiver of the controls' signals, so that none arrives once this is gone.
    QObject watching;
};
