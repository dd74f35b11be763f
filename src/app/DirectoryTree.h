#pragma once
#include <QTreeView>

class QFileSystemModel;

// The directory tree of the file panel. Moving it leaves the process's current
// directory alone: whoever needs the tree's directory asks for it and joins paths.
class DirectoryTree : public QTreeView {
    Q_OBJECT
public:
    explicit DirectoryTree(const QString& name, QWidget* parent = nullptr);

    QString directory() const { return dir; }
    // False, and nothing changes, when the directory does not exist.
    bool setDirectory(const QString& path);
    // The model of drives and directories (the drive list shows its top level).
    QFileSystemModel* fileSystem() const { return dirs; }

signals:
    void directoryChanged(const QString& path);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void moveTo(const QString& path);

    QFileSystemModel* dirs;
    QString dir;
    bool following = true; // keep the current directory in view while the tree loads
};
