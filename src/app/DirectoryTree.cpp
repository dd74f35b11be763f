/*
 * Shows drives and directories from a read-only file system model and keeps the current one as a
 * clean path. A move by the operator and a call of setDirectory both end in moveTo, which signals
 * only a real change. While the model loads, the view keeps scrolling to the current item until a
 * mouse press, key or wheel turn stops it.
 */
#include "app/DirectoryTree.h"

#include "app/NameIconProvider.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTimer>

DirectoryTree::DirectoryTree(const QString& name, QWidget* parent)
    : QTreeView(parent)
    , dirs(new QFileSystemModel(this))
    , dir(QDir::cleanPath(QDir::currentPath()))
{
    setObjectName(name);
    dirs->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
    dirs->setReadOnly(true);
    dirs->setIconProvider(NameIconProvider::shared());
    dirs->setRootPath(QString());
    setModel(dirs);
    for (int column = 1; column < dirs->columnCount(); ++column)
        hideColumn(column);
    header()->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The selection is connected only further down, so setting the start here emits no
    // directoryChanged.
    const QModelIndex start = dirs->index(dir);
    setCurrentIndex(start);
    scrollTo(start);
    expand(start);
    // The tree fills in as the model reads the disk: keep the current directory in view
    // until the operator takes the tree in hand.
    auto follow = [this] {
        if (following)
            QTimer::singleShot(0, this, [this] {
                // The flag is tested again because the operator may have acted between the signal
                // and this deferred call.
                if (following)
                    scrollTo(currentIndex());
            });
    };
    connect(dirs, &QFileSystemModel::rowsInserted, this, follow);
    connect(dirs, &QFileSystemModel::layoutChanged, this, follow);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid())
                    moveTo(dirs->filePath(current));
            });
}

bool DirectoryTree::setDirectory(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir())
        return false;
    const QModelIndex index = dirs->index(QDir::cleanPath(info.absoluteFilePath()));
    if (!index.isValid())
        return false;
    setCurrentIndex(index); // reaches moveTo through the selection model
    // A move by the program turns following on again, as the new branch may still have to load.
    following = true;
    scrollTo(index);
    expand(index);
    // Usually dir equals this path by now and moveTo returns at once, so no second signal goes
    // out.
    moveTo(dirs->filePath(index));
    return true;
}

void DirectoryTree::moveTo(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    if (clean == dir)
        return;
    dir = clean;
    emit directoryChanged(dir);
}

void DirectoryTree::mousePressEvent(QMouseEvent* event)
{
    following = false;
    QTreeView::mousePressEvent(event);
}

void DirectoryTree::keyPressEvent(QKeyEvent* event)
{
    following = false;
    QTreeView::keyPressEvent(event);
}

void DirectoryTree::wheelEvent(QWheelEvent* event)
{
    following = false;
    QTreeView::wheelEvent(event);
}
