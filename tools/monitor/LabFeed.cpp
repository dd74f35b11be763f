#include "LabFeed.h"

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

bool feedLabMessage(Store& store, const std::string& topic, const std::string& payload, std::int64_t nowMs)
{
    const std::vector<std::string> parts = split(topic);
    if (parts.size() < 3 || parts[0] != "kelvario")
        return false;
    const std::string& station = parts[1];
    if (!validStationName(station))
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
        Measurement m;
        m.id = text(o, "id", 64);
        m.file = text(o, "file");
        m.time = text(o, "time");
        m.timestamp = text(o, "timestamp", 64);
        m.line = text(o, "line");
        m.values = values(o, "values", "columns");
        store.addMeasurement(station, m, nowMs, true);
        return true;
    }
    if (kind == "module" && parts.size() == 4) {
        ModuleRecord r;
        r.id = text(o, "id", 64);
        r.file = text(o, "file");
        r.module = parts[3].substr(0, 64);
        r.time = text(o, "time");
        r.timestamp = text(o, "timestamp", 64);
        r.channels = values(o, "channels", nullptr);
        r.temperature = number(o, "temperature");
        r.battery = number(o, "battery");
        if (o.contains("error") && o["error"].is_string())
            r.error = text(o, "error");
        store.addModule(station, r, nowMs, true);
        return true;
    }
    return false;
}

} // namespace monitor
