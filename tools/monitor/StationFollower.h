#pragma once
// Follows one station's measurement directory: every measurement file (.dan, .txt, no
// extension) and .wsd file there, as it grows, is created, is deleted and comes back.
// What existed at start fills the trend; every line appended after it is a live
// record, handed to the store (the page) and to `live` (MQTT) once, in file order.
#include <QObject>
#include <QString>
#include <QTimer>
#include <QFileSystemWatcher>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Records.h"
#include "Store.h"

class FileFollower;

namespace monitor {

class StationFollower : public QObject {
    Q_OBJECT
public:
    struct Live {
        std::function<void(const Measurement&)> measurement;
        std::function<void(const ModuleRecord&)> module;
    };
    StationFollower(std::string name, QString directory, Store& store, Live live, QObject* parent = nullptr);
    ~StationFollower() override;

    const std::string& name() const { return name_; }
    void start();

private:
    struct Followed;
    void scan();
    void follow(const QString& fileName, bool existedAtStart);
    void line(Followed& f, std::string_view bytes);
    void loaded(Followed& f);

    std::string name_;
    QString directory_;
    Store& store_;
    Live live_;
    QFileSystemWatcher watcher_;
    QTimer poll_;
    std::map<QString, std::unique_ptr<Followed>> files_;
    bool warnedMissing_ = false;
};

} // namespace monitor
