#include "StationFollower.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <deque>
#include <unistd.h>
#include <optional>
#include <set>

#include "FileState.h"
#include "LineCursor.h"
#include "MqttLink.h"
#include "reader/FileKind.h"

namespace monitor {
namespace {

// Lines the page's cursor reads in one turn of the event loop; the rest in the next.
constexpr int linesPerTurn = 20000;

std::string topicWord(std::string s)
{
    for (char& c : s)
        if (c == '/' || c == '+' || c == '#' || static_cast<unsigned char>(c) < 32)
            c = '_';
    return s.empty() ? std::string("_") : s;
}

viewer::FileKind kindOf(const std::string& path, const std::string& fileName)
{
    char first[4096];
    ssize_t n = 0;
    if (const int fd = openRegular(path); fd >= 0) {
        n = ::pread(fd, first, sizeof first, 0);
        ::close(fd);
    }
    return viewer::kindOf(fileName, std::string_view(first, n > 0 ? std::size_t(n) : 0));
}

// Lines read from the middle of a file: the header its first line gives, and the day
// of the first line read.
void prepare(MeasurementLines& lines, const PastStart& from, long day)
{
    lines = MeasurementLines();
    if (!from.header.empty())
        lines.read(from.header);
    lines.setDay(day);
}

} // namespace

struct StationFollower::Followed {
    QString name;
    std::string file;  // the name, UTF-8
    std::string path;  // local 8-bit
    FileIdentity identity;
    std::uint64_t head = 0; // hash of the first line
    std::uint64_t id = 0;   // the file's part of its records' ids
    std::uint32_t epoch = 0; // times it was shortened
    long day = 0;
    viewer::FileKind kind = viewer::FileKind::measurement;
    unsigned generation = 0;

    // The page's cursor, from the file's last day on. Lines that end at or before
    // `historyEnd` existed at start: they only fill the trend (at their own time; when
    // they came, reckoned back from the file's time of change).
    LineCursor live;
    MeasurementLines liveLines;
    std::int64_t historyEnd = 0;
    // Of those, what the trend keeps: the last hour whole, one line in 15 s before it.
    std::deque<std::pair<double, Measurement>> past;
    std::vector<std::pair<double, Measurement>> thinned;
    bool liveQueued = false;

    // The broker's cursor. Lines that end at or before `skipBelow` were published by
    // an earlier run (or existed at a first run); every record that ends at or before
    // `acked` was acknowledged. `sent` holds the lines after `acked` in order: the
    // messages still waiting, and the lines between them that needed none.
    LineCursor out;
    MeasurementLines outLines;
    std::int64_t skipBelow = 0;
    std::int64_t acked = 0;
    std::uint64_t tail = 0; // bytesHash() before `tailAt`
    std::int64_t tailAt = 0;
    struct Line {
        std::int64_t end;
        int mid; // -1: acknowledged, or no message
    };
    std::deque<Line> sent;
};

StationFollower::StationFollower(std::string name, QString directory, Store& store, MqttLink* link, FileState* state,
                                 QObject* parent)
    : QObject(parent), name_(std::move(name)), directory_(std::move(directory)), store_(store), link_(link),
      state_(state)
{
    poll_.setInterval(1000);
    connect(&poll_, &QTimer::timeout, this, [this] {
        scan();
        std::vector<QString> names;
        for (const auto& [n, f] : files_)
            names.push_back(n);
        for (const QString& n : names) // a check may forget the file
            if (const auto it = files_.find(n); it != files_.end())
                check(*it->second);
        pump();
    });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &StationFollower::scan);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this](const QString& path) {
        const auto it = files_.find(QFileInfo(path).fileName());
        if (it != files_.end())
            check(*it->second);
    });
    if (link_) {
        // Told on the network thread; handled here, after the message's id was noted.
        link_->setOnAcknowledged([this](int mid) {
            QMetaObject::invokeMethod(this, [this, mid] { acknowledged(mid); }, Qt::QueuedConnection);
        });
        link_->setOnConnected([this] { QMetaObject::invokeMethod(this, [this] { pump(); }, Qt::QueuedConnection); });
    }
}

StationFollower::~StationFollower() = default;

void StationFollower::start()
{
    store_.addStation(name_);
    const QDir dir(directory_);
    if (dir.exists()) {
        watcher_.addPath(directory_);
        std::set<std::string> present;
        for (const QString& f : dir.entryList(QDir::Files | QDir::NoSymLinks, QDir::Name))
            if (viewer::offeredInFolder(f.toStdString())) {
                follow(f, true);
                present.insert(f.toStdString());
            }
        if (state_)
            state_->keepOnly(name_, present);
    }
    if (state_)
        state_->addStation(name_);
    poll_.start();
    pump();
}

void StationFollower::scan()
{
    const QDir dir(directory_);
    if (!dir.exists()) {
        if (!warnedMissing_)
            qWarning("kelvario-monitor: %s: no directory %s yet", name_.c_str(), qPrintable(directory_));
        warnedMissing_ = true;
        return;
    }
    if (watcher_.directories().isEmpty())
        watcher_.addPath(directory_);
    const QStringList names = dir.entryList(QDir::Files | QDir::NoSymLinks, QDir::Name);
    // What went away is no longer followed.
    const std::set<QString> present(names.begin(), names.end());
    std::vector<QString> gone;
    for (const auto& [n, f] : files_)
        if (!present.count(n))
            gone.push_back(n);
    for (const QString& n : gone)
        forget(n);
    for (const QString& f : names)
        if (!files_.count(f) && viewer::offeredInFolder(f.toStdString()))
            follow(f, false);
}

void StationFollower::follow(const QString& fileName, bool atStart)
{
    auto owned = std::make_unique<Followed>();
    Followed& f = *owned;
    f.name = fileName;
    f.file = fileName.toStdString();
    f.path = QFile::encodeName(QDir(directory_).filePath(fileName)).toStdString();
    std::int64_t size = 0;
    if (!regularFile(f.path, f.identity, size))
        return;
    f.generation = ++generations_;
    f.head = firstLineHash(f.path);
    f.day = fileDay(f.path);
    f.kind = kindOf(f.path, f.file);
    f.historyEnd = atStart ? size : 0;
    if (link_) {
        const FileMark* known = state_ ? state_->find(name_, f.file) : nullptr;
        if (!atStart) {
            f.skipBelow = 0; // new while the monitor runs: every line of it
        } else if (!state_ || !state_->knows(name_)) {
            f.skipBelow = size; // a first run: from the end, as the page
        } else if (known && known->device == f.identity.device && known->inode == f.identity.inode &&
                   (known->head == 0 || known->head == f.head) && size >= known->offset &&
                   bytesHash(f.path, 0, known->offset) == known->tail) {
            f.skipBelow = known->offset; // resumes after what the broker acknowledged
            f.day = known->day;
        } else {
            f.skipBelow = 0; // new while the monitor was away, or replaced
            if (known && known->device == f.identity.device && known->inode == f.identity.inode)
                f.epoch = known->epoch + 1; // perhaps the same file, shortened: its ids must differ
            if (known)
                std::fprintf(stderr, "kelvario-monitor: %s: %s was replaced or shortened while the monitor was away; "
                                     "published from its start\n",
                             name_.c_str(), f.file.c_str());
        }
        f.acked = f.skipBelow;
    }
    f.tailAt = f.acked;
    f.tail = bytesHash(f.path, 0, f.acked);
    f.liveLines.setDay(f.day);
    f.outLines.setDay(f.day);
    if (atStart && f.kind == viewer::FileKind::moduleRecords && size > 0) {
        // The modules' latest records: the file's last day, whatever its age.
        const PastStart from = findPastStart(f.path, size, Store::historyMs / 1000, true);
        if (from.offset > 0) {
            f.live = LineCursor(from.offset);
            if (link_ && f.skipBelow >= from.offset)
                f.out = LineCursor(from.offset);
        }
    } else if (atStart && f.kind == viewer::FileKind::measurement && size > 0) {
        // Only the file's last day fills the trend: read from there, whatever the file's age.
        const PastStart from = findPastStart(f.path, size, Store::historyMs / 1000);
        if (from.offset > 0) {
            const long day = from.dated ? 0 : lastLineDay(f.path, from.lastSecond) + from.dayBack;
            f.live = LineCursor(from.offset);
            prepare(f.liveLines, from, day);
            if (link_ && f.skipBelow >= from.offset) { // nothing before it waits for the broker
                f.out = LineCursor(from.offset);
                prepare(f.outLines, from, day);
            }
        }
    }
    watcher_.addPath(QDir(directory_).filePath(fileName));
    files_.emplace(fileName, std::move(owned));
    mark(f);
    readLive(f);
}

void StationFollower::forget(const QString& fileName)
{
    const auto it = files_.find(fileName);
    if (it == files_.end())
        return;
    watcher_.removePath(QDir(directory_).filePath(fileName));
    if (state_)
        state_->erase(name_, it->second->file);
    files_.erase(it);
}

void StationFollower::check(Followed& f)
{
    FileIdentity identity;
    std::int64_t size = 0;
    if (!regularFile(f.path, identity, size)) {
        forget(f.name); // gone; a file that comes back under its name is a new one
        return;
    }
    if (!(identity == f.identity) || size < f.live.offset() || (link_ && size < f.out.offset())) {
        restart(f);
        return;
    }
    readLive(f);
    pump();
}

// Another file stands under the name, or the file was shortened: it is a new file,
// read and published from its start under a new identity.
void StationFollower::restart(Followed& f)
{
    std::int64_t size = 0;
    FileIdentity identity;
    if (!regularFile(f.path, identity, size)) {
        forget(f.name);
        return;
    }
    std::fprintf(stderr, "kelvario-monitor: %s: %s was replaced or shortened; read again from its start\n",
                 name_.c_str(), f.file.c_str());
    f.generation = ++generations_;
    f.epoch = f.identity == identity ? f.epoch + 1 : 0;
    f.id = 0;
    f.identity = identity;
    f.head = firstLineHash(f.path);
    f.day = fileDay(f.path);
    f.kind = kindOf(f.path, f.file);
    f.live = LineCursor();
    f.liveLines = MeasurementLines();
    f.liveLines.setDay(f.day);
    f.historyEnd = 0;
    f.past.clear();
    f.thinned.clear();
    f.out = LineCursor();
    f.outLines = MeasurementLines();
    f.outLines.setDay(f.day);
    f.skipBelow = f.acked = f.tailAt = 0;
    f.tail = 0;
    f.sent.clear(); // their acknowledgements, when they come, count for nothing here
    mark(f);
    readLive(f);
    pump();
}

std::string StationFollower::idOf(Followed& f, std::int64_t offset)
{
    if (f.head == 0) // the first line was not complete when the file was first seen
        f.head = firstLineHash(f.path);
    if (f.id == 0) {
        f.id = fileIdentity(f.path, f.identity, f.head);
        if (f.epoch)
            f.id = hashBytes(&f.epoch, sizeof f.epoch, f.id);
    }
    return recordId(f.id, offset);
}

void StationFollower::readLive(Followed& f)
{
    if (f.liveQueued)
        return;
    std::string_view bytes;
    std::int64_t start = 0;
    for (int n = 0; n < linesPerTurn; ++n) {
        const auto r = f.live.next(f.path, f.identity, bytes, start);
        if (r == LineCursor::Result::replaced) {
            QMetaObject::invokeMethod(this, [this, name = f.name] {
                const auto it = files_.find(name);
                if (it != files_.end())
                    check(*it->second);
            }, Qt::QueuedConnection);
            return;
        }
        if (r == LineCursor::Result::none) {
            f.live.release();
            if (f.historyEnd > 0 && f.live.offset() >= f.historyEnd)
                endHistory(f);
            return;
        }
        liveLine(f, bytes, start, f.live.offset());
    }
    // More to read: the rest in the next turns of the event loop.
    f.liveQueued = true;
    QMetaObject::invokeMethod(this, [this, name = f.name] {
        const auto it = files_.find(name);
        if (it == files_.end())
            return;
        it->second->liveQueued = false;
        readLive(*it->second);
    }, Qt::QueuedConnection);
}

void StationFollower::liveLine(Followed& f, std::string_view bytes, std::int64_t start, std::int64_t end)
{
    const bool history = end <= f.historyEnd;
    if (!history && f.historyEnd > 0)
        endHistory(f);
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    if (f.kind == viewer::FileKind::moduleRecords) {
        auto r = readModuleRecord(bytes);
        if (!r)
            return;
        r->file = f.file;
        r->id = idOf(f, start);
        store_.addModule(name_, *r, now, !history);
        return;
    }
    double x = 0;
    auto m = f.liveLines.read(bytes, &x);
    if (!m)
        return;
    m->file = f.file;
    m->id = idOf(f, start);
    if (history) {
        f.past.emplace_back(x, std::move(*m));
        const double newest = f.past.back().first;
        while (f.past.front().first < newest - Store::fullDetailMs / 1000.0) {
            if (f.thinned.empty() || f.past.front().first >= f.thinned.back().first + Store::thinnedStepMs / 1000.0)
                f.thinned.push_back(std::move(f.past.front()));
            f.past.pop_front();
        }
        return;
    }
    store_.addMeasurement(name_, *m, now, true);
}

void StationFollower::endHistory(Followed& f)
{
    f.historyEnd = 0;
    if (f.past.empty() && f.thinned.empty())
        return;
    // The last line was written when the file last changed; the others before it as
    // far as their time stamps say.
    const std::int64_t anchor =
        QFileInfo(QFile::decodeName(f.path.c_str())).lastModified().toMSecsSinceEpoch();
    const double last = f.past.empty() ? f.thinned.back().first : f.past.back().first;
    std::vector<std::pair<std::int64_t, Measurement>> past;
    past.reserve(f.thinned.size() + f.past.size());
    for (auto& [x, m] : f.thinned)
        if (x >= last - Store::historyMs / 1000.0)
            past.emplace_back(anchor - std::int64_t((last - x) * 1000), std::move(m));
    for (auto& [x, m] : f.past)
        past.emplace_back(anchor - std::int64_t((last - x) * 1000), std::move(m));
    f.past.clear();
    f.past.shrink_to_fit();
    std::vector<std::pair<double, Measurement>>().swap(f.thinned);
    store_.addPast(name_, past);
}

// Hands the broker the next records of every file, a file at a time in turn, until
// `window` messages wait for their acknowledgement.
void StationFollower::pump()
{
    if (!link_)
        return;
    bool more = true;
    while (more && inFlight_ < window) {
        more = false;
        for (auto& [n, f] : files_) {
            if (inFlight_ >= window)
                break;
            more |= publishNext(*f);
        }
    }
}

// Publishes the file's next record; false when no complete one is there now.
bool StationFollower::publishNext(Followed& f)
{
    std::string_view bytes;
    std::int64_t start = 0;
    for (;;) {
        const std::uint64_t tooLong = f.out.dropped();
        const auto r = f.out.next(f.path, f.identity, bytes, start);
        dropped_ += f.out.dropped() - tooLong;
        if (r != LineCursor::Result::line) {
            f.out.release();
            return false; // a replaced file is seen to by check()
        }
        const std::int64_t end = f.out.offset();
        std::string topic, payload;
        if (f.kind == viewer::FileKind::moduleRecords) {
            if (auto m = readModuleRecord(bytes); m && end > f.skipBelow) {
                m->file = f.file;
                m->id = idOf(f, start);
                topic = "module/" + topicWord(m->module);
                payload = moduleJson(name_, *m);
            }
        } else if (auto m = f.outLines.read(bytes); m && end > f.skipBelow) {
            // (a line already published still sets the header for the lines after it)
            m->file = f.file;
            m->id = idOf(f, start);
            topic = "measurement";
            payload = measurementJson(name_, *m);
        }
        if (topic.empty()) {
            passed(f, end);
            continue;
        }
        const int mid = link_->publish("kelvario/" + name_ + "/" + topic, payload);
        if (mid < 0) { // refused by the library itself (too large): it never will be sent
            ++dropped_;
            passed(f, end);
            return true;
        }
        f.sent.push_back({end, mid});
        sent_[mid] = {f.name, f.generation};
        ++inFlight_;
        return true;
    }
}

// A line that needs no message (or no longer waits for one).
void StationFollower::passed(Followed& f, std::int64_t end)
{
    if (f.sent.empty()) {
        f.acked = end;
        mark(f);
    } else if (f.sent.back().mid < 0) {
        f.sent.back().end = end;
    } else {
        f.sent.push_back({end, -1});
    }
}

void StationFollower::acknowledged(int mid)
{
    const auto it = sent_.find(mid);
    if (it == sent_.end())
        return; // the status, or another link's
    const Sent s = it->second;
    sent_.erase(it);
    --inFlight_;
    const auto file = files_.find(s.file);
    if (file != files_.end() && file->second->generation == s.generation) {
        Followed& f = *file->second;
        for (auto& line : f.sent)
            if (line.mid == mid)
                line.mid = -1;
        while (!f.sent.empty() && f.sent.front().mid < 0) {
            f.acked = f.sent.front().end;
            f.sent.pop_front();
        }
        mark(f);
    }
    pump();
}

void StationFollower::mark(Followed& f)
{
    if (!state_ || !link_)
        return;
    state_->set(name_, f.file, {f.identity.device, f.identity.inode, f.head, f.tailAt, f.tail, f.day, f.epoch});
}

void StationFollower::settleMarks()
{
    for (auto& [n, f] : files_)
        if (f->tailAt != f->acked) {
            f->tail = bytesHash(f->path, 0, f->acked);
            f->tailAt = f->acked;
            mark(*f);
        }
}

} // namespace monitor
