#pragma once
// Follows one station's measurement directory: every measurement file (.dan, .txt, no
// extension) and .wsd file there, as it grows, is created, is deleted and comes back
// (regular files of the folder itself; a symbolic link is not followed).
//
// Each file is read by two cursors of its own. The page's reads every line as it is
// appended: what existed at start fills the trend, what comes after is a live record
// for the store and the event streams. The broker's reads from the offset up to which
// the broker acknowledged every record (the files are the queue): at most `window`
// messages of the station wait for their acknowledgement at a time, whatever the
// broker's absence, and the acknowledged offsets go to the state file, so that a
// restart resumes there.
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "Records.h"
#include "Store.h"

namespace monitor {

class FileState;
class MqttLink;

class StationFollower : public QObject {
    Q_OBJECT
public:
    static constexpr int window = 32;

    // `link` (may be null: no MQTT) publishes under "kelvario/NAME/"; `state` (may be
    // null) keeps the acknowledged offsets.
    StationFollower(std::string name, QString directory, Store& store, MqttLink* link, FileState* state,
                    QObject* parent = nullptr);
    ~StationFollower() override;

    const std::string& name() const { return name_; }
    void start();
    // Messages handed to the broker and not yet acknowledged.
    int inFlight() const { return inFlight_; }
    // Lines that never became a message (too long to read, refused by the library);
    // read from any thread.
    std::uint64_t dropped() const { return dropped_; }
    // Puts each file's acknowledged offset (and the bytes before it, that tell the
    // same file again) into the state; before each write of the state.
    void settleMarks();

private:
    struct Followed;
    void scan();
    void follow(const QString& fileName, bool atStart);
    void forget(const QString& fileName);
    void check(Followed& f);
    void restart(Followed& f);
    void readLive(Followed& f);
    void liveLine(Followed& f, std::string_view bytes, std::int64_t start, std::int64_t end);
    void endHistory(Followed& f);
    void pump();
    bool publishNext(Followed& f);
    void passed(Followed& f, std::int64_t end);
    void acknowledged(int mid);
    void mark(Followed& f);
    std::string idOf(Followed& f, std::int64_t offset);

    std::string name_;
    QString directory_;
    Store& store_;
    MqttLink* link_;
    FileState* state_;
    QFileSystemWatcher watcher_;
    QTimer poll_;
    std::map<QString, std::unique_ptr<Followed>> files_;
    struct Sent {
        QString file;
        unsigned generation;
    };
    std::map<int, Sent> sent_; // message id -> its file
    int inFlight_ = 0;
    std::atomic<std::uint64_t> dropped_{0};
    unsigned generations_ = 0;
    bool warnedMissing_ = false;
};

} // namespace monitor
