// The monitor's logic: lines into records, the store's trend and events, and what the
// lab page takes from the broker.
#include <QHostAddress>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <ctime>

#include "History.h"
#include "LineCursor.h"
#include "HttpServer.h"
#include "LabFeed.h"
#include "Records.h"
#include "Store.h"

using namespace monitor;

namespace {
const std::string header = "CzasProc.  T1     Tstr   T3     T4    Tx Odleg\xb3o\x9c\xe6";

// The time stamps say the zone of the station's clock: a zone with summer time.
[[maybe_unused]] const bool inWarsaw = [] {
    setenv("TZ", "Europe/Warsaw", 1);
    tzset();
    return true;
}();
} // namespace

TEST(MonitorRecords, MeasurementLinesByTheirHeaderNames)
{
    MeasurementLines lines;
    lines.setDay(45412); // 2024-04-30
    EXPECT_FALSE(lines.read(header));
    auto m = lines.read("23:59:00   22.6  23.3  21.2  20.7    300.0  00");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->time, "23:59:00");
    EXPECT_EQ(m->timestamp, "2024-04-30T23:59:00+02:00");
    ASSERT_EQ(m->values.size(), 6u);
    EXPECT_EQ(m->values[1].first, "Tstr");
    EXPECT_EQ(*m->values[1].second, 23.3);
    EXPECT_EQ(m->values[4].first, "Tx");
    EXPECT_EQ(m->values[5].first, "Odległość");
    EXPECT_FALSE(m->values[5].second) << "\"  00\": the sensor showed its error";
    m->id = recordId(0xfeedULL, 1234);
    EXPECT_EQ(measurementJson("lab1", *m),
              R"({"id":"000000000000feed-000000001234","station":"lab1","file":"","time":"23:59:00",)"
              R"("timestamp":"2024-04-30T23:59:00+02:00","values":{"T1":22.6,"Tstr":23.3,"T3":21.2,"T4":20.7,)"
              R"("Tx":300.0,"Odległość":null},"columns":["T1","Tstr","T3","T4","Tx","Odległość"],)"
              R"("line":"23:59:00   22.6  23.3  21.2  20.7    300.0  00"})");

    // The switches changed: set point and distance only, told by the blanks.
    m = lines.read("2024-05-01 00:01:00       300.0  12.355");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->time, "2024-05-01 00:01:00");
    EXPECT_EQ(m->timestamp, "2024-05-01T00:01:00+02:00");
    m = lines.read("00:02:00       300.0  12.355");
    EXPECT_EQ(m->timestamp, "2024-05-01T00:02:00+02:00") << "past midnight, the next day";
    MeasurementLines winter;
    winter.setDay(45412 + 200);
    EXPECT_EQ(winter.read("08:00 1.5")->timestamp, "2024-11-16T08:00:00+01:00");
    ASSERT_EQ(m->values.size(), 2u);
    EXPECT_EQ(m->values[0].first, "Tx");
    EXPECT_EQ(*m->values[1].second, 12.355);

    for (const char* bad : {"", "   ", "garbage 1 2", "12:00:00 1.0 x", "12:00:00 \"quoted\""})
        EXPECT_FALSE(lines.read(bad)) << bad;
    auto stampOnly = lines.read("12:00:00");
    ASSERT_TRUE(stampOnly);
    EXPECT_TRUE(stampOnly->values.empty());
}

TEST(MonitorRecords, ModuleRecords)
{
    auto r = readModuleRecord("WS72L4N7609 2024-05-01 12:01:00  L1 -2.34  L2 -12.50  L10 FormatError");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->module, "WS72L4N7609");
    EXPECT_EQ(r->time, "2024-05-01 12:01:00");
    ASSERT_EQ(r->channels.size(), 3u);
    EXPECT_EQ(r->channels[0], (std::pair<std::string, Value>("L1", -2.34)));
    EXPECT_FALSE(r->channels[2].second);
    EXPECT_EQ(moduleJson("lab1", *r),
              R"({"id":null,"station":"lab1","file":"","module":"WS72L4N7609","time":"2024-05-01 12:01:00",)"
              R"("timestamp":"2024-05-01T12:01:00+02:00","channels":{"L1":-2.34,"L2":-12.5,"L10":null},)"
              R"("written":{"L1":"-2.34","L2":"-12.50"},"temperature":null,"battery":null,"error":null})")
        << "each value beside the text the file writes";
    Store store;
    ASSERT_TRUE(feedLabMessage(store, "kelvario/lab1/module/WS72L4N7609", moduleJson("lab1", *r), 1000));
    EXPECT_NE(store.stationsJson(1000).find(R"("written":{"L1":"-2.34","L2":"-12.50"})"), std::string::npos)
        << "and so through the lab";
    for (const char* bad : {"WS72 2024-05-01", "WS72 12:00:00 L1 1", "WS72 2024-05-01 12:01:00 L1",
                            "WS72 2024-05-01 12:01:00 L1 x"})
        EXPECT_FALSE(readModuleRecord(bad)) << bad;
}

TEST(MonitorRecords, NamesTextsAndSecrets)
{
    for (const char* good : {"lab1", "Stanowisko_2", "a.b-c"})
        EXPECT_TRUE(validStationName(good)) << good;
    for (const char* bad : {"", ".", "..", "a/b", "a+b", "#", "a b", "ł", "%2e%2e"})
        EXPECT_FALSE(validStationName(bad)) << bad;
    EXPECT_FALSE(validStationName(std::string(65, 'a')));
    Measurement odd;
    odd.line = "a\"b\\c\r\n\x01 \xff";
    EXPECT_NE(measurementJson("x", odd).find(R"("line":"a\"b\\c\r\n\u0001 )" "\xEF\xBF\xBD\""), std::string::npos)
        << "escaped; a byte that is no UTF-8 replaced";
    EXPECT_TRUE(sameSecret("token-123", "token-123"));
    EXPECT_FALSE(sameSecret("token-123", "token-124"));
    EXPECT_FALSE(sameSecret("token-123", "token-12"));
    EXPECT_FALSE(sameSecret("", "x"));
    for (const char* host : {"127.0.0.1", "127.0.0.2", "localhost", "::1", "[::1]"})
        EXPECT_TRUE(isLoopback(host)) << host;
    // Every interface, and names (reserved ones that resolve nowhere) that only look
    // like a loopback address.
    for (const std::string host : {QHostAddress(QHostAddress::AnyIPv4).toString().toStdString(),
                                   QHostAddress(QHostAddress::AnyIPv6).toString().toStdString(),
                                   std::string("127.lab.example.invalid"), std::string("lab.example.invalid")})
        EXPECT_FALSE(isLoopback(host)) << host;
}

TEST(MonitorStore, TrendLatestAndEvents)
{
    Store store;
    MeasurementLines lines;
    lines.setDay(45412);
    lines.read(header);
    const auto cursor = store.eventCursor();
    const std::int64_t t0 = 1'700'000'000'000;
    auto m = *lines.read("12:00:00   22.4  23.1  21.0  20.5    300.0  12.345");
    m.file = "a.dan";
    store.addMeasurement("lab1", m, t0 - 3 * 3600'000, false); // older than the window asked
    store.addMeasurement("lab1", m, t0 - 60'000, false);
    MeasurementLines other;
    other.setDay(45412);
    auto n = *other.read("12:01:00       300.0  00");
    n.file = "b.dan";
    store.addMeasurement("lab1", n, t0, true);

    const auto csv = store.seriesCsv("lab1", 10, t0);
    ASSERT_TRUE(csv);
    EXPECT_NE(csv->find("received,time,timestamp,T1,Tstr,T3,T4,Tx,Odległość\r\n"), std::string::npos) << *csv;
    EXPECT_NE(csv->find(",12:00:00,2024-04-30T12:00:00+02:00,22.4,23.1,21,20.5,300,12.345\r\n"), std::string::npos) << *csv;
    EXPECT_NE(csv->find(",12:01:00,2024-04-30T12:01:00+02:00,,,,,300,\r\n"), std::string::npos) << "columns of the other layout stay empty";
    EXPECT_EQ(std::count(csv->begin(), csv->end(), '\n'), 3) << *csv;
    EXPECT_FALSE(store.seriesCsv("nobody", 10, t0));

    EXPECT_NE(store.latestJson("lab1")->find("\"file\":\"b.dan\""), std::string::npos);
    EXPECT_NE(store.stationsJson(t0 + 500).find("\"age\":500,\"interval\":60000"), std::string::npos)
        << store.stationsJson(t0 + 500);

    auto c = cursor;
    const auto events = store.eventsSince(c);
    ASSERT_EQ(events.size(), 1u) << "lines that existed at start are no events";
    EXPECT_NE(events[0].find("\"kind\":\"measurement\""), std::string::npos);
    // A reader that fell behind by more than the store keeps skips ahead.
    for (int i = 0; i < 3000; ++i)
        store.addMeasurement("lab1", n, t0 + i, true);
    EXPECT_EQ(store.eventsSince(c).size(), 1024u);
}

TEST(MonitorStore, TheTrendKeepsTheLastHourWholeAndThinsTheDayBefore)
{
    Store store;
    MeasurementLines lines;
    const auto m = *lines.read("12:00:00   22.4");
    const std::int64_t t0 = 1'700'000'000'000;
    for (int i = 0; i < 2 * 3600; ++i) // two hours at one line a second
        store.addMeasurement("lab1", m, t0 + i * 1000LL, i % 2 == 0);
    const std::int64_t now = t0 + 2 * 3600 * 1000LL;
    const auto rows = [&](long minutes) {
        const auto csv = *store.seriesCsv("lab1", minutes, now);
        return std::count(csv.begin(), csv.end(), '\n') - 1;
    };
    EXPECT_EQ(rows(30), 1800);
    EXPECT_EQ(rows(60), 3600);
    EXPECT_EQ(rows(120), 3601 + 3600 / 15) << "the hour before the newest line, both ends, and one line in 15 s before it";
}

TEST(MonitorLabFeed, OnlyWhatFitsIsTaken)
{
    Store store;
    const std::string good =
        R"({"station":"x","file":"p.dan","time":"12:00:00","values":{"T1":1.5,"Odległość":null},"columns":["T1","Odległość"],"line":"12:00:00 1.5 00"})";
    EXPECT_TRUE(feedLabMessage(store, "kelvario/lab1/measurement", good, 1000));
    EXPECT_NE(store.latestJson("lab1")->find(R"("station":"lab1")"), std::string::npos)
        << "the topic names the station, not the message";
    EXPECT_TRUE(feedLabMessage(store, "kelvario/lab1/module/WS72", R"({"time":"t","channels":{"L1":2}})", 1000));
    EXPECT_TRUE(feedLabMessage(store, "kelvario/lab1/status", "offline", 1000));
    EXPECT_NE(store.stationsJson(1000).find("\"online\":false"), std::string::npos);

    const struct {
        const char* topic;
        std::string payload;
    } bad[] = {
        {"kelvario/lab1/measurement", "not json"},
        {"kelvario/lab1/measurement", "[1,2]"},
        {"kelvario/../measurement", good},
        {"kelvario/a%2Fb/measurement", good},
        {"kelvario/lab1/other", good},
        {"kelvario/lab1/measurement/extra", good},
        {"other/lab1/measurement", good},
        {"kelvario/lab1/status", "maybe"},
        {"kelvario/lab1/measurement", "{\"line\":\"" + std::string(100000, 'x') + "\"}"},
    };
    for (const auto& b : bad)
        EXPECT_FALSE(feedLabMessage(store, b.topic, b.payload, 1000)) << b.topic;
    EXPECT_EQ(store.stationsJson(1000).find("\"name\":\"..\""), std::string::npos);
}

TEST(MonitorHistory, EachIdOnceAndNothingOlderThanTheDaysKept)
{
    const auto path = std::filesystem::temp_directory_path() / ("kelvario-history-" + std::to_string(::getpid()));
    std::filesystem::remove(path);
    {
        History history;
        std::string error;
        ASSERT_TRUE(history.open(path.string(), 2, error)) << error;
        Store store;
        const std::int64_t day = 86400'000, now = 1'700'000'000'000;
        const std::string m = R"({"id":"f-000000000001","time":"12:00:00","values":{"T1":1.5},"columns":["T1"]})";
        EXPECT_TRUE(feedLabMessage(store, "kelvario/lab1/measurement", m, now - 3 * day, &history));
        EXPECT_FALSE(feedLabMessage(store, "kelvario/lab1/measurement", m, now, &history)) << "a repeat";
        EXPECT_TRUE(feedLabMessage(store, "kelvario/lab2/measurement", m, now, &history)) << "another station's";
        EXPECT_TRUE(feedLabMessage(store, "kelvario/lab1/module/WS72", R"({"id":"f-000000000009","channels":{}})",
                                   now - 1000, &history));
        EXPECT_EQ(history.count(), 2) << "the one older than two days dropped as newer ones came";
        Store again;
        loadLabHistory(again, history, now);
        EXPECT_TRUE(again.latestJson("lab2"));
        EXPECT_NE(again.stationsJson(now).find("\"module\":\"WS72\""), std::string::npos);
    }
    std::string error;
    History damaged;
    std::filesystem::resize_file(path, 100);
    EXPECT_FALSE(damaged.open(path.string(), 2, error));
    EXPECT_FALSE(error.empty());
    std::filesystem::remove(path);
    std::filesystem::remove(path.string() + "-wal");
    std::filesystem::remove(path.string() + "-shm");
}

// What a publisher on the broker may send costs each station a bounded amount: names
// heard recently win over names heard once, new column names in every message and a
// flood of lines keep the trend and the series bounded.
TEST(MonitorStore, TheStoreBoundsWhatARoguePublisherSends)
{
    Store store;
    const std::int64_t t0 = 1'700'000'000'000;
    Measurement m;
    m.time = "12:00:00";
    m.values = {{"T1", 1.5}};
    store.addMeasurement("lab1", m, t0, true);
    for (int i = 0; i < 300; ++i)
        store.addMeasurement("rogue" + std::to_string(i), m, t0, true);
    store.addMeasurement("lab1", m, t0 + 1, true);
    EXPECT_TRUE(store.latestJson("lab1")) << "the station that speaks now is kept";
    EXPECT_TRUE(store.latestJson("rogue0")) << "no station heard within the minute gives way";
    EXPECT_FALSE(store.latestJson("rogue299"));

    // New column names in every message, and far more lines than an hour at 1 s holds.
    for (int i = 0; i < 20000; ++i) {
        Measurement r;
        r.time = "12:00:00";
        for (int v = 0; v < 20; ++v)
            r.values.emplace_back("c" + std::to_string(i) + "_" + std::to_string(v), v);
        store.addMeasurement("lab1", r, t0 + i, true);
    }
    const auto csv = *store.seriesCsv("lab1", 60, t0 + 20000);
    const std::string head = csv.substr(0, csv.find('\n'));
    EXPECT_LE(std::count(head.begin(), head.end(), ','), long(3 + Store::maxLayouts * Store::maxValues));
    EXPECT_LE(std::count(csv.begin(), csv.end(), '\n'), long(Store::maxFullDetail + 1));
    EXPECT_LT(csv.size(), 32u << 20);
}

// Which station gives way when the store is full: never one heard within the last
// minute (a real station publishing every second), never one the lab names; the one
// heard longest ago otherwise, told to whoever keeps more of it.
TEST(MonitorStore, AStationHeardWithinTheMinuteNeverGivesWay)
{
    Store store;
    std::int64_t clock = 0;
    store.setClock([&clock] { return clock; });
    std::vector<std::string> gone;
    store.addEvictionObserver([&gone](const std::string& name) { gone.push_back(name); });
    Measurement m;
    m.time = "12:00:00";
    m.values = {{"T1", 1.5}};
    const std::int64_t t0 = 1'700'000'000'000;
    std::size_t rogues = 0;
    // 25 000 names heard once each, 100 a second, beside lab1 heard every second.
    for (int second = 0; second < 250; ++second) {
        clock = second * 1000LL;
        store.addMeasurement("lab1", m, t0 + clock, true);
        for (int i = 0; i < 100; ++i, ++rogues)
            store.addMeasurement("rogue" + std::to_string(rogues), m, t0 + clock, true);
        ASSERT_TRUE(store.latestJson("lab1")) << "at second " << second;
    }
    EXPECT_EQ(store.names().size(), Store::maxStations);
    EXPECT_FALSE(gone.empty());
    EXPECT_EQ(std::count(gone.begin(), gone.end(), "lab1"), 0);
    for (const std::string& name : gone)
        EXPECT_FALSE(store.latestJson(name)) << name << " told as gone, but kept";
    const auto csv = *store.seriesCsv("lab1", 10, t0 + clock);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n') - 1, 250) << "lab1's trend kept whole";

    // The lab's own names (--stations) only: the others go at once, and told so.
    gone.clear();
    store.setStations({"lab1", "lab2"});
    EXPECT_EQ(store.names(), (std::vector<std::string>{"lab1", "lab2"}));
    EXPECT_EQ(gone.size(), Store::maxStations - 1);
    EXPECT_FALSE(store.accepts("rogue1"));
}

// A station's interval is the usual gap between its lines: a line taken late and the
// next one close behind it (a loaded machine), or one pause, do not change it, or a
// station at 1 s would be judged silent after a fraction of a second.
TEST(MonitorStore, TheIntervalIsTheUsualGapBetweenLines)
{
    const std::int64_t t0 = 1'714'557'600'000; // 2024-05-01T12:00:00+02:00
    const auto at = [](int ms) {
        Measurement m;
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "2024-05-01T12:%02d:%02d.%03d+02:00", ms / 60000, ms / 1000 % 60, ms % 1000);
        m.timestamp = stamp;
        m.time = m.timestamp.substr(11, 8);
        m.values = {{"T1", 20.0}};
        return m;
    };
    const struct {
        const char* what;
        std::vector<int> lines; // ms after t0
        std::int64_t interval;
    } cases[] = {
        {"steady", {0, 1000, 2000, 3000}, 1000},
        {"one late, the next close behind", {0, 1000, 2000, 3000, 4850, 5000}, 1000},
        {"one pause", {0, 1000, 2000, 3000, 63000, 64000}, 1000},
        {"a new pace, once it holds", {0, 1000, 2000, 7000, 12000, 17000}, 5000},
        {"two lines only", {0, 2000}, 2000},
        {"a pause, then a line: the newest gap until three are known", {0, 60000, 61000}, 1000},
    };
    for (const auto& c : cases) {
        Store store;
        for (int ms : c.lines)
            store.addMeasurement("lab1", at(ms), t0 + ms + 5, true);
        EXPECT_EQ(store.timing("lab1").intervalMs, c.interval) << c.what;
    }
}

// The trend by each record's own time: records a broker held come late, in a heap,
// and are drawn where they were written; when they came stays beside them. A
// station's age and interval are its records' own, also from the lines read at start.
TEST(MonitorStore, RecordsArePlacedByTheirOwnTime)
{
    Store store;
    const std::int64_t written = 1'714'557'600'000; // 2024-05-01T12:00:00+02:00
    const auto at = [](int second) {
        Measurement m;
        m.time = "12:00:" + std::string(second < 10 ? "0" : "") + std::to_string(second);
        m.timestamp = "2024-05-01T" + m.time + "+02:00";
        m.values = {{"T1", double(second)}};
        return m;
    };
    std::vector<std::pair<std::int64_t, Measurement>> past;
    for (int s = 0; s < 10; ++s)
        past.emplace_back(written + 20'000, at(s)); // all read at one moment
    store.addPast("lab1", past);
    EXPECT_EQ(store.timing("lab1").lastMs, written + 9000);
    EXPECT_EQ(store.timing("lab1").intervalMs, 1000) << "from the lines read at start";
    const std::string stations = store.stationsJson(written + 109'000);
    EXPECT_NE(stations.find("\"age\":100000,\"interval\":1000"), std::string::npos) << stations;
    // 26 records that come within 20 ms after an outage, in any order.
    for (int s = 35; s >= 10; --s)
        store.addMeasurement("lab1", at(s), written + 60'000 + (35 - s), true);
    const auto csv = *store.seriesCsv("lab1", 24 * 60, written + 61'000);
    std::vector<std::string> stamps;
    for (std::size_t p = csv.find('\n') + 1; p < csv.size(); p = csv.find('\n', p) + 1) {
        const auto first = csv.find(',', p), second = csv.find(',', first + 1), third = csv.find(',', second + 1);
        stamps.push_back(csv.substr(second + 1, third - second - 1));
    }
    ASSERT_EQ(stamps.size(), 36u) << csv;
    EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end())) << csv;
    EXPECT_NE(csv.find(isoLocalTimeMs(written + 60'000) + ",12:00:35,2024-05-01T12:00:35+02:00,35\r\n"),
              std::string::npos)
        << "when it came kept beside it\n" << csv;
    EXPECT_EQ(store.timing("lab1").lastMs, written + 35'000);
    EXPECT_EQ(timestampMs("2024-05-01T10:00:00Z"), written);
    EXPECT_EQ(timestampMs("2024-05-01T12:00:00.250+02:00"), written + 250);
    for (const char* bad : {"", "12:00:00", "2024-13-01T12:00:00+02:00", "2024-05-01T12:00:00", "+/.+-05-14T12:00:00+02:00"})
        EXPECT_EQ(timestampMs(bad), -1) << bad;
}

// What a record from the broker may hold is cut on a character's boundary and stays
// valid UTF-8; a message of thousands of keys is read once, not looked up key by key.
TEST(MonitorLabFeed, NamesAreCutOnCharactersAndEachKeptOnce)
{
    Store store;
    const std::string zed = "\xC5\xBC"; // "ż": two bytes
    std::string longName = "T";
    while (longName.size() < 70)
        longName += zed; // the 64th byte falls inside a character
    const std::string message = R"({"time":"12:00:00","values":{")" + longName + R"(":1.5,")" + longName +
                                R"(x":2.5,"T1":3}})";
    ASSERT_TRUE(feedLabMessage(store, "kelvario/lab1/measurement", message, 1000));
    const auto csv = *store.seriesCsv("lab1", 10, 1000);
    const std::string head = csv.substr(0, csv.find('\r'));
    EXPECT_EQ(head, "received,time,timestamp," + longName.substr(0, 63) + ",T1") << "cut before the character, once";
    EXPECT_EQ(validUtf8(csv), csv);
    EXPECT_EQ(utf8Prefix("a" + zed, 2), "a");
    EXPECT_EQ(validUtf8("a\xC5" "b\xFF"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");

    // The order of a module's channels as written; 5000 keys read once.
    ASSERT_TRUE(feedLabMessage(store, "kelvario/lab1/module/WS72", R"({"channels":{"L2":1,"L10":2,"L1":3}})", 1000));
    EXPECT_NE(store.stationsJson(1000).find(R"("channels":{"L2":1.0,"L10":2.0,"L1":3.0})"), std::string::npos)
        << store.stationsJson(1000);
    std::string many = R"({"time":"12:00:01","values":{)";
    for (int i = 0; i < 5000; ++i)
        many += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\":" + std::to_string(i);
    many += "}}";
    EXPECT_TRUE(feedLabMessage(store, "kelvario/lab2/measurement", many, 1000));
    EXPECT_NE(store.latestJson("lab2")->find(R"("values":{"k0":0.0,"k1":1.0)"), std::string::npos);
}

// The lab's intake: a station that floods fills only its own queue and loses only its
// own messages, counted for it; the others' are all taken, in their order.
TEST(MonitorLabFeed, AFloodingStationLosesOnlyItsOwnMessages)
{
    std::mutex mutex;
    std::vector<std::string> taken;
    std::atomic<bool> hold{true};
    LabIntake intake([&](const std::string& topic, const std::string& payload, std::int64_t) {
        while (hold)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard lock(mutex);
        if (topic.rfind("kelvario/lab1/", 0) == 0)
            taken.push_back(payload);
        return payload != "bad";
    });
    for (int i = 0; i < 20000; ++i) {
        intake.offer("kelvario/rogue/measurement", std::string(100, 'x'), 0);
        if (i % 500 == 0)
            intake.offer("kelvario/lab1/measurement", std::to_string(i / 500), 0);
    }
    intake.offer("kelvario/a\"b/measurement", "{}", 0);
    intake.offer("kelvario/lab1/measurement", "bad", 0);
    hold = false;
    intake.drain();
    ASSERT_EQ(taken.size(), 41u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(taken[std::size_t(i)], std::to_string(i));
    const auto over = intake.overflowed();
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0].first, "rogue");
    // All but those queued and the one the worker may have taken before they came.
    EXPECT_GE(over[0].second, 20000 - LabIntake::maxQueued - 1);
    EXPECT_LE(over[0].second, 20000 - LabIntake::maxQueued);
    EXPECT_EQ(intake.dropped(), 2u) << "the name that is none, and the unreadable one";
    intake.forget("rogue");
    EXPECT_TRUE(intake.overflowed().empty());
}

// Many names of one message each fill all queues together: a station the store heard
// within the minute still has every message taken, each in place of a newcomer's; a
// newcomer never takes another newcomer's place.
TEST(MonitorLabFeed, ManyNamesNeverCostAStationHeardLatelyItsMessages)
{
    Store store;
    store.setClock([] { return std::int64_t(1000000); });
    store.addStation("lab1");
    std::mutex mutex;
    std::vector<std::string> taken;
    std::atomic<bool> hold{true};
    LabIntake intake(
        [&](const std::string& topic, const std::string& payload, std::int64_t) {
            while (hold)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::lock_guard lock(mutex);
            if (topic.rfind("kelvario/lab1/", 0) == 0)
                taken.push_back(payload.substr(0, payload.find(' ')));
            return true;
        },
        [&store](const std::string& station) { return store.keptBeforeNewcomers(station); });
    // Each rogue's message a little shorter than the station's, so none is the longest.
    const std::size_t names = LabIntake::maxQueuedBytes / 8192 * 2;
    for (std::size_t i = 0; i < names; ++i) {
        intake.offer("kelvario/r" + std::to_string(100000 + i) + "/measurement", std::string(8000, 'x'), 0);
        if (i % 700 == 0) // within its own share while the worker is held
            intake.offer("kelvario/lab1/measurement", std::to_string(i / 700) + std::string(8100, ' '), 0);
    }
    hold = false;
    intake.drain();
    const std::size_t sent = (names + 699) / 700;
    ASSERT_EQ(taken.size(), sent);
    for (std::size_t i = 0; i < sent; ++i)
        EXPECT_EQ(taken[i], std::to_string(i));
    std::uint64_t rogues = intake.dropped(); // the names beyond those counted one by one
    for (const auto& [name, count] : intake.overflowed()) {
        EXPECT_NE(name, "lab1");
        rogues += count;
    }
    // About half the names could not wait: the rogue's own refused, and those lab1 took the place of.
    EXPECT_GE(rogues, names / 3);
}

// Where the last day of a file begins, found from its end backwards: by the lines'
// clock times (midnights counted back), by their dates, after a module's name; a file
// within the day from its start; an unfinished last line not counted.
TEST(MonitorPast, TheLastDayIsFoundFromTheEnd)
{
    const auto path = std::filesystem::temp_directory_path() / ("kelvario-past-" + std::to_string(::getpid()));
    const auto clock = [](long second) {
        char out[16];
        std::snprintf(out, sizeof out, "%02ld:%02ld:%02ld", second / 3600 % 24, second / 60 % 60, second % 60);
        return std::string(out);
    };
    struct Case {
        const char* name;
        std::string text;
        std::int64_t offset;
        long dayBack;
        bool moduleRecords;
    };
    std::vector<Case> cases;
    {
        // Three days of lines a minute apart from 06:00; the last at 05:59 of the fourth day.
        std::string text = header + "\r\n";
        for (long m = 0; m < 3 * 1440; ++m)
            text += clock(6 * 3600 + m * 60) + "   20.0\r\n";
        // From 05:59 of the day before the last line's, back across its midnight.
        const std::size_t mark = header.size() + 2 + (3 * 1440 - 1 - 1440) * 17;
        cases.push_back({"clock times over three days", text + "06:0", std::int64_t(mark), -1, false});
    }
    cases.push_back({"a file within the day", header + "\r\n12:00:00   1.0\r\n13:00:00   2.0\r\n", 0, 0, false});
    {
        std::string text;
        for (int d = 1; d <= 3; ++d)
            text += "WS72 2024-05-0" + std::to_string(d) + " 12:00:00  L1 -2.00\r\n";
        const std::size_t mark = text.find("WS72 2024-05-02");
        cases.push_back({"a module's dated records", text + "WS72 2024-05-03 12:00:01  L1 -2.00\r\n", std::int64_t(mark) + 36, 0, true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            std::fwrite(c.text.data(), 1, c.text.size(), f);
            std::fclose(f);
        }
        const PastStart from = findPastStart(path.string(), std::int64_t(c.text.size()), 86400, c.moduleRecords);
        EXPECT_EQ(from.offset, c.offset) << c.text.substr(std::size_t(from.offset), 40);
        EXPECT_EQ(from.dayBack, c.dayBack);
        if (!c.moduleRecords)
            EXPECT_EQ(from.header, header);
    }
    std::filesystem::remove(path);
}
