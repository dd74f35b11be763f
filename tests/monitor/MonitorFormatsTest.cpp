// The monitor's one writer of each format: ISO 8601 time stamps, JSON text and the
// Prometheus text format, each with the input that broke a hand-written copy.
#include <gtest/gtest.h>

#include "IsoTime.h"
#include "JsonText.h"
#include "PrometheusText.h"

using namespace monitor;

namespace {

// 2026-05-04 21:07:09 UTC
constexpr std::int64_t when = 1'777'928'829'000;

} // namespace

TEST(MonitorFormats, IsoTimeCarriesItsZone)
{
    const struct {
        std::int64_t ms;
        int offset;
        bool millis;
        const char* text;
    } cases[] = {
        {when, 0, false, "2026-05-04T21:07:09+00:00"},
        {when, 120, false, "2026-05-04T23:07:09+02:00"},
        {when, 180, false, "2026-05-05T00:07:09+03:00"},
        {when, -570, false, "2026-05-04T11:37:09-09:30"},
        {when + 999, 0, false, "2026-05-04T21:07:09+00:00"},
        {when + 7, 60, true, "2026-05-04T22:07:09.007+01:00"},
        {-1, 0, true, "1969-12-31T23:59:59.999+00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isoTime(c.ms, c.offset, c.millis), c.text) << c.ms << " " << c.offset;
    // A year a corrupt input brings is written as a number, never as other characters.
    EXPECT_EQ(isoText({1'000'000'000'000'000, 5, 14, 12, 0, 0, -1, 60}), "1000000000000000-05-14T12:00:00+01:00");
    EXPECT_EQ(isoText({-3, 1, 1, 0, 0, 0, -1, 0}), "-3-01-01T00:00:00+00:00");
    EXPECT_EQ(isoTime(when, localOffsetMinutes(when)).size(), 25u);
}

TEST(MonitorFormats, JsonTextKeepsItsOrderAndReplacesBadBytes)
{
    const Json j{{"b", 1}, {"a", "x\xff\"y"}};
    EXPECT_EQ(jsonText(j), "{\"b\":1,\"a\":\"x\xEF\xBF\xBD\\\"y\"}");
    EXPECT_EQ(jsonText(Json{{"k", 2}}, 1), "{\n \"k\": 2\n}");
}

TEST(MonitorFormats, Utf8CutsAndRepairs)
{
    const std::string odl = "Odleg\xC5\x82o\xC5\x9B\xC4\x87"; // "Odległość": ł, ś, ć two bytes each
    const struct {
        std::string text;
        std::size_t max;
        std::string prefix;
    } cuts[] = {
        {odl, 100, odl},
        {odl, 6, "Odleg"},        // not half of "ł"
        {odl, 7, "Odleg\xC5\x82"},
        {"\xF0\x9F\x94\xA5x", 3, ""},
        {"ab\xFF" "cd", 3, "ab\xFF"}, // a stray byte counts as one
    };
    for (const auto& c : cuts)
        EXPECT_EQ(utf8Prefix(c.text, c.max), c.prefix) << c.text << " " << c.max;
    const struct {
        std::string in, out;
    } repairs[] = {
        {odl, odl},
        {"a\xC5", "a\xEF\xBF\xBD"},                       // cut in half a character
        {"\xC0\xAE", "\xEF\xBF\xBD\xEF\xBF\xBD"},         // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // past U+10FFFF
    };
    for (const auto& r : repairs)
        EXPECT_EQ(validUtf8(r.in), r.out);
}

// Whatever the names, the text stays one a scraper takes: labels valid UTF-8 and
// escaped, and never two samples with the same labels.
TEST(MonitorFormats, PrometheusTextStaysValidForAnyName)
{
    PrometheusText out;
    out.family("kelvario_value", "The latest value.");
    out.sample({{"station", "lab1"}, {"column", "Odleg\xC5"}}, 1.5);        // cut in half a character
    out.sample({{"station", "lab1"}, {"column", "Odleg\xC5"}}, 2.0);        // the same labels again
    out.sample({{"station", "lab\"1"}, {"column", "a\\b\nc"}}, -0.25);
    out.family("kelvario_alarm_firing", "1 while it fires.");
    out.sample({{"station", "lab1"}, {"rule", "hot"}}, std::uint64_t(1));
    out.single("kelvario_monitor_records_total", "Records.", "counter", 42);
    EXPECT_EQ(out.text(), "# HELP kelvario_value The latest value.\n"
                          "# TYPE kelvario_value gauge\n"
                          "kelvario_value{station=\"lab1\",column=\"Odleg\xEF\xBF\xBD\"} 1.5\n"
                          "kelvario_value{station=\"lab\\\"1\",column=\"a\\\\b\\nc\"} -0.25\n"
                          "# HELP kelvario_alarm_firing 1 while it fires.\n"
                          "# TYPE kelvario_alarm_firing gauge\n"
                          "kelvario_alarm_firing{station=\"lab1\",rule=\"hot\"} 1\n"
                          "# HELP kelvario_monitor_records_total Records.\n"
                          "# TYPE kelvario_monitor_records_total counter\n"
                          "kelvario_monitor_records_total 42\n");
}
