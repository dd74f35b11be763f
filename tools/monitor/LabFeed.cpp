#include "LabFeed.h"

#include <cstdio>
#include <map>

#include "FileState.h"
#include "History.h"

namespace monitor {
namespace {

constexpr std::size_t maxPayload = 64 * 1024;
constexpr std::size_t maxText = 4096;

std::string text(const Json& o, const char* key, std::size_t max = maxText)
{
    const auto it = o.find(key);
    if (it == o.end() || !it->is_string())
        return {};
    std::string s = it->get<std::string>();
    if (s.size() > max)
        s.resize(max);
    return s;
}

Value number(const Json& o, const char* key)
{
    const auto it = o.find(key);
    return it != o.end() && it->is_number() ? Value(it->get<double>()) : Value();
}

// The values in the order "columns" gives, else in the object's order.
std::vector<std::pair<std::string, Value>> values(const Json& o, const char* key, const char* orderKey)
{
    std::vector<std::pair<std::string, Value>> out;
    const auto object = o.find(key);
    if (object == o.end() || !object->is_object())
        return out;
    std::vector<std::string> names;
    const auto order = orderKey ? o.find(orderKey) : o.end();
    if (order != o.end() && order->is_array())
        for (const Json& n : *order)
            if (n.is_string() && object->contains(n.get<std::string>()))
                names.push_back(n.get<std::string>());
    if (names.empty())
        for (const auto& item : object->items())
            names.push_back(item.key());
    for (const std::string& n : names) {
        if (out.size() == Store::maxValues)
            break;
        out.emplace_back(n.substr(0, 64), number(*object, n.c_str()));
    }
    return out;
}

std::vector<std::string> split(const std::string& topic)
{
    std::vector<std::string> parts(1);
    for (char c : topic) {
        if (c == '/')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

} // namespace

namespace {

Measurement measurementFrom(const Json& o)
{
    Measurement m;
    m.id = text(o, "id", 64);
    m.file = text(o, "file");
    m.time = text(o, "time");
    m.timestamp = text(o, "timestamp", 64);
    m.line = text(o, "line");
    m.values = values(o, "values", "columns");
    return m;
}

ModuleRecord moduleFrom(const Json& o, const std::string& module)
{
    ModuleRecord r;
    r.id = text(o, "id", 64);
    r.file = text(o, "file");
    r.module = module.substr(0, 64);
    r.time = text(o, "time");
    r.timestamp = text(o, "timestamp", 64);
    r.channels = values(o, "channels", nullptr);
    r.temperature = number(o, "temperature");
    r.battery = number(o, "battery");
    if (o.contains("error") && o["error"].is_string())
        r.error = text(o, "error");
    return r;
}

// Stores the record once: false for a repeat of an id already kept. A module record
// of a monitor that gives no id is kept under one made of what it holds. A history
// that cannot be written says so itself; the record is shown all the same.
bool firstTime(History* history, const std::string& station, const Measurement& m, std::int64_t nowMs)
{
    return !history || history->addMeasurement(station, m, nowMs);
}

bool firstTime(History* history, const std::string& station, const ModuleRecord& r, std::int64_t nowMs)
{
    if (!history)
        return true;
    const std::string json = moduleJson(station, r);
    const std::string id =
        r.id.empty() ? std::to_string(nowMs) + "/" + std::to_string(hashBytes(json.data(), json.size())) : r.id;
    return history->addModule(id, station, nowMs, json);
}

} // namespace

bool feedLabMessage(Store& store, const std::string& topic, const std::string& payload, std::int64_t nowMs,
                    History* history)
{
    const std::vector<std::string> parts = split(topic);
    if (parts.size() < 3 || parts[0] != "kelvario")
        return false;
    const std::string& station = parts[1];
    if (!validStationName(station) || !store.accepts(station))
        return false;
    const std::string& kind = parts[2];
    if (kind == "status" && parts.size() == 3) {
        if (payload == "online" || payload == "offline") {
            store.setOnline(station, payload == "online");
            return true;
        }
        return false;
    }
    if (payload.size() > maxPayload)
        return false;
    const Json o = Json::parse(payload, nullptr, false);
    if (!o.is_object())
        return false;
    if (kind == "measurement" && parts.size() == 3) {
        const Measurement m = measurementFrom(o);
        if (!firstTime(history, station, m, nowMs))
            return false;
        store.addMeasurement(station, m, nowMs, true);
        return true;
    }
    if (kind == "module" && parts.size() == 4) {
        const ModuleRecord r = moduleFrom(o, parts[3]);
        if (!firstTime(history, station, r, nowMs))
            return false;
        store.addModule(station, r, nowMs, true);
        return true;
    }
    return false;
}

void loadLabHistory(Store& store, History& history, std::int64_t nowMs)
{
    std::map<std::string, std::vector<std::pair<std::int64_t, Measurement>>> past;
    history.recent(nowMs - Store::historyMs, [&](const std::string& station, const std::string& kind,
                                                 std::int64_t receivedMs, const std::string& json) {
        const Json o = Json::parse(json, nullptr, false);
        if (!o.is_object() || !validStationName(station))
            return;
        if (kind == "measurement")
            past[station].emplace_back(receivedMs, measurementFrom(o));
        else if (kind == "module")
            store.addModule(station, moduleFrom(o, text(o, "module", 64)), receivedMs, false);
    });
    for (const auto& [station, records] : past)
        store.addPast(station, records);
}

} // namespace monitor
