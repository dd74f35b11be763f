// The lab's history through its own interface, the same cases on SQLite and on a
// PostgreSQL server of the test's own: runs found as records come (pauses, midnight,
// another file, a restart mid-run), min/max decimation that keeps every spike, the
// ranges a request may ask for, a report's figures against a known run, a history
// that cannot be written (a full disk, a lock), an old history moved in, and two lab
// monitors sharing one database.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <sqlite3.h>

#include "History.h"
#include "HistoryApi.h"
#include "HistoryRead.h"
#include "PostgresServer.h"
#include "Report.h"
#include "reader/CsvWriter.h"

using namespace monitor;

namespace {

constexpr std::int64_t t0 = 1'714'600'000'000; // 2024-05-01T21:46:40Z
constexpr int zone = 120;                      // the station's +02:00

// A measurement of file `ident` at line offset `offset`, at `ms`.
Measurement record(const std::string& ident, std::int64_t offset, std::int64_t ms,
                   std::vector<std::pair<std::string, double>> values, const std::string& file = "p.dan")
{
    Measurement m;
    m.id = ident + "-" + std::to_string(1000000000000 + offset).substr(1);
    m.file = file;
    m.timestamp = isoTimeIn(ms, zone);
    m.time = m.timestamp.substr(11, 8);
    for (const auto& [n, v] : values)
        m.values.emplace_back(n, v);
    m.line = m.time + " line " + std::to_string(offset);
    return m;
}

historytest::PostgresServer& postgres()
{
    static historytest::PostgresServer server;
    return server;
}

enum class Backend { sqlite, postgresql };

class HistoryCase : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (GetParam() == Backend::postgresql) {
            if (!postgres().available())
                GTEST_SKIP() << "PostgreSQL: " << postgres().why();
            static int n = 0;
            target_ = postgres().database("case" + std::to_string(::getpid()) + "_" + std::to_string(++n));
        } else {
            dir_ = std::filesystem::temp_directory_path() / ("kelvario-history-" + std::to_string(::getpid()));
            std::filesystem::remove_all(dir_);
            std::filesystem::create_directories(dir_);
            target_ = (dir_ / "history.sqlite").string();
        }
    }
    void TearDown() override
    {
        if (HasFailure())
            for (const std::string& m : logged())
                std::printf("history: %s\n", m.c_str());
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }
    HistoryOptions options()
    {
        HistoryOptions o;
        o.target = target_;
        o.log = [this](const std::string& m) {
            std::lock_guard lock(logMutex_);
            log_.push_back(m);
        };
        return o;
    }
    std::unique_ptr<History> open(HistoryOptions o)
    {
        auto h = std::make_unique<History>();
        std::string error;
        EXPECT_TRUE(h->open(std::move(o), error)) << error;
        return h;
    }
    std::unique_ptr<HistoryDb> reader(History& h)
    {
        std::string error;
        auto db = h.reader(error);
        EXPECT_TRUE(db) << error;
        return db;
    }
    // The CSV of a range, whole.
    std::string csv(History& h, const std::string& station, std::int64_t from, std::int64_t to, long points)
    {
        std::string error;
        auto s = SeriesCsv::open(reader(h), station, from, to, points, error);
        if (!s)
            return "error: " + error;
        std::string out, piece;
        while (!(piece = s->next()).empty())
            out += piece;
        return out;
    }
    std::vector<std::string> logged()
    {
        std::lock_guard lock(logMutex_);
        return log_;
    }

    std::filesystem::path dir_;
    std::string target_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

std::string backendName(const ::testing::TestParamInfo<Backend>& info)
{
    return info.param == Backend::sqlite ? "SQLite" : "PostgreSQL";
}

} // namespace

// A run: one file, no gap longer than five intervals. Midnight in between changes
// nothing; a pause of ten intervals, another file or a restart of the monitor do
// (the restart only when the pause is long).
TEST_P(HistoryCase, RunsAcrossPausesMidnightFilesAndARestart)
{
    // 23:59:00 local (+02:00), 1 s apart, across midnight.
    const std::int64_t evening = 1'714'600'800'000 - 60000;
    auto h = open(options());
    long offset = 0;
    std::int64_t t = evening;
    for (int i = 0; i < 120; ++i, t += 1000) // 23:59:00 .. 00:00:59
        ASSERT_TRUE(h->addMeasurement("lab1", record("a", ++offset, t, {{"T1", 20.0 + i}, {"Tx", 50}}), t));
    EXPECT_FALSE(h->addMeasurement("lab1", record("a", offset, t - 1000, {{"T1", 1}}), t)) << "a repeat";
    // The monitor stopped and started again within the gap: the same run.
    h.reset();
    h = open(options());
    t += 2000;
    for (int i = 0; i < 10; ++i, t += 1000)
        h->addMeasurement("lab1", record("a", ++offset, t, {{"T1", 500.0}, {"Tx", 50}}), t);
    // A pause of ten intervals: a new run.
    t += 10000;
    for (int i = 0; i < 5; ++i, t += 1000)
        h->addMeasurement("lab1", record("a", ++offset, t, {{"T1", 1.0}, {"Tx", 50}}), t);
    // Another file, at once: a new run.
    for (int i = 0; i < 7; ++i, t += 1000)
        h->addMeasurement("lab1", record("b", i + 1, t, {{"T1", 2.0}}, "q.dan"), t);
    h->flush();

    auto db = reader(*h);
    const auto runs = readRuns(*db, "lab1", evening - 3600000, t + 3600000, 100, t + 24 * 3600000);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].file, "q.dan");
    EXPECT_EQ(runs[0].records, 7);
    EXPECT_EQ(runs[0].columns, std::vector<std::string>{"T1"});
    EXPECT_EQ(runs[1].records, 5);
    EXPECT_EQ(runs[2].records, 130) << "across midnight and the monitor's restart";
    EXPECT_EQ(runs[2].startMs, evening);
    EXPECT_EQ(runs[2].intervalMs, 1000);
    EXPECT_EQ(runs[2].minmax.at("T1"), std::make_pair(20.0, 500.0));
    EXPECT_EQ(runs[2].firstLine, "23:59:00 line 1");
    EXPECT_EQ(runs[2].lastLine, "00:01:11 line 130");
    EXPECT_EQ(runs[2].columns, (std::vector<std::string>{"T1", "Tx"}));
    EXPECT_FALSE(runs[0].going) << "long past";
    EXPECT_TRUE(readRuns(*db, "lab1", evening, t, 100, t)[0].going) << "its gap not yet passed";
    EXPECT_EQ(readRuns(*db, "lab1", evening - 3600000, evening + 1000, 100, t).size(), 1u) << "by range";
    EXPECT_TRUE(readRuns(*db, "nobody", evening, t, 100, t).empty());

    // The records come back as they were written.
    const std::string all = csv(*h, "lab1", evening, evening + 2000, 0);
    EXPECT_EQ(all, "received,time,timestamp,T1,Tx\r\n" + isoLocalTimeMs(evening) + ",23:59:00," +
                       isoTimeIn(evening, zone) + ",20,50\r\n" + isoLocalTimeMs(evening + 1000) + ",23:59:01," +
                       isoTimeIn(evening + 1000, zone) + ",21,50\r\n");
}

// Min/max decimation: every spike of every column survives, whatever the shape, and
// each row is one the history holds.
TEST_P(HistoryCase, DecimationKeepsEverySpike)
{
    struct Shape {
        const char* name;
        double (*t1)(int i);
        double (*t2)(int i);
        std::vector<double> mustShow; // values of T1 or T2 that must be among the rows
    };
    const std::vector<Shape> shapes{
        {"one spike up", [](int i) { return i == 3333 ? 999.0 : 20.0; }, [](int) { return 1.0; }, {999}},
        {"one spike down", [](int i) { return i == 7001 ? -50.0 : 20.0; }, [](int) { return 1.0; }, {-50}},
        {"spikes both ways in one slice", [](int i) { return i == 100 ? 300.0 : i == 101 ? -300.0 : 0.0; },
         [](int) { return 1.0; }, {300, -300}},
        {"a spike of the other column", [](int i) { return double(i % 50); },
         [](int i) { return i == 4242 ? 77.0 : 0.0; }, {77}},
        {"a step", [](int i) { return i < 5000 ? 0.0 : 100.0; }, [](int) { return 1.0; }, {0, 100}},
        {"a sawtooth", [](int i) { return double(i % 997); }, [](int) { return 1.0; }, {0, 996}},
    };
    auto h = open(options());
    std::int64_t t = t0;
    int station = 0;
    for (const Shape& s : shapes) {
        const std::string name = "s" + std::to_string(station++);
        for (int i = 0; i < 10000; ++i, t += 1000)
            h->addMeasurement(name, record(name, i + 1, t, {{"T1", s.t1(i)}, {"T2", s.t2(i)}}), t);
    }
    h->flush();
    t = t0;
    station = 0;
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        const std::string name = "s" + std::to_string(station++);
        const std::string full = csv(*h, name, t, t + 10000 * 1000, 0);
        const std::string thin = csv(*h, name, t, t + 10000 * 1000, 40);
        t += 10000 * 1000;
        EXPECT_EQ(std::count(full.begin(), full.end(), '\n'), 10001);
        const long rows = std::count(thin.begin(), thin.end(), '\n') - 1;
        EXPECT_GE(rows, 20);
        EXPECT_LE(rows, 20 * 4) << "two columns' min and max in each of 20 slices at most";
        // Every row a real record.
        std::size_t at = thin.find('\n') + 1;
        while (at < thin.size()) {
            const std::size_t end = thin.find('\n', at);
            EXPECT_NE(full.find(thin.substr(at, end + 1 - at)), std::string::npos) << thin.substr(at, end - at);
            at = end + 1;
        }
        for (const double v : s.mustShow) {
            std::string number;
            viewer::appendCsvNumber(number, float(v));
            EXPECT_TRUE(thin.find("," + number + ",") != std::string::npos ||
                        thin.find("," + number + "\r\n") != std::string::npos)
                << number << " missing from\n"
                << thin.substr(0, 2000);
        }
    }
    // Fewer records than points: every record.
    const std::string few = csv(*h, "s0", t0, t0 + 30000, 100);
    EXPECT_EQ(std::count(few.begin(), few.end(), '\n'), 31);
}

// The report of a known run: T1 from 0 to 100 by one a second beside a set point of
// 50; above 80 from the 81st second to the last.
TEST_P(HistoryCase, AReportsFiguresAgainstAKnownRun)
{
    auto h = open(options());
    for (int i = 0; i <= 100; ++i)
        h->addMeasurement("lab1", record("a", i + 1, t0 + i * 1000, {{"T1", double(i)}, {"Tx", 50}}), t0 + i * 1000);
    h->addAlarm("lab1", R"({"station":"lab1","rule":"hot","kind":"above","state":"firing","value":81,)"
                        R"("since":")" + isoTimeIn(t0 + 81000, zone) + "\"}");
    h->addAlarm("lab1", R"({"station":"lab1","rule":"hot","kind":"above","state":"resolved","value":null,)"
                        R"("since":")" + isoTimeIn(t0 + 200000, zone) + "\"}");
    h->flush();
    auto rules = std::get<std::vector<alarms::Rule>>(alarms::readRules(
        "stations:\n  lab1:\n    - name: hot\n      above: {column: T1, value: 80}\n"
        "    - name: cold\n      below: {column: T1, value: 10}\n"
        "    - name: off\n      deviation: {column: T1, from: Tx, by: 45}\n"
        "  lab2:\n    - above: {column: T1, value: 1}\n"));
    auto db = reader(*h);
    const auto runs = readRuns(*db, "lab1", t0, t0 + 3600000, 10, t0 + 3600000);
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].alarms.size(), 1u);
    EXPECT_EQ(runs[0].alarms[0].rule, "hot");
    EXPECT_EQ(runs[0].alarms[0].sinceMs, t0 + 81000);
    EXPECT_EQ(runs[0].alarms[0].untilMs, t0 + 200000);
    const RunFigures f = runFigures(*db, runs[0], rules);
    ASSERT_EQ(f.columns.size(), 2u);
    EXPECT_EQ(f.columns[0].name, "T1");
    EXPECT_DOUBLE_EQ(f.columns[0].min, 0);
    EXPECT_DOUBLE_EQ(f.columns[0].mean, 50);
    EXPECT_DOUBLE_EQ(f.columns[0].max, 100);
    ASSERT_EQ(f.beyond.size(), 3u) << "lab2's rule is not lab1's";
    EXPECT_DOUBLE_EQ(f.beyond[0].seconds, 19) << "from 81 s, each record beyond it to the next, up to 100 s";
    EXPECT_DOUBLE_EQ(f.beyond[1].seconds, 10) << "0 .. 9 below 10";
    EXPECT_DOUBLE_EQ(f.beyond[2].seconds, 4 + 5) << "|T1 - 50| > 45: 0..4 and 96..99";
    const std::string html = runReport(*db, runs[0], rules);
    for (const char* part : {"@media print", "stroke-dasharray", "23:46:40 line 1", "23:48:20 line 101",
                             "<td class=\"l\">hot</td>", "0:00:19", "0:01:40"})
        EXPECT_NE(html.find(part), std::string::npos) << part;
    EXPECT_EQ(html.find("http"), std::string::npos) << "nothing fetched from elsewhere";
}

// A history that cannot be written (here: another process holds it locked) says so
// once; the records wait in order and are stored when it can be written again; beyond
// the queue's bound they are counted and the count reported.
TEST_P(HistoryCase, ALockedHistoryKeepsTheRecordsUntilItCanBeWritten)
{
    auto o = options();
    o.queueLimit = 300;
    auto h = open(o);
    h->addMeasurement("lab1", record("a", 1, t0, {{"T1", 1}}), t0);
    h->flush();
    // The lock: an exclusive transaction of another connection.
    std::string error;
    auto other = openHistoryDb(target_, "", error);
    ASSERT_TRUE(other) << error;
    ASSERT_TRUE(other->exec(GetParam() == Backend::sqlite ? "BEGIN EXCLUSIVE"
                                                           : "BEGIN; LOCK TABLE measurements IN EXCLUSIVE MODE"));
    for (int i = 2; i <= 400; ++i)
        h->addMeasurement("lab1", record("a", i, t0 + i * 1000, {{"T1", double(i)}}), t0 + i * 1000);
    for (int i = 0; i < 200 && h->status().problem.empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(h->status().problem, "");
    EXPECT_EQ(h->status().dropped, 99u) << "beyond the 300 kept";
    ASSERT_TRUE(other->exec("COMMIT"));
    h->flush();
    for (int i = 0; i < 100 && !h->status().problem.empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(h->status().problem, "");
    EXPECT_EQ(h->count(), 301);
    const auto log = logged();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find("lock"), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("99 records were dropped"), std::string::npos) << log[1];
    auto db = reader(*h);
    const auto runs = readRuns(*db, "lab1", t0, t0 + 3600000, 10, t0);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].records, 301) << "in order: one run";
}

// Two lab monitors on one database, hearing the same records: each stored once, the
// run counted once, also when one of them stops and comes back (its broker session
// hands it what came meanwhile).
TEST_P(HistoryCase, TwoLabsOnOneDatabaseStoreEachRecordOnce)
{
    if (GetParam() == Backend::sqlite)
        GTEST_SKIP() << "one file is one lab's";
    auto a = open(options());
    auto b = open(options());
    std::vector<Measurement> records;
    for (int i = 0; i < 3000; ++i)
        records.push_back(record("a", i + 1, t0 + i * 1000, {{"T1", double(i)}}));
    std::thread other([&] {
        for (int i = 0; i < 3000; ++i) {
            if (i == 1000)
                b.reset(); // stopped for an upgrade
            if (i == 2000) { // back: what it missed comes first
                b = open(options());
                for (int j = 1000; j < 2000; ++j)
                    b->addMeasurement("lab1", records[std::size_t(j)], t0 + j * 1000);
            }
            if (b)
                b->addMeasurement("lab1", records[std::size_t(i)], t0 + i * 1000);
        }
        b->flush();
    });
    for (int i = 0; i < 3000; ++i)
        a->addMeasurement("lab1", records[std::size_t(i)], t0 + i * 1000);
    a->flush();
    other.join();
    EXPECT_EQ(a->count(), 3000);
    auto db = reader(*a);
    const auto runs = readRuns(*db, "lab1", t0, t0 + 3600000 * 2, 10, t0);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].records, 3000);
}

// After the days kept whole a run keeps one record in each 15 s of the clock (the first);
// after the runs' days it is gone, its run too.
TEST_P(HistoryCase, OldRunsThinnedThenGone)
{
    auto o = options();
    o.keepDays = 1;
    o.keepRunsDays = 2;
    auto h = open(o);
    const std::int64_t day = 86400000;
    // Three runs of ten minutes at 1 s: three days, two days and an hour ago.
    const std::int64_t now = t0 + 3 * day;
    for (const std::int64_t start : {now - 3 * day, now - 2 * day + 3600000, now - 3600000}) {
        const std::string ident = "r" + std::to_string(start);
        for (int i = 0; i < 600; ++i)
            h->addMeasurement("lab1", record(ident, i + 1, start + i * 1000, {{"T1", double(i)}}), start + i * 1000);
    }
    h->flush();
    h->prune(now); // (begun already by itself as the newer records came)
    EXPECT_EQ(h->count(), 41 + 600) << "the oldest run gone, the middle one at one record in 15 s";
    auto db = reader(*h);
    const auto runs = readRuns(*db, "lab1", now - 4 * day, now, 10, now);
    ASSERT_EQ(runs.size(), 2u);
    const std::string thinned = csv(*h, "lab1", now - 2 * day, now - day, 0);
    EXPECT_EQ(std::count(thinned.begin(), thinned.end(), '\n'), 42) << "from 00:46:40, 41 slots of 15 s" << thinned;
    const std::string whole = csv(*h, "lab1", now - day, now, 0);
    EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 601);
    EXPECT_EQ(h->prune(now), 0) << "nothing more the second time";
}

INSTANTIATE_TEST_SUITE_P(Backends, HistoryCase, ::testing::Values(Backend::sqlite, Backend::postgresql),
                         backendName);

// The ranges a request may ask for, and the clear refusals.
TEST(HistoryRequest, RangesAndTheirRefusals)
{
    const std::int64_t now = t0;
    struct Case {
        const char *from, *to, *points;
        std::string error; // a part of it; empty: fine
    };
    const std::vector<Case> cases{
        {"2024-05-01T10:00:00+02:00", "2024-05-01T12:00:00+02:00", "2000", ""},
        {"2024-05-01T10:00:00 02:00", "2024-05-01T12:00:00Z", nullptr, ""}, // "+" as a query string sends it
        {"2024-05-01", "2024-05-02", nullptr, ""},
        {"2024-05-01T10:00:00", nullptr, nullptr, ""},
        {nullptr, nullptr, nullptr, ""},
        {"yesterday", nullptr, nullptr, "from: \"yesterday\" is no date"},
        {"2024-13-01", "2024-05-02", nullptr, "from:"},
        {"2024-05-01", "2024-05-01T25:00:00Z", nullptr, "to:"},
        {"2024-05-02", "2024-05-01", nullptr, "to must come after from"},
        {"2024-05-01", "2024-05-01", nullptr, "to must come after from"},
        {"2014-05-01", "2024-05-01", nullptr, "at most 400 days"},
        {"2024-05-01", "2024-05-02", "0", "points: a whole number from 2"},
        {"2024-05-01", "2024-05-02", "1", "points"},
        {"2024-05-01", "2024-05-02", "100001", "points"},
        {"2024-05-01", "2024-05-02", "99999999999999999999", "points"},
        {"2024-05-01", "2024-05-02", "-5", "points"},
        {"2024-05-01", "2024-05-02", "2x", "points"},
    };
    for (const Case& c : cases) {
        const Range r = requestRange(c.from, c.to, c.points, now);
        SCOPED_TRACE(std::string(c.from ? c.from : "-") + " " + (c.to ? c.to : "-"));
        if (c.error.empty())
            EXPECT_EQ(r.error, "");
        else
            EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
    const Range r = requestRange("2024-05-01T10:00:00+02:00", "2024-05-01T12:00:00.5+02:00", "10", now);
    EXPECT_EQ(r.fromMs, 1714550400000);
    EXPECT_EQ(r.toMs, 1714557600500);
    EXPECT_EQ(r.points, 10);
}

// A full disk under the history (a small tmpfs of the test's own, when it may mount
// one): the history says so once, the records wait, and go in once there is room.
TEST(HistoryFullDisk, TheRecordsWaitForRoom)
{
    const std::string dir = "/tmp/kelvario-full-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") != 0) {
        std::filesystem::remove(dir);
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root); the locked history's case covers the queue";
    }
    struct Unmount {
        std::string dir;
        ~Unmount()
        {
            ::umount2(dir.c_str(), MNT_DETACH);
            std::filesystem::remove(dir);
        }
    } unmount{dir};
    std::vector<std::string> log;
    std::mutex logMutex;
    HistoryOptions o;
    o.target = dir + "/history.sqlite";
    o.log = [&](const std::string& m) {
        std::lock_guard lock(logMutex);
        log.push_back(m);
    };
    History h;
    std::string error;
    ASSERT_TRUE(h.open(o, error)) << error;
    int n = 0;
    for (; n < 40000 && h.status().problem.empty(); ++n)
        h.addMeasurement("lab1", record("a", n + 1, t0 + n * 1000, {{"T1", n * 1.0}, {"T2", 2}, {"T3", 3}}),
                         t0 + n * 1000);
    ASSERT_NE(h.status().problem, "") << "256 kB hold fewer than 40000 records";
    EXPECT_NE(h.status().problem.find("full"), std::string::npos) << h.status().problem;
    for (int i = 0; i < 50; ++i, ++n) // the page goes on: nothing waits for the disk
        h.addMeasurement("lab1", record("a", n + 1, t0 + n * 1000, {{"T1", n * 1.0}, {"T2", 2}, {"T3", 3}}),
                         t0 + n * 1000);
    ASSERT_EQ(::mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT, "size=64m"), 0);
    h.flush();
    for (int i = 0; i < 100 && !h.status().problem.empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(h.status().problem, "");
    EXPECT_EQ(h.count(), n) << "every record, none lost";
    std::lock_guard lock(logMutex);
    EXPECT_EQ(log.size(), 2u) << "once when full, once when written again";
}

// An old history (each record's JSON) opens: its records move into the compact
// tables, and its name stays readable; a damaged file is refused with a message.
TEST(HistoryOldFile, IsMovedInAndADamagedOneRefused)
{
    const auto path = std::filesystem::temp_directory_path() / ("kelvario-old-" + std::to_string(::getpid()));
    std::filesystem::remove(path);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        std::string sql = "CREATE TABLE records(id TEXT PRIMARY KEY, station TEXT NOT NULL, kind TEXT NOT NULL,"
                          " received INTEGER NOT NULL, json TEXT NOT NULL) WITHOUT ROWID;"
                          "CREATE INDEX records_by_time ON records(received);";
        for (int i = 1; i <= 50; ++i)
            sql += "INSERT INTO records VALUES('lab1/f-" + std::to_string(1000000000000 + i).substr(1) +
                   "','lab1','measurement'," + std::to_string(t0 + i * 1000) + ",'" +
                   jsonText(measurementObject("lab1", record("f", i, t0 + i * 1000, {{"T1", double(i)}}))) + "');";
        sql += "INSERT INTO records VALUES('lab1/m-1','lab1','module',1,'{}');"
               "INSERT INTO records VALUES('lab1/x','lab1','measurement',2,'not json');";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    {
        History h;
        std::string error;
        ASSERT_TRUE(h.open(path.string(), 3650, error)) << error;
        EXPECT_EQ(h.count(), 51) << "50 records and the module; the unreadable one dropped";
        auto db = h.reader(error);
        const auto runs = readRuns(*db, "lab1", t0, t0 + 3600000, 10, t0);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].records, 50);
        // The old name: the ids of what is stored.
        auto q = db->prepare("SELECT count(*), min(id) FROM records WHERE kind = 'measurement'");
        ASSERT_TRUE(q && q->run() && q->row());
        EXPECT_EQ(q->integer(0), 50);
        EXPECT_EQ(q->text(1), "lab1/f-000000000001");
    }
    std::filesystem::resize_file(path, 100);
    History damaged;
    std::string error;
    EXPECT_FALSE(damaged.open(path.string(), 30, error));
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    std::filesystem::remove(path);
    std::filesystem::remove(path.string() + "-wal");
    std::filesystem::remove(path.string() + "-shm");
}
