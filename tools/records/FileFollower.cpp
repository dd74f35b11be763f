/*
 * Feeds a growing file into a reader piece by piece and signals the outcome. open() starts the
 * poll and a first reading; later check(), called by the timer or the watcher, compares the file
 * with its last look and then reads on, starts over or leaves it alone. While loading_ or
 * pieceQueued_ is set, check() stays out, so two readings never interleave. Closing or restarting
 * raises generation_, which turns a piece still queued from the earlier reading into a no-op.
 */
#include "FileFollower.h"

#include <QFile>
#include <QFileInfo>

namespace {
constexpr qint64 headSize = 512;
constexpr qint64 lastSize = 64;
} // namespace

FileFollower::FileFollower(QObject* parent) : QObject(parent)
{
    poll_.setInterval(1000);
    connect(&poll_, &QTimer::timeout, this, &FileFollower::check);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &FileFollower::check);
}

FileFollower::~FileFollower() = default;

void FileFollower::open(const QString& path)
{
    close();
    path_ = path;
    if (QFileInfo(path_).isFile())
        watcher_.addPath(path_);
    poll_.start();
    restart();
}

void FileFollower::close()
{
    poll_.stop();
    if (!watcher_.files().isEmpty())
        watcher_.removePaths(watcher_.files());
    path_.clear();
    ++generation_;
    pieceQueued_ = false;
    reader_.reset();
    offset_ = 0;
    loading_ = false;
    missing_ = false;
}

void FileFollower::restart()
{
    // The first bytes say which reader the file needs.
    QFile file(path_);
    // A file that cannot be opened gives no bytes here; readPiece() then fails to open it too and
    // reports the problem.
    const QByteArray first = file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
    file.close();
    kind_ = viewer::kindOf(QFileInfo(path_).fileName().toStdString(),
                           std::string_view(first.constData(), std::size_t(first.size())));
    reader_ = viewer::makeReader(kind_);
    if (lineListener_)
        reader_->setLineListener(lineListener_);
    offset_ = 0;
    head_.clear();
    lastBytes_.clear();
    size_ = -1;
    tailTaken_ = false;
    loading_ = true;
    ++generation_;
    pieceQueued_ = false;
    // Receivers drop their old data before new lines come. A slot may also call close() here,
    // which is why readPiece() checks for an empty path.
    emit restarted();
    readPiece();
}

void FileFollower::check()
{
    if (path_.isEmpty() || loading_ || pieceQueued_)
        return;
    const QFileInfo info(path_);
    if (!info.exists() || !info.isFile()) {
        if (!missing_) {
            missing_ = true;
            emit problem(tr("Plik niedostępny: %1").arg(path_));
        }
        return;
    }
    // A watcher loses a path when its file is removed or renamed over, so the path is added again
    // at the next look.
    if (!watcher_.files().contains(path_))
        watcher_.addPath(path_); // again, after the file was replaced
    if (missing_) {
        // It is back: whatever it holds now is read from its start.
        missing_ = false;
        restart();
        return;
    }
    const qint64 size = info.size();
    const QDateTime modified = info.lastModified();
    if (size == size_ && modified == modified_) {
        // tailTaken_ lets the unfinished line be taken once only; later looks at an unchanged file
        // do nothing.
        if (reader_->hasPendingLine() && !tailTaken_) {
            // The last line has no line end and the file stood still for a poll.
            reader_->finish();
            if (!keepPoints_)
                reader_->dropPoints();
            tailTaken_ = true;
            emit grew();
        }
        return;
    }
    // Three cases start over: the file is shorter than what was read, its known bytes differ, or
    // it grew after its unfinished last line was taken. In the last case the reader has already
    // closed "12," as a line and could not join a following "5" to it.
    if (size < offset_ || !sameFile(size) || (tailTaken_ && size > offset_)) {
        restart();
        return;
    }
    size_ = size;
    modified_ = modified;
    if (size > offset_)
        readPiece();
}

bool FileFollower::sameFile(qint64 size) const
{
    if (offset_ == 0)
        return true;
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return true; // cannot tell; the read that follows reports it
    // The size is at least offset_ here, since check() tests that first, so the whole stored head
    // can be compared.
    if (file.read(std::min<qint64>(head_.size(), size)) != head_)
        return false;
    if (!lastBytes_.isEmpty()) {
        // Catches a file rewritten with the same beginning: with offset_ 1000 and 64 bytes kept,
        // bytes 936 to 999 are compared.
        file.seek(offset_ - lastBytes_.size());
        if (file.read(lastBytes_.size()) != lastBytes_)
            return false;
    }
    return true;
}

void FileFollower::readPiece()
{
    pieceQueued_ = false;
    if (path_.isEmpty())
        return;
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        loading_ = false;
        // Marking the file as gone keeps check() from reporting it again and makes it restart when
        // the file returns.
        missing_ = !QFileInfo::exists(path_);
        emit problem(tr("Nie można otworzyć pliku: %1").arg(path_));
        return;
    }
    const qint64 total = file.size();
    if (!file.seek(offset_)) {
        loading_ = false;
        emit problem(tr("Błąd odczytu pliku: %1").arg(path_));
        return;
    }
    const QByteArray piece = file.read(pieceSize_);
    if (piece.isEmpty()) {
        // An empty file still has to end its first reading, or loading_ would block check() for
        // good.
        if (loading_) {
            loading_ = false;
            size_ = total;
            modified_ = QFileInfo(path_).lastModified();
            emit grew();
        }
        return;
    }
    // The file may grow between the size query and the read, so the expected size is never less
    // than the bytes in hand.
    reader_->expectSize(std::uint64_t(std::max(total, offset_ + piece.size())));
    reader_->feed(std::string_view(piece.constData(), std::size_t(piece.size())));
    if (!keepPoints_)
        reader_->dropPoints();
    if (head_.size() < headSize)
        head_ += piece.left(headSize - head_.size());
    // A short piece keeps part of the older bytes: after one of 10 bytes, 54 earlier ones stay in
    // front of it.
    lastBytes_ = (lastBytes_ + piece.right(lastSize)).right(lastSize);
    offset_ += piece.size();
    // With pieces of 4 MiB, a file of 10 MiB takes three turns, with offset_ at 4, 8 and then 10
    // MiB.
    if (offset_ < total) {
        // More to read: the rest in the next turns of the event loop.
        if (loading_)
            emit progress(offset_, total);
        pieceQueued_ = true;
        QTimer::singleShot(0, this, [this, generation = generation_] {
            if (generation == generation_)
                readPiece();
        });
        return;
    }
    loading_ = false;
    // This is the size from before the read; if the file has grown since, the next look sees a
    // different size and goes on.
    size_ = total;
    modified_ = QFileInfo(path_).lastModified();
    emit grew();
}
