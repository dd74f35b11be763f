/*
 * Builds the file panel: a tool bar, a drive list, and a directory tree above a file list.
 * Choosing a drive moves the tree, and the tree's directoryChanged then moves the file list and
 * sets the drive list to the matching root. This cannot loop, because the panel listens to the
 * drive list's `activated`, which Qt emits for the operator's choice and not for setCurrentIndex.
 * The controls are kept in the shared MainControls, whose ImageList1 must exist before this
 * constructor runs.
 */
#include "app/FilePanel.h"
#include "app/Make.h"

#include "app/DirectoryTree.h"
#include "app/FileList.h"
#include "app/Icons.h"
#include "app/ImageList.h"
#include "app/MainControls.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSplitter>
#include <QStorageInfo>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QWidget* separator(const QString& name, QWidget* parent)
{
    auto* gap = new QWidget(parent);
    gap->setObjectName(name);
    gap->setFixedWidth(8);
    return gap;
}

QToolButton* barButton(const QString& name, const QIcon& icon, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(icon);
    b->setAutoRaise(true);
    b->setFixedSize(44, 26);
    b->setIconSize(QSize(20, 20));
    return b;
}

// The drives: the file system roots and mount points this machine reports (drive
// letters on Windows), read again each time the list opens so a stick plugged in
// later shows up. Each item carries its root path.
class DriveList : public QComboBox {
public:
    explicit DriveList(QWidget* parent)
        : QComboBox(parent)
    {
        setObjectName(QStringLiteral("DriveComboBox1"));
        fill();
    }

    void showPopup() override
    {
        // The root path is remembered instead of the row, since refilling may shift the rows. If
        // that volume has gone, findData gives -1 and std::max makes it row 0; the tree does not
        // move, as `activated` is not emitted.
        const QString shown = currentData().toString();
        fill();
        setCurrentIndex(std::max(0, findData(shown)));
        QComboBox::showPopup();
    }

private:
    void fill()
    {
        QMap<QString, QString> volumes; // root path -> volume name, in order of the paths
        // The map merges a root that both sources report. The second insert replaces the empty
        // name, so "/" followed by "/" with the name "system" gives one item, "/ [system]".
        for (const QFileInfo& drive : QDir::drives())
            volumes.insert(drive.filePath(), QString());
        for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
            // Bind mounts of single files are mount points too, but nothing to browse.
            if (volume.isValid() && volume.isReady() && QFileInfo(volume.rootPath()).isDir())
                volumes.insert(volume.rootPath(), volume.name());
        }
        clear();
        // The text shows native separators, but the item data keeps Qt's forward slashes, which
        // findData and showDriveOf compare with.
        for (auto v = volumes.cbegin(); v != volumes.cend(); ++v)
            addItem(QDir::toNativeSeparators(v.key()) + (v->isEmpty() ? QString() : QStringLiteral(" [%1]").arg(*v)),
                    v.key());
    }
};

} // namespace

FilePanel::FilePanel(MainControls& controls, QWidget* parent)
    : QFrame(parent)
    , c(controls)
{
    setObjectName(QStringLiteral("Panel7"));
    setFrameShape(QFrame::NoFrame);
    c.Panel7 = this;

    // The pictures must be in the list before the buttons below fetch them by the same numbers.
    c.ImageList1->add(3, icons::chooseFile(style()));
    c.ImageList1->add(4, icons::save(style()));
    c.ImageList1->add(5, icons::viewer());

    c.ToolBar1 = new QToolBar(this);
    c.ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    c.ToolBar1->setMovable(false);
    c.ToolBar1->setFixedHeight(29);
    c.ToolButton18 = separator(QStringLiteral("ToolButton18"), c.ToolBar1);
    c.ToolButton1 = barButton(QStringLiteral("ToolButton1"), c.ImageList1->picture(3), c.ToolBar1);
    c.ToolButton2 = separator(QStringLiteral("ToolButton2"), c.ToolBar1);
    c.ToolButton3 = barButton(QStringLiteral("ToolButton3"), c.ImageList1->picture(4), c.ToolBar1);
    c.ToolButton4 = separator(QStringLiteral("ToolButton4"), c.ToolBar1);
    c.ToolButton6 = barButton(QStringLiteral("ToolButton6"), c.ImageList1->picture(5), c.ToolBar1);
    c.ToolButton23 = separator(QStringLiteral("ToolButton23"), c.ToolBar1);
    // The order of this list is the order on the bar. The casts give its elements one common type.
    for (QWidget* w : {c.ToolButton18, static_cast<QWidget*>(c.ToolButton1), c.ToolButton2,
                       static_cast<QWidget*>(c.ToolButton3), c.ToolButton4,
                       static_cast<QWidget*>(c.ToolButton6), c.ToolButton23})
        c.ToolBar1->addWidget(w);

    c.DirectoryListBox1 = new DirectoryTree(QStringLiteral("DirectoryListBox1"), this);

    c.DriveComboBox1 = new DriveList(this);

    c.FileListBox1 = new FileList(QStringLiteral("FileListBox1"), this);
    c.FileListBox1->setMask(QString::fromLatin1(fileMask));
    // The tree's signal is not connected yet, so the file list gets its first directory directly.
    c.FileListBox1->setDirectory(c.DirectoryListBox1->directory());

    c.Splitter2 = make::splitter(QStringLiteral("Splitter2"), Qt::Vertical, c.DirectoryListBox1, c.FileListBox1,
                                 153, 424, this);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(c.ToolBar1);
    box->addWidget(c.DriveComboBox1);
    box->addWidget(c.Splitter2, 1);

    setMinimumWidth(minimumPanelWidth);
    setMaximumWidth(maximumPanelWidth);

    connect(c.DriveComboBox1, &QComboBox::activated, this, [this](int row) {
        c.DirectoryListBox1->setDirectory(c.DriveComboBox1->itemData(row).toString());
    });
    connect(c.DirectoryListBox1, &DirectoryTree::directoryChanged, this, [this](const QString& dir) {
        c.FileListBox1->setDirectory(dir);
        showDriveOf(dir);
    });
    // The first drive is set by hand too, as no directoryChanged has come from the tree.
    showDriveOf(c.DirectoryListBox1->directory());
}

void FilePanel::showDriveOf(const QString& path)
{
    // The deepest root the path lies under: "/work/x" is on "/work", not on "/".
    int best = -1;
    qsizetype bestLength = -1;
    for (int row = 0; row < c.DriveComboBox1->count(); ++row) {
        // Both sides of the comparison end in a slash so that only whole names match: "/workshop/"
        // does not start with "/work/", while the path "/work" itself still counts as lying under
        // that root.
        QString root = c.DriveComboBox1->itemData(row).toString();
        if (!root.endsWith(QLatin1Char('/')))
            root += QLatin1Char('/');
#ifdef Q_OS_WIN
        const Qt::CaseSensitivity names = Qt::CaseInsensitive;
#else
        const Qt::CaseSensitivity names = Qt::CaseSensitive;
#endif
        const bool under = (path + QLatin1Char('/')).startsWith(root, names);
        // With the roots "/" and "/work/" and the path "/work/x", both match with lengths 1 and 6,
        // so "/work" wins in whatever order the rows come.
        if (under && root.size() > bestLength) {
            best = row;
            bestLength = root.size();
        }
    }
    // When no root matches, the drive list keeps its present row.
    if (best >= 0)
        c.DriveComboBox1->setCurrentIndex(best);
}
