#include "StationFollower.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <deque>
#include <functional>
#include <optional>

#include "FileFollower.h"
#include "reader/FileKind.h"

namespace monitor {

struct StationFollower::Followed {
    FileFollower follower;
    std::string fileName; // UTF-8
    // Lines of what was read before are known by their hashes: a reading from the start
    // (the file was replaced, or an unfinished line was completed) hands out only what
    // is new.
    std::vector<std::size_t> hashes;
    std::size_t cursor = 0;
    std::optional<MeasurementLines> measurements;
    // True while the first reading of a file that existed at start runs: its lines
    // only fill the trend, placed back from the file's time of change.
    bool history = false;
    std::deque<std::pair<double, Measurement>> past;
    std::optional<ModuleRecord> lastModule;
};

StationFollower::StationFollower(std::string name, QString directory, Store& store, Live live, QObject* parent)
    : QObject(parent), name_(std::move(name)), directory_(std::move(directory)), store_(store), live_(std::move(live))
{
    poll_.setInterval(1000);
    connect(&poll_, &QTimer::timeout, this, &StationFollower::scan);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &StationFollower::scan);
}

StationFollower::~StationFollower() = default;

void StationFollower::start()
{
    store_.addStation(name_);
    const QDir dir(directory_);
    if (dir.exists()) {
        watcher_.addPath(directory_);
        for (const QString& f : dir.entryList(QDir::Files, QDir::Name))
            if (viewer::offeredInFolder(f.toStdString()))
                follow(f, true);
    }
    poll_.start();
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
    for (const QString& f : dir.entryList(QDir::Files, QDir::Name))
        if (viewer::offeredInFolder(f.toStdString()) && !files_.count(f))
            follow(f, false);
}

void StationFollower::follow(const QString& fileName, bool existedAtStart)
{
    auto owned = std::make_unique<Followed>();
    Followed& f = *owned;
    f.fileName = fileName.toStdString();
    f.history = existedAtStart;
    f.follower.setKeepPoints(false);
    f.follower.setLineListener([this, &f](std::string_view bytes) { line(f, bytes); });
    connect(&f.follower, &FileFollower::restarted, this, [&f] {
        f.cursor = 0;
        f.measurements.reset();
    });
    connect(&f.follower, &FileFollower::grew, this, [this, &f] {
        if (f.history && !f.follower.loading())
            loaded(f);
    });
    files_.emplace(fileName, std::move(owned));
    f.follower.open(QDir(directory_).filePath(fileName));
}

void StationFollower::line(Followed& f, std::string_view bytes)
{
    const std::size_t i = f.cursor++;
    const std::size_t h = std::hash<std::string_view>()(bytes);
    const bool known = i < f.hashes.size() && f.hashes[i] == h;
    if (!known) {
        f.hashes.resize(i);
        f.hashes.push_back(h);
    }
    if (f.follower.kind() == viewer::FileKind::moduleRecords) {
        if (known)
            return;
        auto r = readModuleRecord(bytes);
        if (!r)
            return;
        r->file = f.fileName;
        if (f.history) {
            f.lastModule = *r;
            store_.addModule(name_, *r, QDateTime::currentMSecsSinceEpoch(), false);
            return;
        }
        store_.addModule(name_, *r, QDateTime::currentMSecsSinceEpoch(), true);
        if (live_.module)
            live_.module(*r);
        return;
    }
    if (!f.measurements)
        f.measurements.emplace();
    double x = 0;
    auto m = f.measurements->read(bytes, &x); // a known line still sets the header and the time axis
    if (!m || known)
        return;
    m->file = f.fileName;
    if (f.history) {
        f.past.emplace_back(x, std::move(*m));
        while (f.past.front().first < f.past.back().first - Store::historyMs / 1000)
            f.past.pop_front();
        return;
    }
    store_.addMeasurement(name_, *m, QDateTime::currentMSecsSinceEpoch(), true);
    if (live_.measurement)
        live_.measurement(*m);
}

void StationFollower::loaded(Followed& f)
{
    f.history = false;
    // The last line was written when the file last changed; the others before it as
    // far as their time stamps say.
    const std::int64_t anchor = QFileInfo(f.follower.path()).lastModified().toMSecsSinceEpoch();
    if (!f.past.empty()) {
        const double last = f.past.back().first;
        for (const auto& [x, m] : f.past)
            store_.addMeasurement(name_, m, anchor - std::int64_t((last - x) * 1000), false);
    }
    f.past.clear();
    f.past.shrink_to_fit();
}

} // namespace monitor
