#include "MonitorAlarms.h"

#include <algorithm>
#include <set>
#include <utility>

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

std::string alarmTopic(const std::string& station, const std::string& rule)
{
    return "kelvario/" + station + "/alarm/" + rule;
}

MonitorAlarms::MonitorAlarms(Store& store, std::vector<alarms::Rule> rules, const std::string& command,
                             Publish publish, Log log, QObject* parent)
    : QObject(parent), store_(store), publish_(std::move(publish)), log_(std::move(log)), engine_(std::move(rules))
{
    if (!command.empty())
        command_ = std::make_unique<alarms::AlarmCommand>(
            QString::fromStdString(command), commandLimit,
            [this](const QString& message) { log_(message.toStdString()); });
}

MonitorAlarms::~MonitorAlarms() = default;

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
    sendLocked(engine_.record(station, timeOf(ms), m.values, double(intervalMs) / 1000));
}

void MonitorAlarms::tick(std::int64_t nowMs)
{
    std::lock_guard lock(mutex_);
    sendLocked(engine_.tick(timeOf(nowMs)));
}

bool MonitorAlarms::reload(const std::string& path, std::int64_t nowMs)
{
    std::lock_guard lock(mutex_);
    std::set<std::pair<std::string, std::string>> before;
    for (const alarms::Alarm& a : engine_.alarms())
        before.emplace(a.station, a.rule);
    auto result = alarms::reloadRules(engine_, path, timeOf(nowMs));
    if (const auto* error = std::get_if<alarms::RulesError>(&result)) {
        log_(path + ": " + error->text() + "; the alarm rules stay as they were");
        return false;
    }
    for (const alarms::Alarm& a : engine_.alarms())
        before.erase({a.station, a.rule});
    // The rules that are gone: their alarms end, and their retained messages go.
    std::vector<std::string> cleared;
    for (const auto& [station, rule] : before)
        cleared.push_back(alarmTopic(station, rule));
    sendLocked(std::get<std::vector<alarms::Change>>(result), cleared);
    for (const auto& [station, rule] : before)
        if (publish_)
            publish_(station, alarmTopic(station, rule), std::string());
    log_(path + ": alarm rules read again");
    return true;
}

void MonitorAlarms::sendLocked(const std::vector<alarms::Change>& changes, const std::vector<std::string>& cleared)
{
    for (const alarms::Change& change : changes) {
        const alarms::Alarm& a = change.alarm;
        const int offset = alarms::localOffsetMinutes(a.since);
        const nlohmann::json object = alarms::alarmJson(a, offset);
        const std::string text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        store_.addEvent(nlohmann::json{{"kind", "alarm"}, {"station", a.station}, {"alarm", object}}.dump(
            -1, ' ', false, nlohmann::json::error_handler_t::replace));
        const std::string topic = alarmTopic(a.station, a.rule);
        if (publish_ && std::find(cleared.begin(), cleared.end(), topic) == cleared.end())
            publish_(a.station, topic, text);
        if (command_) {
            auto environment = alarms::commandEnvironment(change, offset);
            QMetaObject::invokeMethod(
                this, [this, environment = std::move(environment)] { command_->run(environment); },
                Qt::QueuedConnection);
        }
    }
}

std::string MonitorAlarms::alarmsJson() const
{
    std::vector<alarms::Alarm> list;
    {
        std::lock_guard lock(mutex_);
        list = engine_.alarms();
    }
    nlohmann::json out = nlohmann::json::array();
    for (const alarms::Alarm& a : list)
        out.push_back(alarms::alarmJson(a, alarms::localOffsetMinutes(a.since)));
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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
    std::string out = alarms::prometheusText(latest, list, timeOf(nowMs));
    const auto counter = [&out](const char* name, const char* help, const char* type, std::uint64_t value) {
        out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n" + name + " " +
               std::to_string(value) + "\n";
    };
    counter("kelvario_monitor_records_total", "Records the monitor took in since it started.", "counter", records_);
    counter("kelvario_monitor_messages_in_flight", "MQTT messages sent and not yet acknowledged by the broker.",
            "gauge", counters.inFlight);
    counter("kelvario_monitor_messages_dropped_total",
            "Lines that never became an MQTT message (too long, refused) and broker messages a lab monitor dropped (unreadable, not fitting, repeated).", "counter", counters.dropped);
    if (!counters.overShare.empty()) {
        out += "# HELP kelvario_monitor_station_messages_dropped_total Broker messages of each station a lab monitor "
               "dropped because the station sent more than its share.\n"
               "# TYPE kelvario_monitor_station_messages_dropped_total counter\n";
        for (const auto& [station, n] : counters.overShare)
            out += "kelvario_monitor_station_messages_dropped_total{station=\"" + station + "\"} " +
                   std::to_string(n) + "\n";
    }
    return out;
}

} // namespace monitor
