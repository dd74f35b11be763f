/*
 * Runs station records and the passing of time through the alarm rules and sends each resulting
 * change to the store's events, the publisher and the operator's command. `mutex_` guards the
 * engine and the latest values; functions ending in Locked expect the caller to hold it. A new
 * rules file is read on a thread of its own and applied back on this object's thread, and rules
 * that fail to read leave the old ones working. The texts for the page and the metrics are built
 * from copies taken under the lock.
 */
#include "MonitorAlarms.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "IsoTime.h"
#include "JsonText.h"
#include "PrometheusText.h"
#include "Store.h"

namespace monitor {
namespace {

using namespace std::chrono_literals;

// How long the operator's command may run before it is stopped.
constexpr auto commandLimit = 30s;

alarms::Time timeOf(std::int64_t ms)
{
    return alarms::Time(std::chrono::milliseconds(ms));
}

} // namespace

// Alarms are published and cleared through this one function; apply() also compares its results as
// text, so both sides must build the topic alike.
std::string alarmTopic(const std::string& station, const std::string& rule)
{
    return "kelvario/" + station + "/alarm/" + rule;
}

MonitorAlarms::MonitorAlarms(Store& store, std::vector<alarms::Rule> rules, const std::string& command,
                             Publish publish, Log log, QObject* parent)
    : QObject(parent), store_(store), publish_(std::move(publish)), log_(std::move(log)), engine_(std::move(rules))
{
    // With no command `command_` stays null, which sendLocked() tests before it queues a run.
    if (!command.empty())
        command_ = std::make_unique<alarms::AlarmCommand>(
            QString::fromStdString(command), commandLimit,
            [this](const QString& message) { log_(message.toStdString()); });
    // A station the store gave way takes its alarms, values and retained topics with it.
    store_.addEvictionObserver([this](const std::string& station) { forget(station); });
}

// The reader thread uses `this`, so it must end before the members go; this waits for a file read
// still under way.
MonitorAlarms::~MonitorAlarms()
{
    if (reader_.joinable())
        reader_.join();
}

// Makes a station known without sending any change. The interval goes to the engine in seconds
// (1500 ms becomes 1.5), and without `latest` the station has no values in the metrics until its
// first record.
void MonitorAlarms::addStation(const std::string& station, std::int64_t lastMs, std::int64_t intervalMs,
                               const alarms::Values* latest)
{
    std::lock_guard lock(mutex_);
    engine_.addStation(station, timeOf(lastMs), double(intervalMs) / 1000);
    if (latest)
        latest_[station] = {station, timeOf(lastMs), *latest};
}

void MonitorAlarms::record(const std::string& station, const Measurement& m, std::int64_t ms, std::int64_t intervalMs)
{
    ++records_;
    std::lock_guard lock(mutex_);
    alarms::StationValues& latest = latest_[station];
    latest.station = station;
    latest.time = timeOf(recordMs(m.timestamp, ms)); // its age counts from its own time
    latest.values = m.values;
    // The engine gets `ms`, while the metrics entry above uses the time worked out from the
    // record's own stamp, so the two may differ.
    sendLocked(engine_.record(station, timeOf(ms), m.values, double(intervalMs) / 1000, m.written));
    for (const std::string& notice : engine_.takeNotices())
        log_(notice);
}

void MonitorAlarms::forget(const std::string& station)
{
    std::lock_guard lock(mutex_);
    forgetLocked(station);
}

// An empty payload is how MQTT removes a retained message; without it a new subscriber would still
// be shown the alarm of a station that is gone.
void MonitorAlarms::forgetLocked(const std::string& station)
{
    latest_.erase(station);
    for (const std::string& rule : engine_.forgetStation(station))
        if (publish_)
            publish_(station, alarmTopic(station, rule), std::string());
}

// Lets the engine act on time alone, for stations from which no record arrives.
void MonitorAlarms::tick(std::int64_t nowMs)
{
    std::lock_guard lock(mutex_);
    sendLocked(engine_.tick(timeOf(nowMs)));
}

// One read at a time. `reader_` stays joinable until apply() has joined it, and calls in between
// only leave their path, the last one winning: three calls during a read lead to one more read.
// Neither member is locked, so this must be called on the object's thread.
void MonitorAlarms::reload(const std::string& path)
{
    if (reader_.joinable()) {
        readAgain_ = path;
        return;
    }
    reader_ = std::thread([this, path] {
        // Shared so that the queued call can move the rules out; a value captured directly would
        // be const inside the lambda and be copied.
        auto read = std::make_shared<alarms::RulesResult>(alarms::readRulesFile(path));
        QMetaObject::invokeMethod(
            this, [this, path, read] { apply(path, std::move(*read)); }, Qt::QueuedConnection);
    });
}

void MonitorAlarms::apply(const std::string& path, alarms::RulesResult read)
{
    // Queuing this call was the thread's last step, so the wait is short. The join also makes
    // `reader_` free for the reload at the end.
    reader_.join();
    if (const auto* error = std::get_if<alarms::RulesError>(&read)) {
        log_(path + ": " + error->text() + "; the alarm rules stay as they were");
        emit reloaded(false);
    } else {
        std::lock_guard lock(mutex_);
        // The alarms before the change, less those still there after it, are the ones whose rule
        // went: with r1 and r2 before and r2 after, r1 remains in the set and is cleared.
        std::set<std::pair<std::string, std::string>> before;
        for (const alarms::Alarm& a : engine_.alarms())
            before.emplace(a.station, a.rule);
        const auto changes = engine_.setRules(std::get<std::vector<alarms::Rule>>(std::move(read)),
                                              alarms::Clock::now());
        for (const alarms::Alarm& a : engine_.alarms())
            before.erase({a.station, a.rule});
        // The rules that are gone: their alarms end, and their retained messages go.
        std::vector<std::string> cleared;
        for (const auto& [station, rule] : before)
            cleared.push_back(alarmTopic(station, rule));
        // Changes on the cleared topics still become events and command runs, but are not
        // published, as the empty message that follows would wipe them at once.
        sendLocked(changes, cleared);
        for (const auto& [station, rule] : before)
            if (publish_)
                publish_(station, alarmTopic(station, rule), std::string());
        log_(path + ": alarm rules read again");
        emit reloaded(true);
    }
    // Outside the lock's scope and after failure as well as success, so a waiting path is never
    // stranded. The exchange empties it first, or the same file would be read again without end.
    if (!readAgain_.empty())
        reload(std::exchange(readAgain_, {}));
}

void MonitorAlarms::sendLocked(const std::vector<alarms::Change>& changes, const std::vector<std::string>& cleared)
{
    for (const alarms::Change& change : changes) {
        const alarms::Alarm& a = change.alarm;
        // The offset is that of the moment the alarm's `since` names, not of now, so a change to
        // or from summer time in between does not shift it.
        const int offset = localOffsetMinutes(alarms::msOf(a.since));
        const Json object = alarms::alarmJson(a, offset);
        const std::string text = jsonText(object);
        store_.addEvent(jsonText(Json{{"kind", "alarm"}, {"station", a.station}, {"alarm", object}}));
        const std::string topic = alarmTopic(a.station, a.rule);
        if (publish_ && std::find(cleared.begin(), cleared.end(), topic) == cleared.end())
            publish_(a.station, topic, text);
        if (command_) {
            auto environment = alarms::commandEnvironment(change, offset);
            // The command is started from this object's event loop, not within the caller's locked
            // section. The environment is moved into the call because `change` may be gone by
            // then.
            QMetaObject::invokeMethod(
                this, [this, environment = std::move(environment)] { command_->run(environment); },
                Qt::QueuedConnection);
        }
    }
}

// The lock is held just for the copy, so slow formatting does not hold up incoming records. With
// no alarms the result is an empty array, not null.
std::string MonitorAlarms::alarmsJson() const
{
    std::vector<alarms::Alarm> list;
    {
        std::lock_guard lock(mutex_);
        list = engine_.alarms();
    }
    Json out = Json::array();
    for (const alarms::Alarm& a : list)
        out.push_back(alarms::alarmJson(a, localOffsetMinutes(alarms::msOf(a.since))));
    return jsonText(out);
}

std::string MonitorAlarms::metricsText(std::int64_t nowMs, const Counters& counters) const
{
    std::vector<alarms::StationValues> latest;
    std::vector<alarms::Alarm> list;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [name, values] : latest_)
            latest.push_back(values);
        list = engine_.alarms();
    }
    PrometheusText out;
    alarms::prometheusText(out, latest, list, timeOf(nowMs));
    out.single("kelvario_monitor_records_total", "Records the monitor took in since it started.", "counter", records_);
    out.single("kelvario_monitor_messages_in_flight", "MQTT messages sent and not yet acknowledged by the broker.",
               "gauge", counters.inFlight);
    out.single("kelvario_monitor_messages_dropped_total",
               "Lines that never became an MQTT message (too long, refused) and broker messages a lab monitor dropped (unreadable, not fitting, repeated).",
               "counter", counters.dropped);
    // The family is written only when it has a sample, so a monitor that dropped nothing over a
    // share shows no bare heading.
    if (!counters.overShare.empty()) {
        out.family("kelvario_monitor_station_messages_dropped_total",
                   "Broker messages of each station a lab monitor dropped because the station sent more than its share.",
                   "counter");
        for (const auto& [station, n] : counters.overShare)
            out.sample({{"station", station}}, std::uint64_t(n));
    }
    return out.text();
}

} // namespace monitor
