#include "LabFeed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace monitor {
namespace {

constexpr int maxPayload = 64 * 1024;
constexpr int maxText = 4096;

std::string text(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toString().left(maxText).toStdString();
}

Value number(const QJsonValue& v)
{
    return v.isDouble() ? Value(v.toDouble()) : Value();
}

// The values in the order "columns" gives, else in the object's order.
std::vector<std::pair<std::string, Value>> values(const QJsonObject& object, const QJsonArray& order)
{
    std::vector<std::pair<std::string, Value>> out;
    QStringList names;
    for (const QJsonValue& n : order)
        if (n.isString() && object.contains(n.toString()))
            names << n.toString();
    if (names.isEmpty())
        names = object.keys();
    for (const QString& n : names) {
        if (out.size() == Store::maxValues)
            break;
        out.emplace_back(n.left(64).toStdString(), number(object.value(n)));
    }
    return out;
}

} // namespace

bool feedLabMessage(Store& store, const std::string& topic, const std::string& payload, std::int64_t nowMs)
{
    const QStringList parts = QString::fromStdString(topic).split('/');
    if (parts.size() < 3 || parts[0] != "kelvario")
        return false;
    const std::string station = parts[1].toStdString();
    if (!validStationName(station))
        return false;
    const QString kind = parts[2];
    if (kind == "status" && parts.size() == 3) {
        if (payload == "online" || payload == "offline") {
            store.setOnline(station, payload == "online");
            return true;
        }
        return false;
    }
    if (payload.size() > std::size_t(maxPayload))
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(payload));
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    if (kind == "measurement" && parts.size() == 3) {
        Measurement m;
        m.file = text(o, "file");
        m.time = text(o, "time");
        m.line = text(o, "line");
        m.values = values(o.value("values").toObject(), o.value("columns").toArray());
        store.addMeasurement(station, m, nowMs, true);
        return true;
    }
    if (kind == "module" && parts.size() == 4) {
        ModuleRecord r;
        r.file = text(o, "file");
        r.module = parts[3].left(64).toStdString();
        r.time = text(o, "time");
        r.channels = values(o.value("channels").toObject(), {});
        r.temperature = number(o.value("temperature"));
        r.battery = number(o.value("battery"));
        if (o.value("error").isString())
            r.error = text(o, "error");
        store.addModule(station, r, nowMs, true);
        return true;
    }
    return false;
}

} // namespace monitor
