// The monitor's alarms end to end: the real monitor against a real broker (mosquitto
// on a free loopback port, started and stopped by this test). A station that
// overheats fires after its time: the retained alarm message, the command run once,
// /api/alarms and /metrics; it cools: resolved everywhere. A rules file refused at
// start and on SIGHUP; a rule taken away clears its retained message; a lab monitor
// judging the stations it hears through the broker. And the same
// through a real Prometheus scraping the monitor, asked in PromQL.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUrl>

#include <string>

#include "MonitorProcess.h"
#include "MqttSubscriber.h"
#include "support/QtTestApp.h"

using namespace monitortest;

[[maybe_unused]] auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<QCoreApplication>);

namespace {

const QByteArray hotRules = "stations:\n"
                            "  lab1:\n"
                            "    - name: hot\n"
                            "      above: {column: T1, value: 300, for: 2s, clear: 290}\n";

// A line of the station with T1 as given (the other columns as measurementLine writes them).
QByteArray lineWithT1(int i, double t1)
{
    return QString("12:%1:%2   %3  23.1  21.0  20.5    300.0  12.000\r\n")
        .arg(i / 60 % 60, 2, 10, QChar('0'))
        .arg(i % 60, 2, 10, QChar('0'))
        .arg(t1, 0, 'f', 1)
        .toLatin1();
}

QJsonObject alarmOf(const QByteArray& apiAlarms, const QString& rule)
{
    for (const auto v : QJsonDocument::fromJson(apiAlarms).array())
        if (v.toObject()["rule"].toString() == rule)
            return v.toObject();
    return {};
}

// The retained message a subscriber that comes now gets first.
std::string retained(int port, const std::string& topic)
{
    Subscriber late(port, topic);
    runUntil([&] { return !late.messages(topic).empty(); }, 3000);
    const auto got = late.messages(topic);
    return got.empty() ? std::string() : got.front().second;
}

class MonitorAlarms : public ::testing::Test {
protected:
    void SetUp() override
    {
        data = tmp.path() + "/data";
        QDir().mkpath(data);
        appendBytes(data + "/pomiary.dan", header + lineWithT1(0, 20.0));
        rules = tmp.path() + "/alarms.yaml";
        appendBytes(rules, hotRules);
        ASSERT_TRUE(broker.start());
    }
    // Lines with T1 at `t1`, one in 250 ms, until `done` or `timeoutMs`.
    bool writeUntil(double t1, const std::function<bool()>& done, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            appendBytes(data + "/pomiary.dan", lineWithT1(++line, t1));
            if (runUntil(done, 250))
                return true;
        }
        return false;
    }
    QTemporaryDir tmp;
    QString data, rules;
    int line = 0;
    Broker broker{tmp.path()};
};

} // namespace

TEST_F(MonitorAlarms, AStationThatOverheatsFiresEverywhereAndResolvesWhenItCools)
{
    const QString commandLog = tmp.path() + "/command.log";
    const QString command = tmp.path() + "/alarm-command";
    appendBytes(command, ("#!/bin/sh\necho \"$KELVARIO_STATION $KELVARIO_RULE $KELVARIO_PREVIOUS_STATE>$KELVARIO_STATE "
                          "$KELVARIO_VALUE\" >> '" + commandLog + "'\n").toUtf8());
    QFile::setPermissions(command, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    Subscriber sub(broker.port(), "kelvario/lab1/alarm/#");
    Monitor monitor;
    ASSERT_TRUE(monitor.start({"--listen", "127.0.0.1:0", "--mqtt", QString("127.0.0.1:%1").arg(broker.port()),
                               "--alarms", rules, "--alarm-command", command, "lab1=" + data}));
    const std::string topic = "kelvario/lab1/alarm/hot";
    const auto state = [&] { return alarmOf(get(monitor.port(), "/api/alarms").body, "hot")["state"].toString(); };
    EXPECT_EQ(state(), "ok") << "known from the start, before any record";

    // Hot: pending at once, firing once its 2 s ran out, not before.
    QElapsedTimer hot;
    hot.start();
    ASSERT_TRUE(writeUntil(310.5, [&] { return state() == "pending"; }, 3000));
    ASSERT_TRUE(writeUntil(310.5, [&] { return state() == "firing"; }, 6000)) << monitor.err().toStdString();
    EXPECT_GE(hot.elapsed(), 1900);
    const QJsonObject firing = alarmOf(get(monitor.port(), "/api/alarms").body, "hot");
    EXPECT_EQ(firing["station"].toString(), "lab1");
    EXPECT_EQ(firing["kind"].toString(), "above");
    EXPECT_EQ(firing["value"].toDouble(), 310.5);
    EXPECT_EQ(firing["written"].toString(), "310.5");
    EXPECT_TRUE(QDateTime::fromString(firing["since"].toString(), Qt::ISODate).isValid()) << firing["since"].toString().toStdString();

    ASSERT_TRUE(runUntil([&] { return sub.messages(topic).size() >= 2; }, 3000));
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(retained(broker.port(), topic))).object(), firing)
        << "retained: a subscriber that comes later sees the firing alarm as the API shows it";

    const QByteArray metrics = get(monitor.port(), "/metrics").body;
    EXPECT_TRUE(metrics.contains("kelvario_alarm_firing{station=\"lab1\",rule=\"hot\"} 1\n")) << metrics.toStdString();
    EXPECT_TRUE(metrics.contains("kelvario_value{station=\"lab1\",column=\"T1\"} 310.5\n")) << metrics.toStdString();
    EXPECT_TRUE(metrics.contains("kelvario_record_age_seconds{station=\"lab1\"} ")) << metrics.toStdString();
    EXPECT_TRUE(metrics.contains("\nkelvario_monitor_records_total ")) << metrics.toStdString();
    EXPECT_TRUE(metrics.contains("\nkelvario_monitor_messages_in_flight ")) << metrics.toStdString();

    // Still hot: nothing changes, the command has run once for the firing.
    writeUntil(310.5, [] { return false; }, 1000);
    // Cooling below the limit but above `clear`: still firing; below it: resolved.
    writeUntil(295.0, [] { return false; }, 750);
    EXPECT_EQ(state(), "firing") << "hysteresis: 295 is not past clear (290)";
    ASSERT_TRUE(writeUntil(20.0, [&] { return state() == "resolved"; }, 3000));
    EXPECT_TRUE(runUntil([&] {
        return retained(broker.port(), topic).find("\"state\":\"resolved\"") != std::string::npos;
    }, 3000)) << "the resolve is retained too";
    EXPECT_TRUE(get(monitor.port(), "/metrics").body.contains("kelvario_alarm_firing{station=\"lab1\",rule=\"hot\"} 0\n"));

    ASSERT_TRUE(runUntil([&] {
        QFile f(commandLog);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains(">resolved");
    }, 5000)) << monitor.err().toStdString();
    QFile f(commandLog);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString(f.readAll()), "lab1 hot ok>pending 310.5\nlab1 hot pending>firing 310.5\nlab1 hot firing>resolved 20.0\n")
        << "one run per change, in order, each value as the line wrote it";
}

TEST_F(MonitorAlarms, ABadRulesFileIsRefusedAtStartAndOnReloadAndARemovedRuleClearsItsMessage)
{
    const QString bad = tmp.path() + "/bad.yaml";
    appendBytes(bad, "stations:\n  lab1:\n    - above: {column: T1, value: hot}\n");
    Monitor refused;
    EXPECT_FALSE(refused.start({"--listen", "127.0.0.1:0", "--alarms", bad, "lab1=" + data}));
    ASSERT_TRUE(runUntil([&] { return !refused.running(); }, 5000));
    EXPECT_NE(refused.process().exitCode(), 0);
    EXPECT_TRUE(refused.err().contains("bad.yaml: line 3:")) << refused.err().toStdString();

    Monitor monitor;
    ASSERT_TRUE(monitor.start({"--listen", "127.0.0.1:0", "--mqtt", QString("127.0.0.1:%1").arg(broker.port()),
                               "--alarms", rules, "lab1=" + data}));
    const std::string topic = "kelvario/lab1/alarm/hot";
    const auto state = [&] { return alarmOf(get(monitor.port(), "/api/alarms").body, "hot")["state"].toString(); };
    ASSERT_TRUE(writeUntil(310.5, [&] { return state() == "firing"; }, 8000)) << monitor.err().toStdString();
    ASSERT_TRUE(runUntil([&] { return retained(broker.port(), topic).find("firing") != std::string::npos; }, 3000));

    // A refused reload keeps the rules there are and says why.
    QFile::remove(rules);
    QFile::copy(bad, rules);
    ::kill(pid_t(monitor.process().processId()), SIGHUP);
    ASSERT_TRUE(runUntil([&] { return monitor.err().contains("stay as they were"); }, 3000)) << monitor.err().toStdString();
    EXPECT_TRUE(monitor.err().contains("line 3:"));
    EXPECT_EQ(state(), "firing");

    // The rule taken away: its alarm ends and its retained message is cleared.
    QFile::remove(rules);
    appendBytes(rules, "stations:\n  lab1:\n    - name: cold\n      below: {column: T1, value: 5}\n");
    ::kill(pid_t(monitor.process().processId()), SIGHUP);
    ASSERT_TRUE(runUntil([&] { return monitor.err().contains("read again"); }, 3000)) << monitor.err().toStdString();
    const QByteArray list = get(monitor.port(), "/api/alarms").body;
    EXPECT_TRUE(alarmOf(list, "hot").isEmpty()) << list.toStdString();
    EXPECT_EQ(alarmOf(list, "cold")["state"].toString(), "ok") << list.toStdString();
    EXPECT_TRUE(runUntil([&] { return retained(broker.port(), topic).empty(); }, 3000))
        << "a late subscriber finds nothing retained for a rule that is gone";
    EXPECT_TRUE(monitor.running());
}

// A rules file of 1 MiB whose one list of rules is named again by tens of thousands of
// stations through its alias ("billion laughs"): refused with its line, at start and
// on SIGHUP, and while a reload is read the API answers as before.
TEST_F(MonitorAlarms, ARulesFileBeyondItsBoundIsRefusedAtStartAndOnReload)
{
    const QString laughs = tmp.path() + "/laughs.yaml";
    {
        QByteArray yaml = "stations:\n  s0: &many\n";
        for (int i = 0; i < 100; ++i)
            yaml += "    - {name: r" + QByteArray::number(i) + ", above: {column: T1, value: 1}}\n";
        for (int i = 1; yaml.size() < (1 << 20) - 20; ++i)
            yaml += "  s" + QByteArray::number(i) + ": *many\n";
        appendBytes(laughs, yaml);
    }
    const QByteArray says = "line 202: more than 10000 rules";

    Monitor refused;
    EXPECT_FALSE(refused.start({"--listen", "127.0.0.1:0", "--alarms", laughs, "lab1=" + data}));
    ASSERT_TRUE(runUntil([&] { return !refused.running(); }, 30000));
    EXPECT_EQ(refused.process().exitCode(), 2);
    EXPECT_TRUE(refused.err().contains(says)) << refused.err().toStdString();

    Monitor monitor;
    ASSERT_TRUE(monitor.start({"--listen", "127.0.0.1:0", "--alarms", rules, "lab1=" + data}));
    QFile::remove(rules);
    QFile::copy(laughs, rules);
    for (int i = 0; i < 3; ++i)
        ::kill(pid_t(monitor.process().processId()), SIGHUP);
    int served = 0;
    ASSERT_TRUE(runUntil([&] {
        served += get(monitor.port(), "/api/alarms").status == 200;
        return monitor.err().count("stay as they were") >= 1 && served >= 3;
    }, 30000)) << monitor.err().toStdString();
    EXPECT_TRUE(monitor.err().contains(says)) << monitor.err().toStdString();
    EXPECT_EQ(alarmOf(get(monitor.port(), "/api/alarms").body, "hot")["state"].toString(), "ok");
    EXPECT_TRUE(monitor.running());
}

// A rule on a column the station does not write says so, in the API and once in the log.
TEST_F(MonitorAlarms, ARuleOnAColumnTheStationDoesNotWriteSaysSo)
{
    QFile::remove(rules);
    appendBytes(rules, "stations:\n  lab1:\n    - name: drift\n      deviation: {column: T1, from: Tq, by: 5}\n");
    Monitor monitor;
    ASSERT_TRUE(monitor.start({"--listen", "127.0.0.1:0", "--alarms", rules, "lab1=" + data}));
    QJsonObject drift;
    ASSERT_TRUE(writeUntil(20.0, [&] {
        drift = alarmOf(get(monitor.port(), "/api/alarms").body, "drift");
        return drift.contains("note");
    }, 8000)) << monitor.err().toStdString();
    EXPECT_EQ(drift["state"].toString(), "ok");
    EXPECT_EQ(drift["note"].toString(), "no column Tq");
    writeUntil(20.0, [] { return false; }, 1000);
    EXPECT_EQ(monitor.err().count("lab1/drift: no column Tq"), 1) << monitor.err().toStdString();
}

TEST_F(MonitorAlarms, TheLabJudgesTheStationsItHearsThroughTheBroker)
{
    const QString broker127 = QString("127.0.0.1:%1").arg(broker.port());
    Monitor lab;
    ASSERT_TRUE(lab.start({"--lab", "--mqtt", broker127, "--listen", "127.0.0.1:0", "--alarms", rules}));
    Monitor station;
    ASSERT_TRUE(station.start({"--listen", "127.0.0.1:0", "--mqtt", broker127, "lab1=" + data}));
    Subscriber sub(broker.port(), "kelvario/lab1/alarm/#");
    const auto state = [&] { return alarmOf(get(lab.port(), "/api/alarms").body, "hot")["state"].toString(); };
    ASSERT_TRUE(writeUntil(310.5, [&] { return state() == "firing"; }, 8000)) << lab.err().toStdString();
    EXPECT_TRUE(runUntil([&] {
        const auto got = sub.messages("kelvario/lab1/alarm/hot");
        return !got.empty() && got.back().second.find("\"state\":\"firing\"") != std::string::npos;
    }, 3000)) << "published by the lab, through its own connection";
    EXPECT_TRUE(get(lab.port(), "/metrics").body.contains("kelvario_value{station=\"lab1\",column=\"T1\"} 310.5\n"));
    EXPECT_TRUE(get(lab.port(), "/metrics").body.contains("kelvario_monitor_messages_dropped_total 0\n"))
        << "its own alarm messages, heard back, are no dropped records";
}

namespace {

// The value of a PromQL query's first sample ("" while there is none).
QString promQuery(int port, const QString& query)
{
    const Response r = get(port, "/api/v1/query?query=" + QUrl::toPercentEncoding(query));
    const QJsonArray result = QJsonDocument::fromJson(r.body).object()["data"].toObject()["result"].toArray();
    return result.isEmpty() ? QString() : result[0].toObject()["value"].toArray()[1].toString();
}

} // namespace

// A lab hears far more names than its store keeps (a rogue publisher): the alarms, the
// metrics and the retained alarm messages follow the store, so that none of them grows
// with every name ever heard. All the names come within a minute, so the first the
// store took keep their places and the names beyond its bound get nothing at all.
TEST_F(MonitorAlarms, WhatTheLabKeepsPerStationFollowsItsStore)
{
    QFile::remove(rules);
    appendBytes(rules, "stations:\n  \"*\":\n    - name: hot\n      above: {column: T1, value: 10}\n");
    Monitor lab;
    ASSERT_TRUE(lab.start({"--lab", "--mqtt", QString("127.0.0.1:%1").arg(broker.port()), "--listen", "127.0.0.1:0",
                           "--alarms", rules}));
    const int names = 300, kept = 256;
    Subscriber rogue(broker.port(), "kelvario/+/alarm/#");
    for (int i = 0; i < names; ++i)
        rogue.publish("kelvario/rogue" + std::to_string(i) + "/measurement",
                      R"({"id":"r)" + std::to_string(i) + R"(","time":"12:00:00","values":{"T1":20}})");
    const auto firing = [&] { return get(lab.port(), "/metrics").body.count("} 1\n"); };
    ASSERT_TRUE(runUntil([&] { return rogue.messages().size() >= std::size_t(kept); }, 20000))
        << rogue.messages().size() << " alarm messages; " << lab.err().toStdString();
    runUntil([] { return false; }, 1000);
    EXPECT_EQ(rogue.messages().size(), std::size_t(kept)) << "no alarm for a name the store did not take";
    const QByteArray metrics = get(lab.port(), "/metrics").body;
    EXPECT_EQ(metrics.count("kelvario_record_age_seconds{"), kept) << "the metrics of the names the store keeps";
    EXPECT_EQ(firing(), kept);
    const QByteArray list = get(lab.port(), "/api/alarms").body;
    EXPECT_EQ(QJsonDocument::fromJson(list).array().size(), kept);
    // A subscriber that comes now finds the retained alarms of the names kept only.
    Subscriber late(broker.port(), "kelvario/+/alarm/#");
    runUntil([&] { return late.messages().size() >= std::size_t(kept); }, 5000);
    runUntil([] { return false; }, 500);
    EXPECT_EQ(late.messages().size(), std::size_t(kept));
}

TEST_F(MonitorAlarms, PrometheusScrapesTheValuesAndTheFiringAlarm)
{
    const QString prometheus = QStandardPaths::findExecutable("prometheus");
    if (prometheus.isEmpty())
        GTEST_SKIP() << "prometheus is not installed (scripts/setup installs it)";
    Monitor monitor, lab;
    ASSERT_TRUE(monitor.start({"--listen", "127.0.0.1:0", "--alarms", rules, "lab1=" + data}));
    // A lab that heard a column name whose 64th byte falls inside a character: the cut
    // name must keep the whole target readable to Prometheus.
    ASSERT_TRUE(lab.start({"--lab", "--mqtt", QString("127.0.0.1:%1").arg(broker.port()), "--listen", "127.0.0.1:0",
                           "--state", tmp.path() + "/lab-state", "--alarms", rules}));
    const std::string longName = std::string(63, 'a') + "\xC5\x82" "b"; // "ł" across the cut
    Subscriber rogue(broker.port(), "kelvario/none");
    rogue.publish("kelvario/cut/measurement", R"({"id":"c1","time":"12:00:00","values":{")" + longName + R"(":1.5}})");
    ASSERT_TRUE(runUntil([&] { return get(lab.port(), "/metrics").body.contains("station=\"cut\""); }, 10000))
        << lab.err().toStdString() << get(lab.port(), "/metrics").body.toStdString();
    const QString config = tmp.path() + "/prometheus.yml";
    appendBytes(config, QString("global:\n  scrape_interval: 1s\n"
                                "scrape_configs:\n  - job_name: kelvario\n"
                                "    static_configs:\n      - targets: ['127.0.0.1:%1']\n"
                                "  - job_name: lab\n"
                                "    static_configs:\n      - targets: ['127.0.0.1:%2']\n")
                            .arg(monitor.port())
                            .arg(lab.port())
                            .toUtf8());
    const int port = freePort();
    Child server;
    ASSERT_TRUE(server.start(prometheus, {"--config.file=" + config, "--storage.tsdb.path=" + tmp.path() + "/tsdb",
                                          QString("--web.listen-address=127.0.0.1:%1").arg(port)}));
    ASSERT_TRUE(runUntil([&] { return get(port, "/-/ready").status == 200 || !server.running(); }, 20000) &&
                server.running());

    const auto state = [&] { return alarmOf(get(monitor.port(), "/api/alarms").body, "hot")["state"].toString(); };
    ASSERT_TRUE(writeUntil(310.5, [&] { return state() == "firing"; }, 8000)) << monitor.err().toStdString();
    const QString firing = R"(kelvario_alarm_firing{station="lab1",rule="hot"})";
    EXPECT_TRUE(writeUntil(310.5, [&] { return promQuery(port, firing) == "1"; }, 10000)) << promQuery(port, firing).toStdString();
    EXPECT_EQ(promQuery(port, R"(kelvario_value{station="lab1",column="T1"})"), "310.5");

    ASSERT_TRUE(writeUntil(20.0, [&] { return state() == "resolved"; }, 3000));
    EXPECT_TRUE(writeUntil(20.0, [&] { return promQuery(port, firing) == "0"; }, 10000)) << promQuery(port, firing).toStdString();
    EXPECT_EQ(promQuery(port, R"(kelvario_value{station="lab1",column="T1"})"), "20");
    EXPECT_TRUE(runUntil([&] { return promQuery(port, R"(up{job="lab"})") == "1"; }, 10000))
        << "the lab's target with the cut name: " << promQuery(port, R"(up{job="lab"})").toStdString();
    EXPECT_EQ(promQuery(port, QString(R"(kelvario_value{station="cut",column="%1"})").arg(QString(63, 'a'))), "1.5")
        << "the name cut before the character it would have split";
    server.stop();
}
