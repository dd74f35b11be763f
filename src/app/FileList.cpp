#include "app/FileList.h"

#include "app/NameIconProvider.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QSortFilterProxyModel>

namespace {

class MaskFilter : public QSortFilterProxyModel {
public:
    MaskFilter(const QString* mask, const QString* dir, QObject* parent)
        : QSortFilterProxyModel(parent)
        , mask(mask)
        , dir(dir)
    {
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const auto* model = static_cast<const QFileSystemModel*>(sourceModel());
        const QModelIndex index = model->index(row, 0, parent);
        // The directories leading to the listed one must pass, or nothing shows; by
        // their path, as one the model has not looked at yet does not know it is a
        // directory. Other directories are not listed.
        if (leadsTo(model->filePath(index), *dir))
            return true;
        return !model->isDir(index) && FileList::matchesMask(model->fileName(index), *mask);
    }

private:
    static bool leadsTo(const QString& path, const QString& listed)
    {
        if (path.isEmpty() || !listed.startsWith(path))
            return false;
        return listed.size() == path.size() || path.endsWith(QLatin1Char('/')) || listed[path.size()] == QLatin1Char('/');
    }

    const QString* mask;
    const QString* dir;
};

} // namespace

FileList::FileList(const QString& name, QWidget* parent)
    : QListView(parent)
    , files(new QFileSystemModel(this))
    , filter(new MaskFilter(&fileMask, &dir, this))
{
    setObjectName(name);
    // The model keeps the directories too: one that it dropped would take the listed
    // directory beneath it out of the list.
    files->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
    files->setReadOnly(true);
    files->setIconProvider(NameIconProvider::shared());
    filter->setSourceModel(files);
    filter->setDynamicSortFilter(true);
    setModel(filter);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // A click moves the current item before it selects it, the keyboard and the
    // program may do it the other way round: the name is taken after either.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { emit fileNameChanged(fileName()); });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { emit fileNameChanged(fileName()); });
    // Until told otherwise it lists the current directory.
    setDirectory(QDir::currentPath());
}

void FileList::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex before = currentIndex();
    QListView::keyPressEvent(event);
    if (currentIndex() != before && !fileName().isEmpty())
        emit movedByKey(fileName());
}

void FileList::setMask(const QString& mask)
{
    fileMask = mask;
    filter->invalidate();
}

bool FileList::setDirectory(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir())
        return false;
    dir = QDir::cleanPath(info.absoluteFilePath());
    const QModelIndex root = files->setRootPath(dir);
    filter->invalidate(); // the way to the new directory passes the filter now
    setRootIndex(filter->mapFromSource(root));
    clearSelection();
    emit fileNameChanged(QString());
    return true;
}

QString FileList::fileName() const
{
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !selectionModel()->isSelected(current))
        return {};
    return files->fileName(filter->mapToSource(current));
}

void FileList::refresh()
{
    if (dir.isEmpty())
        return;
    // Dropping and setting the root makes the model read the directory afresh.
    files->setRootPath(QString());
    setRootIndex(filter->mapFromSource(files->setRootPath(dir)));
}

bool FileList::matchesMask(const QString& fileName, const QString& mask)
{
    const QStringList patterns = mask.split(QChar(';'), Qt::SkipEmptyParts);
    for (QString pattern : patterns) {
        pattern = pattern.trimmed();
        if (pattern == QLatin1String("*.*") || pattern == QLatin1String("*"))
            return true;
        if (pattern == QLatin1String("*.")) {
            if (!fileName.contains(QChar('.')))
                return true;
            continue;
        }
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                                    QRegularExpression::CaseInsensitiveOption);
        if (re.match(fileName).hasMatch())
            return true;
    }
    return false;
}
