#include "Records.h"

#include <charconv>
#include <cmath>

#include "reader/Words.h"
#include "text/Cp1250.h"
#include "text/Number.h"

namespace monitor {

std::optional<Measurement> MeasurementLines::read(std::string_view line, double* x)
{
    if (first_ && line.substr(0, 3) == "\xEF\xBB\xBF")
        line.remove_prefix(3);
    first_ = false;
    if (viewer::isHeader(line)) {
        header_ = viewer::readHeader(line);
        return std::nullopt;
    }
    viewer::Stamp stamp;
    if (!viewer::readStamp(line, stamp))
        return std::nullopt;
    std::vector<std::string_view> fields;
    std::vector<int> blanks;
    std::vector<Value> values;
    std::size_t p = stamp.length, gaps = 0;
    std::string_view field;
    while (viewer::nextWord(line, p, field, gaps)) {
        double v = 0;
        if (fields.size() == viewer::MeasurementReader::maxFields)
            return std::nullopt;
        if (viewer::gapMarker(field))
            values.emplace_back();
        else if (text::parseNumber(field, v))
            values.emplace_back(v);
        else
            return std::nullopt;
        fields.push_back(field);
        blanks.push_back(static_cast<int>(gaps));
    }
    const double at = timeline_.place(stamp);
    if (x)
        *x = at;
    Measurement m;
    std::string_view time = line.substr(0, stamp.length);
    while (!time.empty() && viewer::isBlank(time.back()))
        time.remove_suffix(1);
    m.time = text::cp1250ToUtf8(time);
    m.line = text::cp1250ToUtf8(line);
    if (!fields.empty()) {
        const auto columns = viewer::layoutColumns(viewer::guessLayout(header_, blanks, fields));
        for (std::size_t i = 0; i < fields.size() && i < columns.size(); ++i) {
            const bool sensorError = columns[i].role == viewer::Role::distance && fields[i] == "00";
            m.values.emplace_back(text::cp1250ToUtf8(columns[i].name), sensorError ? Value() : values[i]);
        }
    }
    return m;
}

std::optional<ModuleRecord> readModuleRecord(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t p = 0, blanks = 0, stampAt = 0;
    std::string_view word;
    while (viewer::nextWord(line, p, word, blanks)) {
        if (words.size() == 1)
            stampAt = std::size_t(word.data() - line.data());
        words.push_back(word);
        if (words.size() > 3 + 2 * 128)
            return std::nullopt;
    }
    viewer::Stamp stamp;
    if (words.size() < 3 || words.size() % 2 == 0 || !viewer::readStamp(line.substr(stampAt), stamp) ||
        stamp.kind != viewer::TimeKind::dated || stamp.length != words[1].size() + 1 + words[2].size())
        return std::nullopt;
    ModuleRecord r;
    r.module = text::cp1250ToUtf8(words[0]);
    r.time = text::cp1250ToUtf8(line.substr(stampAt, stamp.length));
    for (std::size_t i = 3; i + 1 < words.size(); i += 2) {
        double v = 0;
        Value value;
        if (text::parseNumber(words[i + 1], v))
            value = v;
        else if (!viewer::gapMarker(words[i + 1]))
            return std::nullopt;
        r.channels.emplace_back(text::cp1250ToUtf8(words[i]), value);
    }
    return r;
}

bool validStationName(std::string_view name)
{
    if (name.empty() || name.size() > 64 || name == "." || name == "..")
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-'))
            return false;
    return true;
}

std::string jsonString(std::string_view s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
    return out;
}

std::string jsonNumber(const Value& v)
{
    if (!v || !std::isfinite(*v))
        return "null";
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, *v);
    return std::string(buf, r.ptr);
}

namespace {
std::string valuesObject(const std::vector<std::pair<std::string, Value>>& values, std::string& names)
{
    std::string out = "{";
    names = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) {
            out += ',';
            names += ',';
        }
        out += jsonString(values[i].first) + ':' + jsonNumber(values[i].second);
        names += jsonString(values[i].first);
    }
    names += ']';
    return out + '}';
}
} // namespace

std::string measurementJson(std::string_view station, const Measurement& m)
{
    std::string names;
    const std::string values = valuesObject(m.values, names);
    return "{\"station\":" + jsonString(station) + ",\"file\":" + jsonString(m.file) + ",\"time\":" +
           jsonString(m.time) + ",\"values\":" + values + ",\"columns\":" + names + ",\"line\":" + jsonString(m.line) +
           '}';
}

std::string moduleJson(std::string_view station, const ModuleRecord& r)
{
    std::string names;
    const std::string channels = valuesObject(r.channels, names);
    return "{\"station\":" + jsonString(station) + ",\"file\":" + jsonString(r.file) + ",\"module\":" +
           jsonString(r.module) + ",\"time\":" + jsonString(r.time) + ",\"channels\":" + channels +
           ",\"temperature\":" + jsonNumber(r.temperature) + ",\"battery\":" + jsonNumber(r.battery) +
           ",\"error\":" + (r.error ? jsonString(*r.error) : std::string("null")) + '}';
}

bool sameSecret(std::string_view a, std::string_view b)
{
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ (b.empty() ? 0 : b[i % b.size()]));
    return diff == 0;
}

} // namespace monitor
