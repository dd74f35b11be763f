// Feeds arbitrary bytes to the alarm rules reader: a refusal names a line within the
// text; rules read keep what the reader promises (names fit topics, limits and their
// clearing levels the right way round), and an engine runs them over a few records,
// a break and a reload without a fault.
#include <algorithm>
#include <string>
#include <string_view>

#include "AlarmEngine.h"
#include "AlarmOutputs.h"
#include "FuzzCheck.h"
#include "Records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto read = alarms::readRules(text);
    if (const auto* e = std::get_if<alarms::RulesError>(&read)) {
        const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
        fuzzcheck::check(e->line >= 0 && e->line <= lines + 2 && !e->reason.empty());
        return 0;
    }
    auto& rules = std::get<std::vector<alarms::Rule>>(read);
    for (const auto& r : rules) {
        fuzzcheck::check(monitor::validStationName(r.name));
        fuzzcheck::check(r.station == "*" || monitor::validStationName(r.station));
        if (r.kind == alarms::Kind::above)
            fuzzcheck::check(r.clear <= r.value);
        if (r.kind == alarms::Kind::below)
            fuzzcheck::check(r.clear >= r.value);
        if (r.kind == alarms::Kind::missing)
            fuzzcheck::check(r.records >= 1);
        if (r.kind == alarms::Kind::stale)
            fuzzcheck::check((r.intervals > 0) != (r.afterSeconds > 0));
    }

    // Every column the rules name, in turn a value, a gap and absent.
    alarms::Values values;
    for (const auto& r : rules)
        for (const std::string* c : {&r.column, &r.from})
            if (!c->empty())
                values.emplace_back(*c, 0.0);
    alarms::AlarmEngine engine(rules);
    const alarms::Time t0 = alarms::Clock::from_time_t(1'780'000'000);
    for (int i = 0; i < 12; ++i) {
        for (std::size_t k = 0; k < values.size(); ++k)
            values[k].second = (i + k) % 3 == 0 ? std::nullopt : std::optional<double>(i * 37.5 - 100 * (k % 2));
        const auto t = t0 + std::chrono::seconds(i < 8 ? i * 30 : i * 600);
        engine.record(i % 4 ? "lab1" : "lab2", t, i == 5 ? alarms::Values{} : values, 10);
        engine.tick(t + std::chrono::seconds(45));
    }
    const auto now = t0 + std::chrono::hours(3);
    for (const auto& c : engine.setRules(rules, now))
        fuzzcheck::check(c.previous != c.alarm.state);
    for (const auto& a : engine.alarms())
        fuzzcheck::check(!alarms::alarmJson(a, 60).dump().empty());
    engine.setRules({}, now);
    fuzzcheck::check(engine.alarms().empty() && engine.firingCount() == 0);
    return 0;
}
