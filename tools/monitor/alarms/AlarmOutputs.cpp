#include "AlarmOutputs.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace alarms {
namespace {

// The shortest text that reads back as the same number, "." whatever the locale.
std::string numberText(double v)
{
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    return std::string(buffer, end);
}

std::string labelValue(std::string_view s)
{
    std::string out;
    for (const char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

void family(std::string& out, const char* name, const char* help)
{
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += " gauge\n";
}

} // namespace

std::string isoTime(Time t, int offsetMinutes)
{
    const auto secs = std::chrono::floor<std::chrono::seconds>(t) + std::chrono::minutes(offsetMinutes);
    const auto day = std::chrono::floor<std::chrono::days>(secs);
    const std::chrono::year_month_day ymd(day);
    const std::chrono::hh_mm_ss hms(secs - day);
    const int offset = std::abs(offsetMinutes);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d%c%02d:%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()), offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return buffer;
}

int localOffsetMinutes(Time t)
{
    const std::time_t when = Clock::to_time_t(t);
    std::tm local{};
    localtime_r(&when, &local);
    return static_cast<int>(local.tm_gmtoff / 60);
}

nlohmann::json alarmJson(const Alarm& a, int offsetMinutes)
{
    nlohmann::json value = nullptr;
    if (a.value && std::isfinite(*a.value))
        value = *a.value;
    nlohmann::json object{{"station", a.station},
                          {"rule", a.rule},
                          {"kind", kindName(a.kind)},
                          {"state", stateName(a.state)},
                          {"value", value},
                          {"since", isoTime(a.since, offsetMinutes)}};
    if (!a.note.empty())
        object["note"] = a.note;
    return object;
}

std::string prometheusText(const std::vector<StationValues>& latest, const std::vector<Alarm>& alarms, Time now)
{
    std::string out;
    family(out, "kelvario_value", "The latest value of each column of each station's measurements.");
    for (const auto& s : latest)
        for (const auto& [column, v] : s.values)
            if (v && std::isfinite(*v))
                out += "kelvario_value{station=\"" + labelValue(s.station) + "\",column=\"" + labelValue(column) +
                       "\"} " + numberText(*v) + "\n";
    family(out, "kelvario_record_age_seconds", "Seconds since each station's latest record.");
    for (const auto& s : latest)
        out += "kelvario_record_age_seconds{station=\"" + labelValue(s.station) + "\"} " +
               numberText(std::chrono::duration<double>(now - s.time).count()) + "\n";
    family(out, "kelvario_alarm_firing", "1 while the station's alarm fires, else 0.");
    for (const auto& a : alarms)
        out += "kelvario_alarm_firing{station=\"" + labelValue(a.station) + "\",rule=\"" + labelValue(a.rule) +
               "\"} " + (a.state == State::firing ? "1" : "0") + "\n";
    return out;
}

std::vector<std::pair<std::string, std::string>> commandEnvironment(const Change& change, int offsetMinutes)
{
    const Alarm& a = change.alarm;
    return {{"KELVARIO_STATION", a.station},
            {"KELVARIO_RULE", a.rule},
            {"KELVARIO_KIND", std::string(kindName(a.kind))},
            {"KELVARIO_STATE", std::string(stateName(a.state))},
            {"KELVARIO_PREVIOUS_STATE", std::string(stateName(change.previous))},
            {"KELVARIO_VALUE", a.value && std::isfinite(*a.value) ? numberText(*a.value) : std::string()},
            {"KELVARIO_TIME", isoTime(a.since, offsetMinutes)}};
}

} // namespace alarms
