/*
 * Turns alarms and the latest records into what leaves the monitor: a JSON object, Prometheus
 * samples and environment variables. Nothing here keeps state; each function works from its
 * arguments alone. A value that is not finite counts as none in all three, so it becomes null, a
 * sample left out or an empty string.
 */
#include "AlarmOutputs.h"

#include <cmath>

#include "IsoTime.h"

namespace alarms {

std::int64_t msOf(Time t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

monitor::Json alarmJson(const Alarm& a, int offsetMinutes)
{
    // The "value" key is written even with nothing to show, as null, so readers can count on it.
    monitor::Json value = nullptr;
    if (a.value && std::isfinite(*a.value))
        value = *a.value;
    monitor::Json object{{"station", a.station},
                          {"rule", a.rule},
                          {"kind", kindName(a.kind)},
                          {"state", stateName(a.state)},
                          {"value", value},
                          {"since", monitor::isoTime(msOf(a.since), offsetMinutes)}};
    // The number drops the line's formatting: 21.0 is the number 21 in "value", while "written"
    // keeps the text "21.0".
    if (a.value && !a.written.empty())
        object["written"] = a.written;
    if (!a.note.empty())
        object["note"] = a.note;
    return object;
}

void prometheusText(monitor::PrometheusText& out, const std::vector<StationValues>& latest,
                    const std::vector<Alarm>& alarms, Time now)
{
    out.family("kelvario_value", "The latest value of each column of each station's measurements.");
    for (const auto& s : latest)
        for (const auto& [column, v] : s.values)
            if (v && std::isfinite(*v))
                out.sample({{"station", s.station}, {"column", column}}, *v);
    out.family("kelvario_record_age_seconds", "Seconds since each station's latest record.");
    // A fraction of a second is kept, and a record stamped later than `now` gives a negative age.
    for (const auto& s : latest)
        out.sample({{"station", s.station}}, std::chrono::duration<double>(now - s.time).count());
    out.family("kelvario_alarm_firing", "1 while the station's alarm fires, else 0.");
    // Pending, resolved and ok alarms give 0, so an alarm's series goes on after it stops firing.
    for (const auto& a : alarms)
        out.sample({{"station", a.station}, {"rule", a.rule}}, std::uint64_t(a.state == State::firing));
}

std::vector<std::pair<std::string, std::string>> commandEnvironment(const Change& change, int offsetMinutes)
{
    const Alarm& a = change.alarm;
    return {{"KELVARIO_STATION", a.station},
            {"KELVARIO_RULE", a.rule},
            {"KELVARIO_KIND", std::string(kindName(a.kind))},
            {"KELVARIO_STATE", std::string(stateName(a.state))},
            {"KELVARIO_PREVIOUS_STATE", std::string(stateName(change.previous))},
            {"KELVARIO_VALUE", !a.value || !std::isfinite(*a.value) ? std::string()
                               : a.written.empty()                  ? monitor::numberText(*a.value)
                                                                    : a.written},
            {"KELVARIO_TIME", monitor::isoTime(msOf(a.since), offsetMinutes)}};
}

} // namespace alarms
