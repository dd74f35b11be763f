#pragma once
#include <QListView>

class QFileSystemModel;
class QSortFilterProxyModel;

// The files of one directory whose names match a mask of patterns separated by ";":
// "*.dan" (that extension, any case), "*." (no extension), "*.*" (every file).
// Directories and hidden files are not listed.
class FileList : public QListView {
    Q_OBJECT
public:
    explicit FileList(const QString& name, QWidget* parent = nullptr);

    void setMask(const QString& mask);
    QString mask() const { return fileMask; }
    // False, and nothing changes, when the directory does not exist.
    bool setDirectory(const QString& path);
    QString directory() const { return dir; }
    // The selected file's name without directory; empty when none is selected.
    QString fileName() const;
    // Reads the directory again.
    void refresh();

    static bool matchesMask(const QString& fileName, const QString& mask);

signals:
    // The selection moved to another file (empty: no file selected).
    void fileNameChanged(const QString& fileName);
    // The operator moved the selection to a file with the keyboard: for a list whose
    // click acts on the file, the same act.
    void movedByKey(const QString& fileName);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QFileSystemModel* files;
    QSortFilterProxyModel* filter;
    QString fileMask = QStringLiteral("*.*");
    QString dir;
};
