/*
 * Joins a follower that reads a file and reports by signals, the plot that draws its data, and the
 * list and status labels around them. A path from the command line, the dialog or the list ends in
 * openFile, which hands it to the follower. The restarted signal then gives the plot the new
 * reader's data, and grew has it take in what was added since. Saving goes through askSavePath,
 * which calls back with the chosen path, so the picture or CSV is made from the view as it stands
 * at that moment.
 */
#include "ViewerWindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QSaveFile>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>

#include "Export.h"
#include "FileFollower.h"
#include "PlotView.h"
#include "text/QtText.h"

// The widgets made here without a parent get one below from the splitter and the status bar, which
// then own them.
ViewerWindow::ViewerWindow(QWidget* parent)
    : QMainWindow(parent), plot_(new PlotView), follower_(new FileFollower(this)), list_(new QListWidget),
      message_(new QLabel), lines_(new QLabel), skipped_(new QLabel)
{
    setObjectName(QStringLiteral("ViewerWindow"));
    setWindowTitle(tr("Wizualizator"));
    resize(1100, 700);

    list_->setObjectName(QStringLiteral("fileList"));
    list_->hide();
    auto* split = new QSplitter;
    split->addWidget(list_);
    split->addWidget(plot_);
    // Index 1 is the plot, so it takes the extra width when the window grows. The call needs both
    // widgets added already. The starting sizes, 220 + 880, fill the 1100 set above.
    split->setStretchFactor(1, 1);
    split->setSizes({220, 880});
    setCentralWidget(split);

    message_->setObjectName(QStringLiteral("statusMessage"));
    lines_->setObjectName(QStringLiteral("lineCount"));
    skipped_->setObjectName(QStringLiteral("skippedLines"));
    statusBar()->addWidget(message_, 1);
    statusBar()->addPermanentWidget(lines_);
    statusBar()->addPermanentWidget(skipped_);
    skipped_->hide();

    auto* open = new QAction(tr("Otwórz…"), this);
    open->setShortcut(QKeySequence::Open);
    connect(open, &QAction::triggered, this, &ViewerWindow::askForFile);
    auto* all = new QAction(tr("Pokaż całość"), this);
    connect(all, &QAction::triggered, plot_, &PlotView::resetView);
    auto* png = new QAction(tr("Zapisz obraz PNG…"), this);
    connect(png, &QAction::triggered, this, &ViewerWindow::savePng);
    auto* copy = new QAction(tr("Kopiuj dane CSV"), this);
    copy->setShortcut(QKeySequence::Copy);
    connect(copy, &QAction::triggered, this, &ViewerWindow::copyCsv);
    auto* csv = new QAction(tr("Zapisz dane CSV…"), this);
    connect(csv, &QAction::triggered, this, &ViewerWindow::saveCsv);
    auto* quit = new QAction(tr("Zakończ"), this);
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu* file = menuBar()->addMenu(tr("Plik"));
    file->addActions({open, png, csv, copy});
    file->addSeparator();
    file->addAction(quit);
    QMenu* view = menuBar()->addMenu(tr("Widok"));
    view->addAction(all);
    QToolBar* bar = addToolBar(tr("Narzędzia"));
    bar->setMovable(false);
    bar->addActions({open, all, png, copy, csv});

    connect(follower_, &FileFollower::restarted, this, &ViewerWindow::followerRestarted);
    connect(follower_, &FileFollower::grew, this, &ViewerWindow::followerGrew);
    // Whole percent by integer division: 512 of 2048 bytes gives 25. A total of 0 shows 0 instead
    // of dividing by it.
    connect(follower_, &FileFollower::progress, this, [this](qint64 done, qint64 total) {
        showMessage(tr("Wczytywanie… %1%").arg(total > 0 ? done * 100 / total : 0));
    });
    connect(follower_, &FileFollower::problem, this, &ViewerWindow::showMessage);
    // One gesture can send both signals; fileChosen compares paths so that the file already
    // followed is not opened again.
    connect(list_, &QListWidget::itemActivated, this, &ViewerWindow::fileChosen);
    connect(list_, &QListWidget::itemClicked, this, &ViewerWindow::fileChosen);
    connect(&folderWatcher_, &QFileSystemWatcher::directoryChanged, this, &ViewerWindow::refreshFolder);
    showCounts();
}

// Child widgets and the follower are deleted through their Qt parents, so the raw pointers need no
// cleanup.
ViewerWindow::~ViewerWindow() = default;

QString ViewerWindow::message() const
{
    return message_->text();
}

QString ViewerWindow::skippedText() const
{
    // isHidden, not isVisible: the label counts as shown once showCounts has made it so, even
    // while the window itself is not on screen.
    return skipped_->isHidden() ? QString() : skipped_->text();
}

void ViewerWindow::showMessage(const QString& text)
{
    message_->setText(text);
}

void ViewerWindow::openPath(const QString& path)
{
    // A path that does not exist is no directory either, so it goes to openFile.
    if (QFileInfo(path).isDir())
        openFolder(path);
    else
        openFile(path);
}

void ViewerWindow::openFile(const QString& file)
{
    const QFileInfo info(file);
    setWindowTitle(tr("Wizualizator — %1").arg(info.fileName()));
    // Shown before the follower starts, so that its own progress or problem text can replace it.
    showMessage(info.absoluteFilePath());
    follower_->open(info.absoluteFilePath());
}

void ViewerWindow::openFolder(const QString& folder)
{
    // One folder is watched at a time. removePaths warns when given an empty list, hence the test.
    if (!folderWatcher_.directories().isEmpty())
        folderWatcher_.removePaths(folderWatcher_.directories());
    // Set before refreshFolder, which lists whatever folder_ names.
    folder_ = QFileInfo(folder).absoluteFilePath();
    folderWatcher_.addPath(folder_);
    list_->show();
    refreshFolder();
    if (list_->count() == 0) {
        setWindowTitle(tr("Wizualizator — %1").arg(folder_));
        showMessage(tr("Brak plików pomiarów w folderze: %1").arg(folder_));
        return;
    }
    list_->setCurrentRow(0);
    // Selecting a row by code sends neither of the connected list signals, so the file is opened
    // explicitly.
    fileChosen(list_->item(0));
}

void ViewerWindow::refreshFolder()
{
    // Taken as a copy before clear() deletes the items. The selection is found again by absolute
    // path, since a changed file may move to another row; a file no longer listed leaves nothing
    // selected.
    const QString current = list_->currentItem() ? list_->currentItem()->data(Qt::UserRole).toString() : QString();
    list_->clear();
    const QFileInfoList entries =
        QDir(folder_).entryInfoList(QDir::Files | QDir::Readable, QDir::Time); // newest first
    for (const QFileInfo& e : entries) {
        if (!viewer::offeredInFolder(e.fileName().toStdString()))
            continue;
        auto* item = new QListWidgetItem(e.fileName(), list_);
        item->setData(Qt::UserRole, e.absoluteFilePath());
        item->setToolTip(tr("%1\nzmieniony %2").arg(e.absoluteFilePath(),
                                                     e.lastModified().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
        if (e.absoluteFilePath() == current)
            list_->setCurrentItem(item);
    }
}

void ViewerWindow::fileChosen(QListWidgetItem* item)
{
    if (!item)
        return;
    const QString path = item->data(Qt::UserRole).toString();
    if (path != follower_->path())
        openFile(path);
}

void ViewerWindow::askForFile()
{
    auto* dialog = new QFileDialog(this, tr("Otwórz plik pomiarów"), folder_,
                                   tr("Pliki pomiarów (*.dan *.txt *.wsd *);;Wszystkie pliki (*)"));
    dialog->setObjectName(QStringLiteral("openDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    connect(dialog, &QFileDialog::fileSelected, this, &ViewerWindow::openFile);
    // Cancelling says something only while no file is open; otherwise the message about the
    // current one stays.
    connect(dialog, &QFileDialog::rejected, this, [this] {
        if (follower_->path().isEmpty())
            showMessage(tr("Nie wybrano pliku. Otwórz plik przyciskiem „Otwórz…”."));
    });
    // open() returns at once, which lets main call this before the event loop runs; the dialog
    // deletes itself on closing.
    dialog->open();
}

void ViewerWindow::followerRestarted()
{
    const auto* reader = follower_->reader();
    // The plot keeps this pointer without owning the data, so it must be replaced whenever the
    // reader is. Without a reader it gets null and shows nothing.
    plot_->setData(reader ? &reader->data() : nullptr, follower_->kind());
    plot_->setFileDate(fileDateOf(follower_->path()));
    // The same file read again: it was replaced or shortened.
    rereading_ = follower_->path() == shownPath_;
    // Stored only after the comparison above, which would otherwise be true for each file.
    shownPath_ = follower_->path();
    showMessage(tr("Wczytywanie… %1").arg(shownPath_));
    showCounts();
}

void ViewerWindow::followerGrew()
{
    // Goes before dataChanged: setting the date only stores it, and the redraw then uses it.
    plot_->setFileDate(fileDateOf(follower_->path()));
    plot_->dataChanged();
    // Replaces only a loading text, recognised by its first word, so a note such as a finished
    // save is kept while the file grows. The loading messages must go on starting with this word,
    // in translations too.
    if (message_->text().startsWith(tr("Wczytywanie")))
        showMessage(rereading_ ? tr("Plik zmieniony, wczytano go od nowa: %1").arg(shownPath_) : shownPath_);
    showCounts();
}

void ViewerWindow::showCounts()
{
    const auto* reader = follower_->reader();
    const long read = reader ? reader->data().readLines : 0;
    const long skipped = reader ? reader->data().skippedLines : 0;
    lines_->setText(tr("linie: %1").arg(read));
    skipped_->setText(tr("pominięto %1 linii").arg(skipped));
    skipped_->setVisible(skipped > 0);
}

QString ViewerWindow::proposedPath(const QString& extension) const
{
    const QFileInfo info(follower_->path());
    if (follower_->path().isEmpty())
        return QDir(folder_.isEmpty() ? QDir::currentPath() : folder_).filePath(QStringLiteral("wykres") + extension);
    // Only the last suffix is dropped: "a.b.dan" with ".png" proposes "a.b.png" beside the source
    // file.
    return info.dir().filePath(info.completeBaseName() + extension);
}

void ViewerWindow::askSavePath(const QString& caption, const QString& proposed, const QString& filter,
                               std::function<void(const QString&)> then)
{
    // With an answer function set, `then` runs before this returns; with the dialog it runs later,
    // and not at all on cancel.
    if (saveAnswer_) {
        const QString path = saveAnswer_(proposed);
        if (!path.isEmpty())
            then(path);
        return;
    }
    auto* dialog = new QFileDialog(this, caption, proposed, filter);
    dialog->setObjectName(QStringLiteral("saveDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->selectFile(proposed);
    connect(dialog, &QFileDialog::fileSelected, this, std::move(then));
    dialog->open();
}

void ViewerWindow::savePng()
{
    askSavePath(tr("Zapisz obraz PNG"), proposedPath(QStringLiteral(".png")), tr("Obrazy PNG (*.png)"),
                [this](const QString& path) { writePng(path); });
}

void ViewerWindow::saveCsv()
{
    askSavePath(tr("Zapisz dane CSV"), proposedPath(QStringLiteral(".csv")), tr("Pliki CSV (*.csv)"),
                [this](const QString& path) { writeCsv(path); });
}

bool ViewerWindow::writePng(const QString& path)
{
    // The format is named explicitly, so it does not depend on the extension typed.
    const bool ok = plot_->grab().save(path, "PNG");
    showMessage(ok ? tr("Zapisano obraz: %1").arg(path) : tr("Nie można zapisać pliku: %1").arg(path));
    return ok;
}

bool ViewerWindow::writeCsv(const QString& path)
{
    // UTF-8, as spreadsheets and scripts read CSV; the station's own files stay Windows-1250.
    const std::string csv = text::cp1250ToUtf8(plot_->visibleCsv());
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and commit() puts it in place. If opening, a full write
    // or the commit fails, a file already at this path keeps its content.
    const bool ok = file.open(QIODevice::WriteOnly) && file.write(csv.data(), qint64(csv.size())) == qint64(csv.size()) &&
                    file.commit();
    showMessage(ok ? tr("Zapisano dane: %1").arg(path) : tr("Nie można zapisać pliku: %1").arg(path));
    return ok;
}

void ViewerWindow::copyCsv()
{
    QApplication::clipboard()->setText(text::toQt(plot_->visibleCsv()));
    showMessage(tr("Dane widoczne na wykresie skopiowano do schowka (CSV)."));
}
