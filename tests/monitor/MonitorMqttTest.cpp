// The real monitor against a real broker (mosquitto on a free loopback port, started
// and stopped by this test): every appended line once and in order, also across a
// restart of the broker; module records; the retained status and the last will; and
// the lab page fed from the broker.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <mosquitto.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "MonitorProcess.h"
#include "MqttFlood.h"
#include "MqttSubscriber.h"
#include "support/QtTestApp.h"

using namespace monitortest;

[[maybe_unused]] auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<QCoreApplication>);

namespace {

std::vector<std::string> expectedTimes(int from, int to)
{
    std::vector<std::string> out;
    for (int i = from; i < to; ++i)
        out.push_back(QString(measurementLine(i)).left(8).toStdString());
    return out;
}

// QoS 1 may deliver a message twice, right after a lost connection; never out of order.
std::vector<std::string> withoutRepeats(const std::vector<std::string>& times)
{
    std::vector<std::string> out;
    for (const auto& t : times)
        if (std::find(out.begin(), out.end(), t) == out.end())
            out.push_back(t);
    return out;
}

class MonitorMqtt : public ::testing::Test {
protected:
    void SetUp() override
    {
        data = tmp.path() + "/data";
        QDir().mkpath(data);
        appendBytes(data + "/pomiary.dan", header + measurementLine(0));
        ASSERT_TRUE(broker.start());
    }
    void append(int from, int to, int pauseMs = 20)
    {
        for (int i = from; i < to; ++i) {
            appendBytes(data + "/pomiary.dan", measurementLine(i));
            runUntil([] { return false; }, pauseMs);
        }
    }
    // A lab with its history, and the station's own monitor publishing lab1; both connected.
    void startLabAndStation(Monitor& lab, Monitor& station)
    {
        const QString mqtt = QString("127.0.0.1:%1").arg(broker.port());
        ASSERT_TRUE(lab.start({"--lab", "--mqtt", mqtt, "--listen", "127.0.0.1:0", "--history", tmp.path() + "/h.sqlite"}));
        ASSERT_TRUE(station.start({"--listen", "127.0.0.1:0", "--mqtt", mqtt, "lab1=" + data}));
        runUntil([] { return false; }, 1000);
    }
    QTemporaryDir tmp;
    QString data;
    Broker broker{tmp.path()};
};

} // namespace

TEST_F(MonitorMqtt, EveryLineOnceInOrderAlsoWhileTheBrokerIsAway)
{
    Subscriber sub(broker.port(), "kelvario/#", "kelvario-test-subscriber");
    Monitor lab;
    ASSERT_TRUE(lab.start({"--lab", "--mqtt", QString("127.0.0.1:%1").arg(broker.port()), "--listen", "127.0.0.1:0"}));
    Monitor monitor;
    ASSERT_TRUE(monitor.start({"--listen", "127.0.0.1:0", "--mqtt", QString("127.0.0.1:%1").arg(broker.port()),
                               "lab1=" + data}));
    ASSERT_TRUE(runUntil([&] { return !sub.messages("kelvario/lab1/status").empty(); }, 5000));
    EXPECT_EQ(sub.messages("kelvario/lab1/status").back().second, "online");

    append(1, 11);
    ASSERT_TRUE(runUntil([&] { return sub.times().size() >= 10; }, 5000));
    EXPECT_EQ(sub.times(), expectedTimes(1, 11)) << "each line once, in order; none that existed at start";
    const auto first = QJsonDocument::fromJson(QByteArray::fromStdString(sub.messages("kelvario/lab1/measurement")[3].second)).object();
    EXPECT_EQ(first["values"].toObject()["T1"].toDouble(), 20.4);
    EXPECT_TRUE(first["values"].toObject()["Odległość"].isNull());
    EXPECT_EQ(first["file"].toString(), "pomiary.dan");
    EXPECT_EQ(first["line"].toString(), QString(measurementLine(4)).trimmed());

    // The lab page heard the station through the broker.
    EXPECT_TRUE(runUntil([&] { return get(lab.port(), "/api/stations/lab1/latest").body.contains("\"12:00:10\""); }, 3000));

    // Module records.
    appendBytes(data + "/moduly.wsd", "WS72L4N7609 2024-05-01 12:01:00  L1 -2.34  L2 -12.5\r\n");
    ASSERT_TRUE(runUntil([&] { return !sub.messages("kelvario/lab1/module/WS72L4N7609").empty(); }, 3000));
    const auto module = QJsonDocument::fromJson(
        QByteArray::fromStdString(sub.messages("kelvario/lab1/module/WS72L4N7609")[0].second)).object();
    EXPECT_EQ(module["module"].toString(), "WS72L4N7609");
    EXPECT_EQ(module["time"].toString(), "2024-05-01 12:01:00");
    EXPECT_EQ(module["channels"].toObject()["L2"].toDouble(), -12.5);

    // The broker goes away for a while; lines keep coming.
    const int port = broker.port();
    broker.stop(SIGTERM);
    append(11, 21, 100);
    EXPECT_TRUE(monitor.running());
    ASSERT_TRUE(broker.start(port));
    append(21, 31);
    EXPECT_TRUE(runUntil([&] { return withoutRepeats(sub.times()).size() >= 30; }, 15000))
        << sub.times().size() << " of 30";
    EXPECT_EQ(withoutRepeats(sub.times()), expectedTimes(1, 31)) << "none lost, in order";
    EXPECT_LE(sub.times().size(), 40u) << "only what QoS 1 may repeat";

    // A new subscriber finds the status retained; the monitor killed, the will says offline.
    Subscriber late(broker.port(), "kelvario/lab1/status");
    ASSERT_TRUE(runUntil([&] { return !late.messages().empty(); }, 5000));
    EXPECT_EQ(late.messages().back().second, "online");
    monitor.stop(SIGKILL);
    EXPECT_TRUE(runUntil([&] { return late.messages().back().second == "offline"; }, 5000));
    EXPECT_TRUE(runUntil([&] { return get(lab.port(), "/api/stations").body.contains("\"online\":false"); }, 3000));
}

namespace {
bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
} // namespace

// TLS with the CA of --mqtt-cafile, and a broker that wants the user and password of
// --mqtt-credentials.
TEST(MonitorMqttSecured, TlsAndCredentials)
{
    QTemporaryDir tmp;
    const QString d = tmp.path();
    QFile ext(d + "/ext");
    ext.open(QIODevice::WriteOnly);
    ext.write("subjectAltName=IP:127.0.0.1\n");
    ext.close();
    const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    ASSERT_TRUE(run("openssl", QStringList{"req", "-x509"} + ec +
                                   QStringList{"-keyout", d + "/ca.key", "-out", d + "/ca.crt", "-days", "1", "-subj",
                                               "/CN=kelvario test CA"}));
    ASSERT_TRUE(run("openssl", QStringList{"req"} + ec +
                                   QStringList{"-keyout", d + "/server.key", "-out", d + "/server.csr", "-subj",
                                               "/CN=127.0.0.1"}));
    ASSERT_TRUE(run("openssl", {"x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.crt", "-CAkey", d + "/ca.key",
                                "-CAcreateserial", "-out", d + "/server.crt", "-days", "1", "-extfile", d + "/ext"}));
    ASSERT_TRUE(run("mosquitto_passwd", {"-b", "-c", d + "/passwd", "station", "pass-word-1"}));
    const QString credentials = d + "/credentials";
    appendBytes(credentials, "station:pass-word-1\n");
    QFile::setPermissions(credentials, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    Broker broker(d, QString("cafile %1/ca.crt\ncertfile %1/server.crt\nkeyfile %1/server.key\n"
                             "allow_anonymous false\npassword_file %1/passwd\n")
                         .arg(d)
                         .toUtf8());
    ASSERT_TRUE(broker.start());
    const std::string ca = (d + "/ca.crt").toStdString();
    Subscriber sub(broker.port(), "kelvario/#", nullptr, ca, "station", "pass-word-1");
    QDir().mkpath(d + "/data");
    appendBytes(d + "/data/pomiary.dan", header);
    Monitor monitor;
    ASSERT_TRUE(monitor.start({"--listen", "127.0.0.1:0", "--mqtt", QString("127.0.0.1:%1").arg(broker.port()),
                               "--mqtt-cafile", d + "/ca.crt", "--mqtt-credentials", credentials, "lab1=" + d + "/data"}));
    ASSERT_TRUE(runUntil([&] { return !sub.messages("kelvario/lab1/status").empty(); }, 8000))
        << monitor.err().toStdString();
    appendBytes(d + "/data/pomiary.dan", measurementLine(1) + measurementLine(2));
    EXPECT_TRUE(runUntil([&] { return sub.times() == expectedTimes(1, 3); }, 5000)) << sub.times().size();
    EXPECT_FALSE(monitor.err().contains("pass-word-1")) << "the password is in no message";

    // Without --mqtt-cafile it speaks plain MQTT, which the TLS listener refuses: nothing
    // arrives, and the monitor keeps serving.
    Subscriber other(broker.port(), "kelvario/lab2/#", nullptr, ca, "station", "pass-word-1");
    QDir().mkpath(d + "/data2");
    Monitor untrusting;
    ASSERT_TRUE(untrusting.start({"--listen", "127.0.0.1:0", "--mqtt", QString("127.0.0.1:%1").arg(broker.port()),
                                  "--mqtt-credentials", credentials, "lab2=" + d + "/data2"}));
    runUntil([] { return false; }, 1500);
    EXPECT_TRUE(other.messages().empty());
    EXPECT_EQ(get(untrusting.port(), "/api/stations").status, 200);
}

namespace {
bool publish(int port, const QString& topic, const QByteArray& payload)
{
    QProcess p;
    p.start("mosquitto_pub", {"-h", "127.0.0.1", "-p", QString::number(port), "-q", "1", "-t", topic, "-m", payload});
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

// A time stamp `secondsAgo` before now, as a station writes it.
QString stampAgo(int secondsAgo)
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.addSecs(-secondsAgo).toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate);
}

// A record written a minute ago, at the second its time ("12:00:SS") names.
QByteArray record(const char* id, const char* time, double t1)
{
    return QString(R"({"id":"%1","file":"p.dan","time":"%2","timestamp":"%4",)"
                   R"("values":{"T1":%3},"columns":["T1"],"line":"%2 %3"})")
        .arg(id, time)
        .arg(t1)
        .arg(stampAgo(60 - QString(time).right(2).toInt()))
        .toUtf8();
}
} // namespace

// --lab keeps every record in SQLite, once by its id: restarted, the page has the
// trend and the latest record at once, and a station outside --stations is not kept.
TEST_F(MonitorMqtt, TheLabKeepsItsHistoryAcrossARestart)
{
    const QStringList args{"--lab", "--mqtt", QString("127.0.0.1:%1").arg(broker.port()), "--listen", "127.0.0.1:0",
                           "--history", tmp.path() + "/history.sqlite", "--stations", "lab1,lab2"};
    auto lab = std::make_unique<Monitor>();
    ASSERT_TRUE(lab->start(args)) << lab->err().toStdString();
    runUntil([] { return false; }, 500); // subscribed
    ASSERT_TRUE(publish(broker.port(), "kelvario/lab1/measurement", record("f-000000000001", "12:00:01", 1.5)));
    ASSERT_TRUE(publish(broker.port(), "kelvario/lab1/measurement", record("f-000000000002", "12:00:02", 2.5)));
    ASSERT_TRUE(publish(broker.port(), "kelvario/lab1/measurement", record("f-000000000002", "12:00:02", 2.5)))
        << "a repeat, as QoS 1 allows after a restart";
    ASSERT_TRUE(publish(broker.port(), "kelvario/rogue/measurement", record("r-000000000001", "12:00:03", 9)));
    ASSERT_TRUE(publish(broker.port(), "kelvario/lab1/measurement", record("f-000000000003", "12:00:03", 3.5)));
    ASSERT_TRUE(runUntil([&] { return get(lab->port(), "/api/stations/lab1/latest").body.contains("12:00:03"); },
                         5000));
    const auto rows = [&](const std::unique_ptr<Monitor>& m) {
        const QByteArray csv = get(m->port(), "/api/stations/lab1/series?minutes=60").body;
        return csv.count("\r\n") - 1;
    };
    EXPECT_EQ(rows(lab), 3) << "the repeated id once";
    lab->stop(SIGTERM);

    lab = std::make_unique<Monitor>();
    ASSERT_TRUE(lab->start(args)) << lab->err().toStdString();
    EXPECT_EQ(rows(lab), 3) << "the trend back at once";
    EXPECT_TRUE(get(lab->port(), "/api/stations/lab1/latest").body.contains("\"time\":\"12:00:03\""));
    const QByteArray stations = get(lab->port(), "/api/stations").body;
    EXPECT_TRUE(stations.contains("\"lab2\"")) << "a listed station is shown before it is heard";
    EXPECT_FALSE(stations.contains("rogue"));
}

// The lab killed (SIGKILL) and started again on the same history: what the stations
// published while it was away is stored after, since the broker keeps it for the lab's
// session; a repeat of what it had stored stays one row.
TEST_F(MonitorMqtt, TheLabStartedAgainStoresWhatWasPublishedWhileItWasAway)
{
    const QStringList args{"--lab", "--mqtt", QString("127.0.0.1:%1").arg(broker.port()), "--listen", "127.0.0.1:0",
                           "--history", tmp.path() + "/history.sqlite"};
    auto lab = std::make_unique<Monitor>();
    ASSERT_TRUE(lab->start(args)) << lab->err().toStdString();
    runUntil([] { return false; }, 500); // subscribed
    ASSERT_TRUE(publish(broker.port(), "kelvario/lab1/measurement", record("f-000000000001", "12:00:01", 1.5)));
    ASSERT_TRUE(runUntil([&] { return get(lab->port(), "/api/stations/lab1/latest").body.contains("12:00:01"); },
                         5000));
    lab->stop(SIGKILL);

    ASSERT_TRUE(publish(broker.port(), "kelvario/lab1/measurement", record("f-000000000002", "12:00:02", 2.5)));
    ASSERT_TRUE(publish(broker.port(), "kelvario/lab1/measurement", record("f-000000000001", "12:00:01", 1.5)));
    ASSERT_TRUE(publish(broker.port(), "kelvario/lab1/measurement", record("f-000000000003", "12:00:03", 3.5)));
    lab = std::make_unique<Monitor>();
    ASSERT_TRUE(lab->start(args)) << lab->err().toStdString();
    EXPECT_TRUE(runUntil([&] { return get(lab->port(), "/api/stations/lab1/latest").body.contains("12:00:03"); },
                         5000));
    const QByteArray csv = get(lab->port(), "/api/stations/lab1/series?minutes=60").body;
    EXPECT_EQ(csv.count("\r\n") - 1, 3) << csv.constData();
    EXPECT_TRUE(csv.contains("12:00:02")) << csv.constData();
}

// Under the sanitizers the lab runs several times slower than the broker sends, and
// the broker then drops what it cannot deliver to it: a flood measures the broker
// there, not the lab (the intake's own cases run under the sanitizers as unit tests).
#if defined(__SANITIZE_ADDRESS__)
#define KELVARIO_SKIP_FLOOD_UNDER_SANITIZERS() GTEST_SKIP() << "a flood measures nothing under the sanitizers"
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVARIO_SKIP_FLOOD_UNDER_SANITIZERS() GTEST_SKIP() << "a flood measures nothing under the sanitizers"
#endif
#endif
#ifndef KELVARIO_SKIP_FLOOD_UNDER_SANITIZERS
#define KELVARIO_SKIP_FLOOD_UNDER_SANITIZERS() (void)0
#endif

// Nothing on the lab network costs a real station its records: a rogue floods under
// its own name beside a station's monitor publishing a line a second; the lab stores
// every one of the station's records, and what it drops is counted for the rogue only.
// A record's names cut at 64 bytes end before a character, and the metrics and the
// series stay valid UTF-8, a name with a line end quoted.
TEST_F(MonitorMqtt, AFloodCostsARealStationNothingAndNamesStayValid)
{
    KELVARIO_SKIP_FLOOD_UNDER_SANITIZERS();
    Monitor lab, station;
    ASSERT_NO_FATAL_FAILURE(startLabAndStation(lab, station));
    {
        Flood flood(broker.port(), "kelvario/rogue/measurement", 20000, 4, 0);
        for (int i = 1; i <= 10; ++i) {
            appendBytes(data + "/pomiary.dan", measurementLine(i));
            runUntil([] { return false; }, 400);
        }
        runUntil([&] { return flood.done(); }, 20000);
    }
    EXPECT_TRUE(runUntil([&] {
        return get(lab.port(), "/api/stations/lab1/series?minutes=1440").body.count("\r\n") - 1 == 10;
    }, 20000)) << get(lab.port(), "/api/stations/lab1/series?minutes=1440").body.toStdString();
    const QByteArray metrics = get(lab.port(), "/metrics").body;
    EXPECT_FALSE(metrics.contains("kelvario_monitor_station_messages_dropped_total{station=\"lab1\"}"))
        << metrics.toStdString();

    // "Tż…ż" of 71 bytes: the 64th falls inside a character; another with a CR.
    QByteArray name = "T";
    while (name.size() < 70)
        name += "\xC5\xBC";
    const QByteArray payload = R"({"time":"12:00:00","timestamp":")" + stampAgo(5).toUtf8() + R"(","values":{")" + name +
                               R"(":1.5,"a\rb":2.5},"columns":[")" + name + R"(","a\rb"]})";
    ASSERT_TRUE(publish(broker.port(), "kelvario/lab2/measurement", payload));
    ASSERT_TRUE(runUntil([&] { return get(lab.port(), "/metrics").body.contains("station=\"lab2\""); }, 5000));
    const QByteArray text = get(lab.port(), "/metrics").body;
    EXPECT_TRUE(QString::fromUtf8(text).toUtf8() == text) << "valid UTF-8";
    EXPECT_TRUE(text.contains("column=\"" + name.left(63) + "\"}")) << text.toStdString();
    const QByteArray csv = get(lab.port(), "/api/stations/lab2/series").body;
    EXPECT_TRUE(QString::fromUtf8(csv).toUtf8() == csv) << "valid UTF-8";
    EXPECT_TRUE(csv.startsWith("received,time,timestamp," + name.left(63) + ",\"a\rb\"\r\n")) << csv.toStdString();
}

// 25 000 names, each heard once, beside a station that publishes all along: the lab
// keeps at most its 256 stations, the station among them with its whole trend.
TEST_F(MonitorMqtt, TwentyFiveThousandNamesCostARealStationNothing)
{
    KELVARIO_SKIP_FLOOD_UNDER_SANITIZERS();
    Monitor lab, station;
    ASSERT_NO_FATAL_FAILURE(startLabAndStation(lab, station));
    {
        Flood names(broker.port(), "kelvario/rogue%/measurement", 5000, 8, 1, 25000);
        for (int i = 1; i <= 12; ++i) {
            appendBytes(data + "/pomiary.dan", measurementLine(i));
            runUntil([] { return false; }, 500);
        }
        runUntil([&] { return names.done(); }, 30000);
        EXPECT_GT(names.published(), 20000);
    }
    EXPECT_TRUE(runUntil([&] {
        return get(lab.port(), "/api/stations/lab1/series?minutes=1440").body.count("\r\n") - 1 == 12;
    }, 20000)) << get(lab.port(), "/api/stations/lab1/series?minutes=1440").body.toStdString();
    const QJsonArray stations = QJsonDocument::fromJson(get(lab.port(), "/api/stations").body).array();
    EXPECT_LE(stations.size(), 256);
    EXPECT_GT(stations.size(), 200) << "the store was full of names heard once";
}
