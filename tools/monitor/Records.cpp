/*
 * Turns lines of the station's files into records and the records into JSON, with the time, id and
 * name helpers both need. A line is split into words and checked completely before a record is
 * built, so a caller gets a whole record or none. Text is converted from CP1250 to UTF-8 on the
 * way in, and local times get their zone offset there too. The measurement reader keeps state from
 * line to line, so a file's lines must be given to it in order; the rest works on its arguments
 * alone, apart from a per-thread cache of the zone offset.
 */
#include "Records.h"

#include "IsoTime.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "reader/Words.h"
#include "text/Cp1250.h"
#include "text/DateTime.h"
#include "text/Number.h"

namespace monitor {

std::optional<Measurement> MeasurementLines::read(std::string_view line, double* x)
{
    // A UTF-8 byte order mark can stand only before the first line; left there, it would hide the
    // header or time stamp behind it.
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
        // A gap marker keeps its place with an empty value, so later fields stay under their own
        // columns; a word that is neither gap nor number rejects the whole line.
        if (viewer::gapMarker(field))
            values.emplace_back();
        else if (text::parseNumber(field, v))
            values.emplace_back(v);
        else
            return std::nullopt;
        fields.push_back(field);
        blanks.push_back(static_cast<int>(gaps));
    }
    // The timeline moves on only here, after every field has been read, so a rejected line leaves
    // it untouched.
    const double at = timeline_.place(stamp);
    if (x)
        *x = at;
    Measurement m;
    std::string_view time = line.substr(0, stamp.length);
    while (!time.empty() && viewer::isBlank(time.back()))
        time.remove_suffix(1);
    m.time = text::cp1250ToUtf8(time);
    // A dated stamp is already counted from 1899-12-30; a clock time needs the file's day added.
    // With day_ 45413 (2024-05-01) and a place of 87000 s, the result is 00:10 on 2 May.
    m.timestamp = isoLocalTime(timeline_.kind() == viewer::TimeKind::dated ? at : day_ * 86400.0 + at);
    m.line = text::cp1250ToUtf8(line);
    if (!fields.empty()) {
        const auto columns = viewer::layoutColumns(viewer::guessLayout(header_, blanks, fields));
        for (std::size_t i = 0; i < fields.size() && i < columns.size(); ++i) {
            // In a distance column "00" stands for a sensor error: the value is left empty, while
            // `written` keeps the text.
            const bool sensorError = columns[i].role == viewer::Role::distance && fields[i] == "00";
            m.values.emplace_back(text::cp1250ToUtf8(columns[i].name), sensorError ? Value() : values[i]);
            m.written.push_back(text::cp1250ToUtf8(fields[i]));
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
        // With one word already stored, this one is the date, so its offset is where the time
        // stamp begins.
        if (words.size() == 1)
            stampAt = std::size_t(word.data() - line.data());
        words.push_back(word);
        if (words.size() > 3 + 2 * 128)
            return std::nullopt;
    }
    viewer::Stamp stamp;
    // Module, date and time make three words and each channel adds two, so a complete line has an
    // odd count. The length test demands a single character between date and time: 10 + 1 + 8 =
    // 19.
    if (words.size() < 3 || words.size() % 2 == 0 || !viewer::readStamp(line.substr(stampAt), stamp) ||
        stamp.kind != viewer::TimeKind::dated || stamp.length != words[1].size() + 1 + words[2].size())
        return std::nullopt;
    ModuleRecord r;
    r.module = text::cp1250ToUtf8(words[0]);
    r.time = text::cp1250ToUtf8(line.substr(stampAt, stamp.length));
    r.timestamp = isoLocalTime(stamp.day * 86400.0 + stamp.secondOfDay);
    for (std::size_t i = 3; i + 1 < words.size(); i += 2) {
        double v = 0;
        Value value;
        if (text::parseNumber(words[i + 1], v))
            value = v;
        else if (!viewer::gapMarker(words[i + 1]))
            return std::nullopt;
        r.channels.emplace_back(text::cp1250ToUtf8(words[i]), value);
        r.written.push_back(text::cp1250ToUtf8(words[i + 1]));
    }
    return r;
}

bool validStationName(std::string_view name)
{
    if (name.empty() || name.size() > 64 || name == "." || name == "..")
        return false;
    // The ranges are spelled out, so the locale has no say and bytes outside ASCII are refused.
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-'))
            return false;
    return true;
}

std::string isoLocalTime(double seconds)
{
    const double day = std::floor(seconds / 86400);
    // Rounding may reach a full day: 86399.7 s becomes 86400, and the sum below then passes day +
    // 1 to toCivil.
    const long secondOfDay = std::lround(seconds - day * 86400);
    const text::CivilTime c = text::toCivil(day + secondOfDay / 86400.0);
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    tm.tm_sec = c.second;
    // -1 lets mktime find out itself whether summer time holds at that local time.
    tm.tm_isdst = -1;
    // The zone's offset, looked up once an hour of local time (mktime reads the zone
    // each time it is called: a start on a day of lines would spend its time there).
    thread_local long long cachedHour = -1;
    thread_local long cachedOffset = 0;
    const long long hour = (long long)day * 24 + c.hour;
    if (hour != cachedHour) {
        std::tm zone{};
        const std::time_t t = std::mktime(&tm);
        // tm_gmtoff is in seconds and the offset is kept in minutes; if the conversion fails, the
        // offset is 0.
        cachedOffset = t != std::time_t(-1) && localtime_r(&t, &zone) ? zone.tm_gmtoff / 60 : 0;
        cachedHour = hour;
    }
    return isoText({c.year, c.month, c.day, c.hour, c.minute, c.second, -1, int(cachedOffset)});
}

std::string isoLocalTimeMs(std::int64_t ms)
{
    return isoTime(ms, localOffsetMinutes(ms), true);
}

namespace {
// The digits of `s` from `at` on, `n` of them; -1 when one is not a digit.
long digits(std::string_view s, std::size_t at, std::size_t n)
{
    if (at + n > s.size())
        return -1;
    long v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
long long daysFromCivil(long y, long m, long d)
{
    // The year is taken to begin in March, which puts the leap day at its end. For 1970-01-01 this
    // gives year 1969, era 4, yoe 369, doy 306 and doe 135080, and 584388 + 135080 - 719468 = 0.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return (long long)era * 146097 + doe - 719468;
}
} // namespace

std::int64_t timestampMs(std::string_view s)
{
    const long year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2), hour = digits(s, 11, 2),
               minute = digits(s, 14, 2), second = digits(s, 17, 2);
    // The order of the tests matters: a second that is not negative proves that there are 19
    // characters, so the separators can be indexed after it.
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 60 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != ' ') ||
        s[13] != ':' || s[16] != ':')
        return -1;
    std::size_t p = 19;
    long ms = 0;
    if (p < s.size() && s[p] == '.') {
        // The scale runs 100, 10, 1, 0, so digits after the third are read but add nothing:
        // ".1234" gives 123 ms.
        long scale = 100;
        for (++p; p < s.size() && s[p] >= '0' && s[p] <= '9'; ++p, scale /= 10)
            ms += (s[p] - '0') * scale;
    }
    long offset = 0;
    if (p < s.size() && s[p] == 'Z' && p + 1 == s.size()) {
        offset = 0;
    } else if (p + 6 == s.size() && (s[p] == '+' || s[p] == '-') && s[p + 3] == ':') {
        const long h = digits(s, p + 1, 2), m = digits(s, p + 4, 2);
        if (h < 0 || h > 23 || m < 0 || m > 59)
            return -1;
        offset = (s[p] == '-' ? -1 : 1) * (h * 60 + m);
    } else {
        return -1;
    }
    // The offset is subtracted to reach UTC: 2024-05-01T12:00:01+02:00 is 10:00:01Z, or 1714557601
    // s.
    const long long seconds = daysFromCivil(year, month, day) * 86400LL + hour * 3600 + minute * 60 + second -
                              offset * 60LL;
    return seconds * 1000 + ms;
}

std::int64_t recordMs(const std::string& timestamp, std::int64_t receivedMs)
{
    const std::int64_t at = timestampMs(timestamp);
    // A moment before 1970 is negative as well, and is treated like an unreadable time stamp.
    return at < 0 || at > receivedMs ? receivedMs : at;
}

std::string recordId(std::uint64_t file, std::int64_t offset)
{
    // Both parts are filled from the right over zeros, so the width is fixed and text order equals
    // number order: file 0x2a at offset 1500 gives "000000000000002a-000000001500".
    std::string out(29, '0');
    static const char hex[] = "0123456789abcdef";
    for (int i = 15; i >= 0; --i, file >>= 4)
        out[std::size_t(i)] = hex[file & 15];
    out[16] = '-';
    for (int i = 28; i >= 17 && offset > 0; --i, offset /= 10)
        out[std::size_t(i)] = char('0' + offset % 10);
    return out;
}

namespace {
void putValues(Json& out, const char* valuesKey, const std::vector<std::pair<std::string, Value>>& values,
               bool withColumns)
{
    Json object = Json::object();
    Json names = Json::array();
    // JSON has no NaN or infinity, so these become null like an empty value. The separate list of
    // names keeps the column order without relying on the order of the object's members.
    for (const auto& [name, v] : values) {
        object[name] = v && std::isfinite(*v) ? Json(*v) : Json(nullptr);
        names.push_back(name);
    }
    out[valuesKey] = std::move(object);
    if (withColumns)
        out["columns"] = std::move(names);
}

Json orNull(const std::string& s)
{
    return s.empty() ? Json(nullptr) : Json(s);
}
} // namespace

Json measurementObject(std::string_view station, const Measurement& m)
{
    Json j;
    j["id"] = orNull(m.id);
    j["station"] = station;
    j["file"] = m.file;
    j["time"] = m.time;
    j["timestamp"] = orNull(m.timestamp);
    putValues(j, "values", m.values, true);
    j["line"] = m.line;
    return j;
}

Json moduleObject(std::string_view station, const ModuleRecord& r)
{
    Json j;
    j["id"] = orNull(r.id);
    j["station"] = station;
    j["file"] = r.file;
    j["module"] = r.module;
    j["time"] = r.time;
    j["timestamp"] = orNull(r.timestamp);
    putValues(j, "channels", r.channels, false);
    // Each value as the file writes it ("-2.00"), where it came from a line.
    if (!r.written.empty() && r.written.size() == r.channels.size()) {
        // Equal sizes make one index good for both lists; channels without a value or without a
        // text are left out.
        Json written = Json::object();
        for (std::size_t i = 0; i < r.channels.size(); ++i)
            if (r.channels[i].second && !r.written[i].empty())
                written[r.channels[i].first] = r.written[i];
        j["written"] = std::move(written);
    }
    j["temperature"] = r.temperature ? Json(*r.temperature) : Json(nullptr);
    j["battery"] = r.battery ? Json(*r.battery) : Json(nullptr);
    j["error"] = r.error ? Json(*r.error) : Json(nullptr);
    return j;
}

bool sameSecret(std::string_view a, std::string_view b)
{
    // Differences are collected instead of returned at once, so the loop runs over all of `a` even
    // when the lengths differ; the modulo keeps the index inside a shorter `b`.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ (b.empty() ? 0 : b[i % b.size()]));
    return diff == 0;
}

} // namespace monitor
