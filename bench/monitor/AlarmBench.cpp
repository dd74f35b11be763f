// The monitor's alarm rules, in process, on simulated time.
//
// 1. Cost: 20 stations x 20 rules, each station writing a record a second, for
//    --hours of simulated time (default 2), the engine fed every record and a clock
//    tick a second. The rules' processor time per simulated second is their share of
//    one core (goal: at most 1 %), printed beside the floor measured in the same run:
//    reading the same lines into records and their JSON without rules (what the
//    monitor already does for each record).
// 2. Promptness: for each timed kind (above and deviation with `for`, missing after N
//    gaps, stale after N intervals, rate over a minute) a station crosses its limit at
//    a known moment; the record (or tick) at which the alarm fires is counted from the
//    moment its time ran out. Goal: within one record.
//
// Prints the figures; never fails.
#include "../BenchStats.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "AlarmEngine.h"
#include "Records.h"

namespace {

using alarms::Values;
using Steady = std::chrono::steady_clock;

const alarms::Time t0 = alarms::Clock::from_time_t(1'780'000'000);
const std::string header = "CzasProc.  T1     Tstr   T3     T4    Tx Odleg\xb3o\x9c\xe6";

std::string fixed(double v, int decimals)
{
    char b[32];
    return std::string(b, std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, decimals).ptr);
}

// A measurement line of station s at second i: temperatures near the set point, the
// distance with now and then its error ("  00").
std::string line(int s, long i)
{
    const long t = i % 86400;
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02ld:%02ld:%02ld", t / 3600, t / 60 % 60, t % 60);
    const double wobble = static_cast<double>((i * 7 + s * 13) % 21) / 10.0 - 1.0;
    std::string l = std::string(stamp) + "   " + fixed(299 + wobble, 1) + "  " + fixed(300 + wobble / 2, 1) + "  " +
                    fixed(250 + s, 1) + "  " + fixed(21.5, 1) + "    300.0  ";
    l += (i + s) % 50 == 0 ? "00" : fixed(12.3 + wobble / 100, 3);
    return l;
}

// Twenty rules a station: one stale for all, nineteen of its own over every kind.
std::string rulesFile(int stations)
{
    std::string y = "stations:\n  \"*\":\n    - stale: {intervals: 3}\n";
    for (int s = 0; s < stations; ++s) {
        y += "  lab" + std::to_string(s) + ":\n";
        const char* columns[] = {"T1", "Tstr", "T3", "T4"};
        for (int k = 0; k < 4; ++k) {
            const std::string c = columns[k], n = std::to_string(k);
            y += "    - {name: hot" + n + ", above: {column: " + c + ", value: 350, for: 60s, clear: 345}}\n";
            y += "    - {name: cold" + n + ", below: {column: " + c + ", value: 10, for: 10m}}\n";
            y += "    - {name: runaway" + n + ", rate: {column: " + c + ", per_minute: 20}}\n";
            y += "    - {name: drift" + n + ", deviation: {column: " + c + ", from: Tx, by: 80, for: 5m}}\n";
        }
        y += "    - {name: sensor, missing: {column: \"Odległość\", records: 3}}\n";
        y += "    - {name: sensor2, missing: {column: \"Odległość\", records: 10}}\n";
        y += "    - {name: far, above: {column: \"Odległość\", value: 50}}\n";
    }
    return y;
}

std::vector<alarms::Rule> read(const std::string& yaml)
{
    auto r = alarms::readRules(yaml);
    if (auto* e = std::get_if<alarms::RulesError>(&r)) {
        std::printf("rules refused: %s\n", e->text().c_str());
        return {};
    }
    return std::get<std::vector<alarms::Rule>>(r);
}

alarms::Time second(double s)
{
    return t0 + std::chrono::duration_cast<alarms::Clock::duration>(std::chrono::duration<double>(s));
}

struct Promptness {
    const char* what;
    const char* rules;
    double ranOut;   // when its time runs out, s after the start
};

// Records a second from t=0; from `crossAt` on, the station is past the limit (or
// silent, for stale). Returns the records (or ticks) between the moment its time ran
// out and the firing; -1 when it did not fire.
double recordsLate(const Promptness& p, double crossAt)
{
    alarms::AlarmEngine engine(read(p.rules));
    for (int i = 0; i < 2000; ++i) {
        const double t = i;
        const bool past = t >= crossAt;
        Values v{{"T1", past ? 360.0 + (t - crossAt) * 0.5 : 300.0}, {"Tx", 300.0},
                 {"Odległość", past ? std::nullopt : std::optional<double>(12.3)}};
        std::vector<alarms::Change> changes;
        if (!(past && std::string(p.what).starts_with("stale")))
            changes = engine.record("lab1", second(t), v, 1);
        for (auto& c : engine.tick(second(t)))
            changes.push_back(c);
        for (const auto& c : changes)
            if (c.alarm.state == alarms::State::firing)
                return t - p.ranOut;
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    double hours = 2;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--hours")
            hours = std::stod(argv[i + 1]);
    const int stations = 20;
    const long seconds = static_cast<long>(hours * 3600);

    // The lines, made beforehand: neither run pays for them.
    std::vector<std::vector<std::string>> lines(stations);
    for (int s = 0; s < stations; ++s)
        for (long i = 0; i < seconds; ++i)
            lines[s].push_back(line(s, i));

    // Floor: the lines read into records and their JSON, as the monitor does today.
    std::vector<std::string> names;
    for (int s = 0; s < stations; ++s)
        names.push_back("lab" + std::to_string(s));
    std::vector<monitor::MeasurementLines> readers(stations);
    std::vector<std::vector<Values>> records(stations);
    std::size_t jsonBytes = 0;
    const auto floorStart = Steady::now();
    for (int s = 0; s < stations; ++s) {
        readers[s].read(header);
        for (const auto& l : lines[s])
            if (auto m = readers[s].read(l)) {
                jsonBytes += monitor::measurementJson(names[s], *m).size();
                records[s].push_back(std::move(m->values));
            }
    }
    const double floorMs = bench::ms(Steady::now() - floorStart);

    const auto rules = read(rulesFile(stations));
    alarms::AlarmEngine engine(rules);
    std::size_t changes = 0;
    const auto rulesStart = Steady::now();
    for (long i = 0; i < seconds; ++i) {
        for (int s = 0; s < stations; ++s)
            if (static_cast<std::size_t>(i) < records[s].size())
                changes += engine.record(names[s], second(static_cast<double>(i)), records[s][i], 1).size();
        changes += engine.tick(second(static_cast<double>(i) + 0.5)).size();
    }
    const double rulesMs = bench::ms(Steady::now() - rulesStart);

    const double share = rulesMs / 1000 / static_cast<double>(seconds) * 100;
    const double floorShare = floorMs / 1000 / static_cast<double>(seconds) * 100;
    std::printf("alarm rules: %d stations x %zu rules at 1 record/s, %.1f h simulated (%ld records, %zu changes, "
                "%zu bytes of JSON in the floor)\n",
                stations, engine.alarms().size() / stations, hours, seconds * stations, changes, jsonBytes);
    std::printf("  floor: lines read into records and JSON   %8.1f ms  = %.4f %% of one core\n", floorMs, floorShare);
    std::printf("  rules: records and ticks through the rules %8.1f ms  = %.4f %% of one core, ratio to floor %.2f, "
                "goal <= 1 %%: %s\n",
                rulesMs, share, rulesMs / floorMs, share <= 1 ? "met" : "MISSED");

    const Promptness cases[] = {
        {"above, for 60s", "stations: {lab1: [{above: {column: T1, value: 350, for: 60s}}]}", 1000 + 60},
        {"deviation, for 5m", "stations: {lab1: [{deviation: {column: T1, from: Tx, by: 50, for: 5m}}]}", 1000 + 300},
        {"missing, 3 records", "stations: {lab1: [{missing: {column: \"Odległość\", records: 3}}]}", 1000 + 2},
        {"rate, 20/min", "stations: {lab1: [{rate: {column: T1, per_minute: 20}}]}", 1000},
        {"stale, 3 intervals", "stations: {lab1: [{stale: {intervals: 3}}]}", 999 + 3},
    };
    std::printf("promptness: records (or clock ticks, for stale) from the moment the time ran out to the firing\n");
    for (const auto& p : cases) {
        const double late = recordsLate(p, 1000);
        std::printf("  %-22s %5.0f   goal <= 1: %s\n", p.what, late, late >= 0 && late <= 1 ? "met" : "MISSED");
    }
    return 0;
}
