#pragma once
// The alarms inside the monitor: every live record of every station goes to the rule
// engine, a clock judges the stations that stopped writing, and each change of an
// alarm goes out at once: an event for the page, a retained MQTT message
// "kelvario/NAME/alarm/RULE", and the operator's command. Also answers /api/alarms
// and /metrics. Records may come from any thread (the broker's, with --lab): one lock
// keeps the engine and the order of the messages; the command is started on the
// object's own thread. A reloaded rules file is read and checked on a thread of its
// own and swapped in at once: the lock (and so /api/alarms, /metrics) never waits on
// the reading. What is kept per station follows the store: a station it no longer keeps
// takes its alarms, its latest values and its retained alarm messages with it.
#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AlarmCommand.h"
#include "AlarmEngine.h"
#include "AlarmOutputs.h"
#include "Records.h"

namespace monitor {

class Store;

class MonitorAlarms : public QObject {
    Q_OBJECT
public:
    // Publishes a retained message for a station (an empty payload clears the topic).
    using Publish = std::function<void(const std::string& station, const std::string& topic, const std::string& payload)>;
    using Log = std::function<void(const std::string& message)>;
    struct Counters {
        std::uint64_t inFlight = 0, dropped = 0;
        std::vector<std::pair<std::string, std::uint64_t>> overShare; // a lab's messages dropped over each station's share
    };

    // `command` empty: none run. `publish` may be empty (no broker).
    MonitorAlarms(Store& store, std::vector<alarms::Rule> rules, const std::string& command, Publish publish, Log log,
                  QObject* parent = nullptr);
    ~MonitorAlarms() override;

    // A station the monitor follows, before its records come (stale counts from its
    // last record's own time, or from now). `latest`: that record's values, for the metrics.
    void addStation(const std::string& station, std::int64_t lastMs, std::int64_t intervalMs,
                    const alarms::Values* latest = nullptr);
    void record(const std::string& station, const Measurement& m, std::int64_t ms, std::int64_t intervalMs);
    void tick(std::int64_t nowMs);
    // Reads the rules file again, off this thread; a file refused keeps the rules there
    // are and logs why. A reload asked while one runs is done after it.
    void reload(const std::string& path);
    // A station the store gave up: its alarms, values and retained messages go.
    void forget(const std::string& station);

    std::string alarmsJson() const;
    // The metrics at `nowMs`, with the monitor's own counters.
    std::string metricsText(std::int64_t nowMs, const Counters& counters) const;
    std::uint64_t records() const { return records_; }

signals:
    // A reload has been read and applied (true) or refused (false).
    void reloaded(bool applied);

private:
    // Under mutex_: each change to the page, the broker and the command.
    void sendLocked(const std::vector<alarms::Change>& changes, const std::vector<std::string>& clearedTopics = {});
    void apply(const std::string& path, alarms::RulesResult read);
    void forgetLocked(const std::string& station);
    // Under mutex_: the stations the store no longer keeps, once more are kept here.

    Store& store_;
    Publish publish_;
    Log log_;
    std::unique_ptr<alarms::AlarmCommand> command_;
    mutable std::mutex mutex_;
    alarms::AlarmEngine engine_;
    std::map<std::string, alarms::StationValues> latest_;
    std::atomic<std::uint64_t> records_{0};
    std::thread reader_;          // a reload being read
    std::string readAgain_;       // a reload asked while one was read
};

// "kelvario/NAME/alarm/RULE".
std::string alarmTopic(const std::string& station, const std::string& rule);

} // namespace monitor
