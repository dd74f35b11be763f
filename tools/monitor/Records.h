#pragma once
// The monitor's view of one line of the station's files: a measurement or a module
// record, taken apart with the same rules as the viewer's readers, and written as the
// JSON the page, the API and MQTT share. Logic without Qt; texts are UTF-8.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "JsonText.h"
#include "PrometheusText.h" // utf8Prefix, validUtf8

#include "reader/MeasurementReader.h"
#include "reader/TimeStamp.h"

namespace monitor {

using Value = std::optional<double>; // empty: no value ("  00", "FormatError")
// Each value with its text as the file writes it ("-2.00", "21.0"); empty where the
// record did not come from a line (a message of another monitor gives the number only).
using Written = std::vector<std::string>;

struct Measurement {
    std::string id;          // names the record: its file and its place there (recordId)
    std::string file;        // the file's name, without its directory
    std::string time;        // the time stamp as the line has it
    std::string timestamp;   // ISO 8601 with the zone offset ("2024-05-01T12:00:01+02:00")
    std::vector<std::pair<std::string, Value>> values; // header name -> value, in line order
    Written written; // beside `values`, one text each (or none at all)
    std::string line;
};

struct ModuleRecord {
    std::string id;
    std::string file;
    std::string module;
    std::string time;        // "yyyy-mm-dd hh:mm:ss"
    std::string timestamp;
    std::vector<std::pair<std::string, Value>> channels; // "L1" ... -> value
    Written written; // beside `channels`, one text each (or none at all)
    // Not in the .wsd records the station writes; kept for the message's shape.
    Value temperature, battery;
    std::optional<std::string> error;
};

// Reads the lines of one measurement file in order, as MeasurementReader does: a
// header line sets the switches for the lines after it.
class MeasurementLines {
public:
    // The day of the file's first line (days since 1899-12-30): a line with a clock
    // time only is placed on it, midnights counted.
    void setDay(long day) { day_ = day; }
    // A measurement, or nothing for a header, an empty or unreadable line. `x` is the
    // line's place on the file's time axis (seconds), for filling the trend.
    std::optional<Measurement> read(std::string_view lineCp1250, double* x = nullptr);

private:
    viewer::HeaderSwitches header_;
    viewer::Timeline timeline_;
    bool first_ = true;
    long day_ = 0;
};

// A module record line ("<module> yyyy-mm-dd hh:mm:ss  L1 -2.34 ..."), or nothing.
std::optional<ModuleRecord> readModuleRecord(std::string_view lineCp1250);

// Station names go into URLs and MQTT topics: letters, digits, '.', '_', '-', at most
// 64, and not "." or "..".
bool validStationName(std::string_view name);

// "yyyy-mm-ddThh:mm:ss+hh:mm": a local time (seconds since 1899-12-30) with the
// offset of the zone at that time.
std::string isoLocalTime(double seconds);
// The same for a moment (milliseconds since 1970), with its milliseconds.
std::string isoLocalTimeMs(std::int64_t msSinceEpoch);

// The moment an ISO 8601 time stamp with its offset names ("2024-05-01T12:00:01+02:00",
// fractions and "Z" too), in milliseconds since 1970; -1 when it names none.
std::int64_t timestampMs(std::string_view iso);
// The record's own time (its timestamp), or `receivedMs` when it has none or names a
// moment after it (a station's clock ahead of this one's).
std::int64_t recordMs(const std::string& timestamp, std::int64_t receivedMs);


// A record's id: the file's identity (16 hex digits) and the byte offset of its line
// (12 digits), so that the ids of one file sort as its records stand.
std::string recordId(std::uint64_t fileIdentity, std::int64_t offset);

// The JSON of the page, the API and MQTT (JsonText.h: one type, one writer).
Json measurementObject(std::string_view station, const Measurement& m);
Json moduleObject(std::string_view station, const ModuleRecord& r);
inline std::string measurementJson(std::string_view station, const Measurement& m)
{
    return jsonText(measurementObject(station, m));
}
inline std::string moduleJson(std::string_view station, const ModuleRecord& r)
{
    return jsonText(moduleObject(station, r));
}

// Equal texts, taking as long whatever the first difference (for the access token).
bool sameSecret(std::string_view a, std::string_view b);

} // namespace monitor
