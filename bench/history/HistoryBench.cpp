// The lab's history: records stored a second, bytes a record, and the reads a lab
// page asks for, each against a floor measured in the same run:
//   insert  20 stations' 1 s lines fed as the broker hands them (the lab's own path:
//           the message's JSON, the store, the history), against the same rows put in
//           by a bare prepared INSERT in transactions of 1000 rows;
//   query   one station's whole span into 2000 points, one hour at full detail, a
//           run's report, each against a bare SELECT of the same rows;
//   memory  the process's RSS after the inserts and after the reads.
// The same on PostgreSQL (a server the bench starts itself) when it is installed.
//
//   bench_history [--stations N] [--hours H] [--sqlite-only]
// The full set is 20 stations x 30 days (51.8 M records); on a small machine
// the default is 20 stations x 12 hours, and the figures say which was measured.
#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "History.h"
#include "HistoryRead.h"
#include "LabFeed.h"
#include "PostgresServer.h"
#include "Report.h"

using namespace monitor;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::int64_t t0 = 1'714'550'400'000; // 2024-05-01T08:00:00Z
const char* const columns[] = {"T1", "T2", "T3", "T4", "Tx", "Odległość"};

long rssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

std::string message(int station, long i, int file = 0)
{
    const std::int64_t t = t0 + i * 1000;
    Measurement m;
    char id[40];
    std::snprintf(id, sizeof id, "%016x-%012ld", 0xa0000 + station + 0x100 * file, i * 48);
    m.id = id;
    m.file = "run.dan";
    m.timestamp = isoTimeIn(t, 120);
    m.time = m.timestamp.substr(11, 8);
    const double base = 20 + 0.01 * double(i % 36000) + station;
    for (int c = 0; c < 6; ++c)
        m.values.emplace_back(columns[c], std::round((base + c + std::sin(double(i) / 60)) * 10) / 10);
    m.line = m.time + "  21.3  22.4  23.5  24.6  25.0  0.812";
    return measurementJson("lab" + std::to_string(station), m);
}

struct Figures {
    double insertPerS = 0, floorPerS = 0, bytesPerRecord = 0, labPathPerS = 0;
    double pointsMs = 0, pointsFloorMs = 0, hourMs = 0, hourFloorMs = 0, reportMs = 0, reportFloorMs = 0;
    long rssAfterInsert = 0, rssAfterReads = 0;
    long records = 0, thinnedRows = 0;
};

// The floor: the same rows by a bare prepared INSERT, 1000 a transaction (SQLite only).
double sqliteFloor(const std::string& path, int stations, long lines)
{
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                 "CREATE TABLE measurements(station INTEGER NOT NULL, t INTEGER NOT NULL, file INTEGER NOT NULL,"
                 " off INTEGER NOT NULL, layout INTEGER NOT NULL, late INTEGER NOT NULL, zone INTEGER NOT NULL,"
                 " time TEXT, v BLOB NOT NULL, PRIMARY KEY(station, t, file, off)) WITHOUT ROWID;"
                 "CREATE UNIQUE INDEX measurements_by_id ON measurements(file, off);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO measurements VALUES(?1, ?2, ?3, ?4, 1, 5, 120, NULL, ?5)", -1, &insert,
                       nullptr);
    float values[6] = {21.3f, 22.4f, 23.5f, 24.6f, 25.0f, 0.812f};
    const auto start = Clock::now();
    long n = 0;
    for (long i = 0; i < lines; ++i)
        for (int s = 0; s < stations; ++s) {
            if (n % 1000 == 0)
                sqlite3_exec(db, n ? "COMMIT; BEGIN" : "BEGIN", nullptr, nullptr, nullptr);
            sqlite3_reset(insert);
            sqlite3_bind_int64(insert, 1, s + 1);
            sqlite3_bind_int64(insert, 2, t0 + i * 1000);
            sqlite3_bind_int64(insert, 3, s + 1);
            sqlite3_bind_int64(insert, 4, i * 48);
            values[0] = float(i % 1000);
            sqlite3_bind_blob(insert, 5, values, sizeof values, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            ++n;
        }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double s = bench::ms(Clock::now() - start) / 1000;
    sqlite3_finalize(insert);
    sqlite3_close(db);
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    return double(n) / s;
}

// The same floor on PostgreSQL.
double postgresFloor(const std::string& uri, int stations, long lines)
{
    std::string error;
    auto db = openPostgres(uri, "", error);
    if (!db)
        return 0;
    db->exec("CREATE TABLE measurements(station BIGINT NOT NULL, t BIGINT NOT NULL, file BIGINT NOT NULL,"
             " off BIGINT NOT NULL, layout BIGINT NOT NULL, late BIGINT NOT NULL, zone BIGINT NOT NULL, time TEXT,"
             " v BYTEA NOT NULL, PRIMARY KEY(station, t, file, off));"
             "CREATE UNIQUE INDEX measurements_by_id ON measurements(file, off)");
    auto insert = db->prepare("INSERT INTO measurements VALUES($1, $2, $3, $4, 1, 5, 120, NULL, $5)");
    const std::string values(24, '\x41');
    const auto start = Clock::now();
    long n = 0;
    for (long i = 0; i < lines; ++i)
        for (int s = 0; s < stations; ++s) {
            if (n % 1000 == 0)
                db->exec(n ? "COMMIT; BEGIN" : "BEGIN");
            insert->bind(1, std::int64_t(s + 1));
            insert->bind(2, t0 + i * 1000);
            insert->bind(3, std::int64_t(s + 1));
            insert->bind(4, std::int64_t(i * 48));
            insert->bindBlob(5, values);
            insert->run();
            ++n;
        }
    db->exec("COMMIT");
    return double(n) / (bench::ms(Clock::now() - start) / 1000);
}

// A bare SELECT of the rows, every one stepped through.
double selectFloor(HistoryDb& db, std::int64_t from, std::int64_t to)
{
    const auto start = Clock::now();
    auto q = db.prepare("SELECT t, v FROM measurements WHERE station = $1 AND t >= $2 AND t < $3 ORDER BY t");
    q->bind(1, stationId(db, "lab0"));
    q->bind(2, from);
    q->bind(3, to);
    long n = 0;
    std::int64_t sum = 0;
    if (q->run())
        while (q->row()) {
            sum += q->integer(0) + std::int64_t(q->blob(1).size());
            ++n;
        }
    if (sum == 42)
        std::puts("");
    return bench::ms(Clock::now() - start);
}

double readAll(HistoryDb& db, std::int64_t from, std::int64_t to, long points, long records)
{
    const auto start = Clock::now();
    SeriesReader rows(db, stationId(db, "lab0"), from, to, points, records);
    HistoryRow row;
    long n = 0;
    while (rows.next(row))
        ++n;
    return bench::ms(Clock::now() - start);
}

Figures run(const std::string& target, int stations, long lines, double floorPerS)
{
    Figures f;
    f.floorPerS = floorPerS;
    HistoryOptions o;
    o.target = target;
    o.keepDays = 3650;
    o.keepRunsDays = 3650;
    History history;
    std::string error;
    if (!history.open(o, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return f;
    }
    // The history's own cost: the records as the broker's thread hands them to it.
    {
        Clock::duration added{};
        std::vector<std::pair<std::string, Measurement>> chunk;
        for (long i = 0; i < lines; i += 500) {
            chunk.clear();
            for (long j = i; j < std::min(lines, i + 500); ++j)
                for (int s = 0; s < stations; ++s) {
                    const Json o = Json::parse(message(s, j));
                    Measurement m;
                    m.id = o["id"];
                    m.file = o["file"];
                    m.time = o["time"];
                    m.timestamp = o["timestamp"];
                    m.line = o["line"];
                    for (const auto& [k, v] : o["values"].items())
                        m.values.emplace_back(k, v.get<double>());
                    chunk.emplace_back("lab" + std::to_string(s), std::move(m));
                }
            const auto start = Clock::now();
            for (const auto& [station, m] : chunk)
                history.addMeasurement(station, m, t0 + i * 1000);
            history.flush(); // nothing written while the next chunk is made
            added += Clock::now() - start;
        }
        const auto start = Clock::now();
        history.flush();
        added += Clock::now() - start;
        f.records = long(stations) * lines;
        f.insertPerS = double(f.records) / (bench::ms(added) / 1000);
    }
    // The whole lab path (the message's JSON, the store, its events, the history) over
    // the same lines again as a second file: for the record, beside it.
    Store store;
    // The messages of a chunk made beforehand; only feeding them is timed.
    Clock::duration fed{};
    std::vector<std::pair<std::string, std::string>> chunk;
    for (long i = 0; i < lines; i += 500) {
        chunk.clear();
        for (long j = i; j < std::min(lines, i + 500); ++j)
            for (int s = 0; s < stations; ++s)
                chunk.emplace_back("kelvario/lab" + std::to_string(s) + "/measurement", message(s, j + lines, 1));
        const auto start = Clock::now();
        for (const auto& [topic, payload] : chunk)
            feedLabMessage(store, topic, payload, t0 + i * 1000, &history);
        history.flush();
        fed += Clock::now() - start;
    }
    const auto start = Clock::now();
    history.flush();
    fed += Clock::now() - start;
    f.labPathPerS = double(f.records) / (bench::ms(fed) / 1000);
    f.records *= 2;
    f.rssAfterInsert = rssKb();

    auto db = history.reader(error);
    const std::int64_t end = t0 + lines * 1000;
    // Warm the cache once, as a page that asked before would have.
    selectFloor(*db, t0, end);
    f.pointsFloorMs = selectFloor(*db, t0, end);
    f.pointsMs = readAll(*db, t0, end, 2000, lines);
    const std::int64_t hour = t0 + (lines / 2) * 1000;
    f.hourFloorMs = selectFloor(*db, hour, hour + 3600000);
    f.hourMs = readAll(*db, hour, hour + 3600000, 0, 0);
    const auto runs = readRuns(*db, "lab0", t0, end, 1, end);
    if (!runs.empty()) {
        const auto reportStart = Clock::now();
        const std::string html = runReport(*db, runs[0], {});
        f.reportMs = bench::ms(Clock::now() - reportStart);
        f.reportFloorMs = selectFloor(*db, runs[0].startMs, runs[0].endMs + 1);
    }
    f.rssAfterReads = rssKb();
    history.close();
    if (!isPostgresTarget(target)) {
        sqlite3* raw = nullptr;
        sqlite3_open(target.c_str(), &raw);
        sqlite3_exec(raw, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
        f.bytesPerRecord = double(std::filesystem::file_size(target)) / double(f.records);
    } else {
        std::string e;
        auto pg = openPostgres(target, "", e);
        if (pg) {
            auto q = pg->prepare("SELECT CAST(pg_total_relation_size('measurements') AS BIGINT)");
            if (q && q->run() && q->row())
                f.bytesPerRecord = double(q->integer(0)) / double(f.records);
        }
    }
    return f;
}

void print(const char* name, const Figures& f)
{
    std::printf("%s: %ld records\n", name, f.records);
    std::printf("  insert          %9.0f records/s   floor %9.0f/s   time ratio %.2f (goal <= 1.5; >= 50000/s)\n",
                f.insertPerS, f.floorPerS, f.floorPerS > 0 ? f.floorPerS / f.insertPerS : 0.0);
    std::printf("  the lab's path  %9.0f records/s   (message JSON, store and events, history)\n", f.labPathPerS);
    std::printf("  on disk         %9.1f bytes/record (goal <= 120, indexes included)\n", f.bytesPerRecord);
    std::printf("  span -> 2000 pt %9.1f ms   floor %7.1f ms   ratio %.2f\n", f.pointsMs, f.pointsFloorMs,
                f.pointsMs / f.pointsFloorMs);
    std::printf("  one hour whole  %9.2f ms   floor %7.2f ms   ratio %.2f (goal <= 20 ms)\n", f.hourMs, f.hourFloorMs,
                f.hourMs / f.hourFloorMs);
    std::printf("  a run's report  %9.1f ms   floor %7.1f ms   ratio %.2f (goal <= 1 s)\n", f.reportMs,
                f.reportFloorMs, f.reportMs / f.reportFloorMs);
    std::printf("  RSS             %9ld kB after inserts, %ld kB after reads\n", f.rssAfterInsert, f.rssAfterReads);
}

} // namespace

int main(int argc, char** argv)
{
    int stations = 20;
    long hours = 12;
    bool sqliteOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--stations") && i + 1 < argc)
            stations = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--hours") && i + 1 < argc)
            hours = std::max(1L, std::atol(argv[++i]));
        else if (!std::strcmp(argv[i], "--sqlite-only"))
            sqliteOnly = true;
    }
    const long lines = hours * 3600;
    std::printf("history bench: %d stations x %ld h of 1 s lines, 6 values each (the full set is 20 x 720 h)\n",
                stations, hours);
    const std::string dir = std::filesystem::temp_directory_path() / ("kelvario-history-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const double floor = sqliteFloor(dir + "/floor.sqlite", stations, lines);
    print("SQLite", run(dir + "/history.sqlite", stations, lines, floor));
    std::filesystem::remove_all(dir);
    if (sqliteOnly)
        return 0;
    historytest::PostgresServer server;
    if (!server.available()) {
        std::printf("PostgreSQL: skipped (%s)\n", server.why().c_str());
        return 0;
    }
    print("PostgreSQL", run(server.database("bench"), stations, lines, postgresFloor(server.database("floor"), stations, lines)));
    return 0;
}
