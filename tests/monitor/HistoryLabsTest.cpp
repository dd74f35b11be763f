// Two real lab monitors on one PostgreSQL database (a server the test starts itself)
// while records come from the broker: one killed (SIGKILL) and started again; every
// record is stored once, none lost, in one run, and either serves it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <mosquitto.h>

#include <memory>

#include "HistoryDb.h"
#include "MonitorProcess.h"
#include "PostgresServer.h"
#include "support/QtTestApp.h"

// Starts lab monitors as real processes against a local MQTT broker, plays a station by publishing
// made-up records, and reads the stored history back over HTTP. The first test also queries the
// database directly. The order matters: the broker comes first, then the monitors, then a pause
// for them to subscribe, and only then the publisher, because its messages are not retained.
// Everything in a record follows from its index, so the expected counts, times and values can be
// worked out from the number published.
[[maybe_unused]] auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<QCoreApplication>);

using namespace monitortest;

namespace {

// Record i is taken i seconds after 10:00:00 and its id ends in i * 40 as twelve digits. Record
// 299, for example, has the time 10:04:59, T1 = 299 % 100 = 99 and an id ending in 000000011960.
// The hour stays valid for i below 50400.
QByteArray record(int i)
{
    const int s = i % 60, m = i / 60 % 60, h = 10 + i / 3600;
    const QString time = QString("%1:%2:%3").arg(h, 2, 10, QChar('0')).arg(m, 2, 10, QChar('0')).arg(s, 2, 10, QChar('0'));
    // Each arg() replaces every occurrence of the lowest numbered marker left, so one time fills
    // the time, the timestamp and the line alike.
    return QString(R"({"id":"00000000000000ab-%1","file":"p.dan","time":"%2","timestamp":"2024-05-01T%2+02:00",)"
                   R"("values":{"T1":%3,"Tx":50},"columns":["T1","Tx"],"line":"%2 %3 50"})")
        .arg(i * 40, 12, 10, QChar('0'))
        .arg(time)
        .arg(i % 100)
        .toUtf8();
}

// The station's own monitor, as far as the broker sees it: QoS 1 messages in order.
class Publisher {
public:
    explicit Publisher(int port)
    {
        mosquitto_lib_init();
        m_ = mosquitto_new("history-labs-station", true, nullptr);
        // The chain stops at the first failure, so the network thread is started only on a
        // connected client.
        ok_ = m_ && mosquitto_connect(m_, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS &&
              mosquitto_loop_start(m_) == MOSQ_ERR_SUCCESS;
    }
    ~Publisher()
    {
        if (m_) {
            // The disconnect must come first: without force, mosquitto_loop_stop waits for the
            // network thread, which ends only after a disconnect.
            mosquitto_disconnect(m_);
            mosquitto_loop_stop(m_, false);
            mosquitto_destroy(m_);
        }
        mosquitto_lib_cleanup();
    }
    bool ok() const { return ok_; }
    bool publish(const QByteArray& payload)
    {
        // Success means only that the library took the message; the network thread sends it later.
        // The tests therefore poll the history to learn what has arrived.
        return mosquitto_publish(m_, nullptr, "kelvario/lab1/measurement", int(payload.size()), payload.constData(), 1,
                                 false) == MOSQ_ERR_SUCCESS;
    }

private:
    mosquitto* m_ = nullptr;
    bool ok_ = false;
};

long storedRecords(int port)
{
    const QByteArray body = get(port, "/api/stations/lab1/runs?from=2024-05-01&to=2024-05-02").body;
    long n = 0;
    // A body that is no JSON array reads as an empty one and gives 0, so a poll simply tries again
    // after a failed answer.
    for (const auto& run : QJsonDocument::fromJson(body).array())
        n += run.toObject().value("records").toInteger();
    return n;
}

} // namespace

TEST(HistoryLabs, TwoLabMonitorsOnOneDatabaseOneKilledAndBack)
{
    // Declared before the broker and the monitors so that it is destroyed after them: no monitor
    // outlives its database or its broker.
    historytest::PostgresServer server;
    if (!server.available())
        GTEST_SKIP() << "PostgreSQL: " << server.why();
    const std::string uri = server.database("labs");
    QTemporaryDir tmp;
    Broker broker{tmp.path()};
    ASSERT_TRUE(broker.start());
    // Port 0 lets the system choose a free port, which port() then tells. The state path depends
    // on the name alone, so the second start of "b" finds what the first one left.
    const auto args = [&](const char* name) {
        return QStringList{"--lab", "--mqtt", QString("127.0.0.1:%1").arg(broker.port()), "--listen", "127.0.0.1:0",
                           "--history", QString::fromStdString(uri), "--state", tmp.path() + "/" + name};
    };
    Monitor a;
    auto b = std::make_unique<Monitor>();
    ASSERT_TRUE(a.start(args("a"))) << a.err().toStdString();
    ASSERT_TRUE(b->start(args("b"))) << b->err().toStdString();
    // A condition that never holds turns runUntil into a plain wait.
    runUntil([] { return false; }, 1000); // both subscribed
    Publisher station(broker.port());
    ASSERT_TRUE(station.ok());
    const int total = 900;
    for (int i = 0; i < total; ++i) {
        // SIGKILL cannot be caught, so b gets no chance to write out what it holds. From here to
        // record 600 only a is running.
        if (i == 300)
            b->stop(SIGKILL);
        if (i == 600) {
            b = std::make_unique<Monitor>();
            ASSERT_TRUE(b->start(args("b"))) << b->err().toStdString();
        }
        ASSERT_TRUE(station.publish(record(i)));
        // The wait spreads the 900 records over about 1.8 s, so that the kill and the restart
        // happen while records are flowing.
        runUntil([] { return false; }, 2);
    }
    // Storing runs behind publishing, hence the polling. The comparison is for equality, so a
    // count that goes past the total and stays there fails as well.
    EXPECT_TRUE(runUntil([&] { return storedRecords(a.port()) == total; }, 60000))
        << storedRecords(a.port());
    EXPECT_TRUE(runUntil([&] { return storedRecords(b->port()) == total; }, 60000))
        << "either serves the whole history";

    std::string error;
    auto db = monitor::openPostgres(uri, "", error);
    ASSERT_TRUE(db) << error;
    // Both counts are needed. With one record stored twice and another lost, count(*) would still
    // be 900, but the distinct offsets would be 899.
    auto q = db->prepare("SELECT count(*), count(DISTINCT off), (SELECT count(*) FROM runs) FROM measurements");
    ASSERT_TRUE(q && q->run() && q->row());
    EXPECT_EQ(q->integer(0), total) << "each record once";
    EXPECT_EQ(q->integer(1), total) << "none lost";
    EXPECT_EQ(q->integer(2), 1) << "one run";
}

// The history's routes through the real lab page: runs, a range whole and thinned,
// its refusals, a run's series and report, the view; today's series stays the store's.
TEST(HistoryLabs, TheRoutesOfTheLabPage)
{
    QTemporaryDir tmp;
    Broker broker{tmp.path()};
    ASSERT_TRUE(broker.start());
    Monitor lab;
    ASSERT_TRUE(lab.start({"--lab", "--mqtt", QString("127.0.0.1:%1").arg(broker.port()), "--listen", "127.0.0.1:0",
                           "--history", tmp.path() + "/history.sqlite", "--state", tmp.path() + "/state"}))
        << lab.err().toStdString();
    runUntil([] { return false; }, 500); // subscribed
    Publisher station(broker.port());
    ASSERT_TRUE(station.ok());
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(station.publish(record(i)));
    // The exact counts below hold only once all 300 records are in, so the test stops here if they
    // are not.
    ASSERT_TRUE(runUntil([&] { return storedRecords(lab.port()) == 300; }, 30000)) << storedRecords(lab.port());

    const QJsonArray runs =
        QJsonDocument::fromJson(get(lab.port(), "/api/stations/lab1/runs?from=2024-05-01&to=2024-05-02").body).array();
    ASSERT_EQ(runs.size(), 1);
    const QJsonObject run = runs[0].toObject();
    EXPECT_EQ(run["file"].toString(), "p.dan");
    // The answer gives local time, so the expected start is converted to the machine's own zone;
    // left(19) keeps the date and time down to the second.
    EXPECT_EQ(run["start"].toString().left(19), QDateTime::fromString("2024-05-01T10:00:00+02:00", Qt::ISODate)
                                                    .toLocalTime()
                                                    .toString("yyyy-MM-ddTHH:mm:ss"));
    EXPECT_EQ(run["interval_ms"].toInteger(), 1000);
    EXPECT_EQ(run["max"].toObject()["T1"].toDouble(), 99);
    const QByteArray id = QByteArray::number(run["run"].toInteger());

    // Rows by their time stamps (a streamed answer comes in chunks, each with its size).
    const auto rows = [&](const QByteArray& target) { return get(lab.port(), target).body.count(",2024-05-01T"); };
    EXPECT_EQ(rows("/api/stations/lab1/series?from=2024-05-01T10:00:00%2B02:00&to=2024-05-01T11:00:00%2B02:00"), 300);
    // The end of the range is exclusive: 10:00:00 to 10:00:59 makes 60 rows, and the record of
    // 10:01:00 is left out.
    EXPECT_EQ(rows("/api/stations/lab1/series?from=2024-05-01T10:00:00+02:00&to=2024-05-01T10:01:00+02:00"), 60)
        << "a \"+\" the query turned into a space";
    const long thin = rows("/api/stations/lab1/series?from=2024-05-01&to=2024-05-02&points=20");
    EXPECT_GE(thin, 2);
    // 20 points make 10 time slices, and each may keep the lowest and highest record of both
    // columns: 10 * 2 * 2 = 40 rows at most.
    EXPECT_LE(thin, 40);
    EXPECT_EQ(rows("/api/runs/" + id + "/series"), 300);
    EXPECT_EQ(rows("/api/stations/lab1/series?minutes=60"), 0)
        << "the store's last hour, by the records' own time: these were written on 2024-05-01 and are the history's";
    // In turn: a text that is no date, an end before its start, a span of ten years, and a number
    // of points below and above what is allowed.
    for (const char* bad : {"/api/stations/lab1/series?from=yesterday", "/api/stations/lab1/runs?from=2024-05-02&to=2024-05-01",
                            "/api/stations/lab1/series?from=2014-05-01&to=2024-05-01",
                            "/api/stations/lab1/series?points=0", "/api/stations/lab1/series?points=1000000000"}) {
        const Response r = get(lab.port(), bad);
        EXPECT_EQ(r.status, 400) << bad;
        // A refusal has to carry a message as well as its status.
        EXPECT_GT(r.body.size(), 10) << bad;
    }
    // A number that no run has and a text that is no number get the same answer, 404.
    EXPECT_EQ(get(lab.port(), "/api/runs/999/report").status, 404);
    EXPECT_EQ(get(lab.port(), "/api/runs/x/report").status, 404);
    const Response report = get(lab.port(), "/api/runs/" + id + "/report");
    EXPECT_EQ(report.status, 200);
    EXPECT_TRUE(report.body.contains("@media print"));
    EXPECT_TRUE(report.body.contains("10:04:59 99 50")) << "the last line as written";
    const Response view = get(lab.port(), "/history?station=lab1");
    EXPECT_EQ(view.status, 200);
    EXPECT_TRUE(view.body.contains("Historia") || view.body.contains("historia"));
}
