#pragma once
// What the alarms become outside the monitor, as pure functions: the JSON object the
// API and MQTT share, the Prometheus text lines, and the environment of the alarm
// command. Logic without Qt.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "AlarmEngine.h"
#include "JsonText.h"
#include "PrometheusText.h"

namespace alarms {

// Milliseconds since 1970, as the monitor's writers take a moment.
std::int64_t msOf(Time t);

// {"station", "rule", "kind", "state", "value" (a number or null), "since"}, "written"
// (the value as its line wrote it, "21.0") when it has that text, and "note" when the
// alarm cannot judge ("no column Tx").
monitor::Json alarmJson(const Alarm& alarm, int offsetMinutes);

// A station's latest record, for the metrics.
struct StationValues {
    std::string station;
    Time time{};
    Values values;
};

// The Prometheus families kelvario_value{station,column} (gaps left out),
// kelvario_record_age_seconds{station} at `now`, kelvario_alarm_firing{station,rule}.
void prometheusText(monitor::PrometheusText& out, const std::vector<StationValues>& latest,
                    const std::vector<Alarm>& alarms, Time now);

// The variables the alarm command gets for one change: KELVARIO_STATION, _RULE, _KIND,
// _STATE, _PREVIOUS_STATE, _VALUE (as its line wrote it when it has that text; empty
// when there is none), _TIME (ISO 8601).
std::vector<std::pair<std::string, std::string>> commandEnvironment(const Change& change, int offsetMinutes);

} // namespace alarms
