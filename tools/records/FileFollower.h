#pragma once
// Reads a file and follows it while the station appends to it: the file system
// watcher tells at once, a poll every second catches what it misses. Only the bytes
// appended since the last read are read; a file that was replaced or shortened is
// read again from its start. Large files are read in pieces, each in its own turn of
// the event loop, so the window never waits for the disk.
#include <QByteArray>
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

#include "reader/FileKind.h"
#include "reader/FileReader.h"

class FileFollower : public QObject {
    Q_OBJECT
public:
    explicit FileFollower(QObject* parent = nullptr);
    ~FileFollower() override;

    // Starts reading `path` from its start.
    void open(const QString& path);
    void close();

    QString path() const { return path_; }
    // The reader of the file; empty until open().
    const viewer::FileReader* reader() const { return reader_.get(); }
    viewer::FileKind kind() const { return kind_; }
    // The first reading of the file (or of its replacement) is under way.
    bool loading() const { return loading_; }
    qint64 bytesRead() const { return offset_; }

    // Bytes read per turn of the event loop.
    void setPieceSize(qint64 bytes) { pieceSize_ = bytes; }
    // Given every complete line of each reading (also of a reading from the start
    // after the file was replaced); set before open().
    void setLineListener(viewer::FileReader::LineListener listener) { lineListener_ = std::move(listener); }
    // Keep no points: only the lines matter to the listener.
    void setKeepPoints(bool keep) { keepPoints_ = keep; }
    // The poll's interval (1 s).
    void setPollInterval(int ms) { poll_.setInterval(ms); }

public slots:
    // Looks at the file now: appended bytes are read, a replaced file is read again.
    void check();

signals:
    // Everything read so far was dropped: the file is read again from its start.
    void restarted();
    // A piece of a long first reading was read: `done` of `total` bytes.
    void progress(qint64 done, qint64 total);
    // New lines were read (the first reading is complete, or lines were appended).
    void grew();
    // For the status line: the file cannot be read, or it is gone.
    void problem(const QString& message);

private:
    void restart();
    void readPiece();
    bool sameFile(qint64 size) const;

    QFileSystemWatcher watcher_;
    QTimer poll_;
    std::unique_ptr<viewer::FileReader> reader_;
    viewer::FileKind kind_ = viewer::FileKind::measurement;
    QString path_;
    viewer::FileReader::LineListener lineListener_;
    bool keepPoints_ = true;
    qint64 pieceSize_ = 4 << 20;
    qint64 offset_ = 0;      // bytes read and fed
    QByteArray head_;        // the first bytes of the file as read
    QByteArray lastBytes_;   // the bytes just before offset_
    qint64 size_ = -1;       // size and time of the file at the last look
    QDateTime modified_;
    bool loading_ = false;
    bool pieceQueued_ = false;
    unsigned generation_ = 0; // a queued piece of an earlier reading is not read
    bool missing_ = false;
    // An unfinished last line that stood still for a poll was read as it was; if the
    // file grows after all, it is read again.
    bool tailTaken_ = false;
};
