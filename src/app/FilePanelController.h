#pragma once
// The file panel: where the measurement file goes, a stored file into the measurement
// editor, the summary into a file, and the viewer started on a file or a directory.
#include <functional>
#include <memory>
#include <string>

#include <QString>

class DirectoryTree;
class FileList;
class MeasurementEditor;
class QFileDialog;
class QLabel;
class QLineEdit;
class Questions;
class StatusPanels;
class Summary;
struct Station;

class FilePanelController {
public:
    struct Controls {
        DirectoryTree* DirectoryListBox1 = nullptr;
        FileList* FileListBox1 = nullptr;
        QLabel* Label3 = nullptr;   // shows the measurement directory
        QLineEdit* Edit2 = nullptr; // the measurement file's name
        QFileDialog* OpenDialog1 = nullptr;
        QFileDialog* SaveDialog1 = nullptr;
    };

    // `station` gives the start directory, the measurement file's name (which a new
    // directory keeps) and the name picked in the list; a file opened goes to `editor`.
    FilePanelController(const Controls& controls, Station& station, MeasurementEditor& editor,
                        const Summary& summary, StatusPanels& panels, Questions& questions);

    // The tree moved: the measurement file goes with it, under the same name. Also
    // once at start, for the tree's first directory.
    void directoryChanged();
    // The file picked in the list into the editor, its last lines when it is long.
    void openPickedFile();
    // The operator names the measurement file, in any directory.
    void chooseMeasurementFile();
    // The summary into a file the operator names.
    void saveSummaryAs();
    // The viewer on the selected file, or on the directory.
    void openViewer();
    // The viewer program: in the start directory, else beside this program; empty
    // when neither has it.
    QString viewerProgram() const;

private:
    void showMeasurementDirectory(const QString& directory);
    void choosePanelFile(QFileDialog* dialog, std::function<void(const QString& fileName)> then);
    void saveSummary(const QString& fileName);

    Controls c;
    Station& station;
    MeasurementEditor& editor;
    const Summary& summary;
    StatusPanels& panels;
    Questions& questions_;
};
