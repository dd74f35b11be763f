#pragma once
// The viewer's window: the list of a folder's files (newest first), the plot of the
// open file, following it as it grows, and the status line.
#include <QFileSystemWatcher>
#include <QMainWindow>
#include <QString>

#include <functional>

class FileFollower;
class PlotView;
class QLabel;
class QListWidget;
class QListWidgetItem;

class ViewerWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit ViewerWindow(QWidget* parent = nullptr);
    ~ViewerWindow() override;

    // A file is opened; a folder lists its files and opens the newest.
    void openPath(const QString& path);
    void openFile(const QString& file);
    void openFolder(const QString& folder);
    // The Open dialog; the window goes on while it is up.
    void askForFile();

    PlotView* plot() const { return plot_; }
    FileFollower* follower() const { return follower_; }
    QListWidget* fileList() const { return list_; }
    QString message() const;
    QString skippedText() const;

    // Where a save dialog's answer comes from: a dialog, or in tests this function
    // (an empty answer cancels).
    using SaveAnswer = std::function<QString(const QString& proposed)>;
    void setSaveAnswer(SaveAnswer answer) { saveAnswer_ = std::move(answer); }

    void savePng();
    void saveCsv();
    void copyCsv();
    bool writePng(const QString& path);
    bool writeCsv(const QString& path);

private:
    void showMessage(const QString& text);
    void refreshFolder();
    void fileChosen(QListWidgetItem* item);
    void followerGrew();
    void followerRestarted();
    void showCounts();
    void askSavePath(const QString& caption, const QString& proposed, const QString& filter,
                     std::function<void(const QString&)> then);
    QString proposedPath(const QString& extension) const;

    PlotView* plot_;
    FileFollower* follower_;
    QListWidget* list_;
    QLabel* message_;
    QLabel* lines_;
    QLabel* skipped_;
    QString folder_;
    QString shownPath_;     // the file whose data the plot shows
    bool rereading_ = false;
    QFileSystemWatcher folderWatcher_;
    SaveAnswer saveAnswer_;
};
