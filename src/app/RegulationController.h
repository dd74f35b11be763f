#pragma once
// The regulation of the unit: its parameters and set point as the settings page holds
// them, the temperature program in its grid, the program files, the program read-back
// and the unit's clock. The blocks sent and the files saved are composed from the
// controls as they stand at the press, never read back from the log.
#include <memory>
#include <string>
#include <vector>

#include <QString>

class ControllerLink;
class FileList;
class LabeledEdit;
class QFileDialog;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTabWidget;
class QWidget;
class Questions;
class StatusPanels;
class StringGrid;
class TransmissionLog;
class UpDown;

class RegulationController {
public:
    struct Controls {
        LabeledEdit* LabeledEdit5 = nullptr; // proportional
        LabeledEdit* LabeledEdit6 = nullptr; // integral
        LabeledEdit* LabeledEdit7 = nullptr; // derivative
        LabeledEdit* LabeledEdit9 = nullptr; // lower limit
        LabeledEdit* LabeledEdit8 = nullptr; // upper limit
        QLineEdit* Edit3 = nullptr;          // set point
        QRadioButton* RadioButton1 = nullptr; // send the set point
        QRadioButton* RadioButton2 = nullptr; // send the program
        StringGrid* StringGrid2 = nullptr;   // the program
        UpDown* UpDown4 = nullptr;           // rows of the program grid
        QLabel* Label7 = nullptr;            // the program file's name
        FileList* FileListBox2 = nullptr;    // program files
        QLineEdit* Edit9 = nullptr;          // the unit's clock
        QFileDialog* SaveDialog1 = nullptr;
        QTabWidget* PageControl1 = nullptr;
        QWidget* TabSheet3 = nullptr;        // the service page, where replies show
    };

    // Commands go through `link`; the blocks sent and the program files show in `log`.
    RegulationController(const Controls& controls, ControllerLink& link, TransmissionLog& log, StatusPanels& panels,
                         Questions& questions);

    // The regulation block: parameters and set point or program, parameters alone, set
    // point or program alone; and the block that starts the program.
    void sendBoth();
    void sendParameters();
    void sendTarget();
    void startProgram();
    // Single-line commands.
    void sendSetPoint();
    void stopRegulation();
    void storeParameters();
    void setUnitClock();
    // Asks the unit for its program; the reply shows on the service page.
    void readProgramBack();

    // The program grid: its rows follow the spinner; the header when its tab shows; the
    // edit mask of a cell (empty: none).
    void resizeProgram();
    void showProgramHeader();
    QString editMask(int column) const;

    // The program file's lines from the regulation controls and the program grid; and
    // back: the controls and the grid from such lines.
    std::vector<std::string> programText() const;
    void applyProgramText(const std::vector<std::string>& lines);
    // The program file picked in the list into the controls; the program into a file
    // the operator names.
    void loadPickedProgram();
    void saveProgramAs();

private:
    void sendBlock(int mode, std::string (*wrap)(const std::string&) = nullptr);
    void sendEchoed(const std::string& command);
    void saveProgramFile(const QString& fileName, const std::vector<std::string>& lines);

    Controls c;
    ControllerLink& link_;
    TransmissionLog& log;
    StatusPanels& panels;
    Questions& questions_;
};
