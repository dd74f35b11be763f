// The files are the queue: the real monitor, publishing to a real broker, is killed
// (SIGKILL) at a table of moments while the station appends, and started again; a
// subscriber with a persistent session gets every record at least once, the first
// time of each in the order of its id, none missing. And the state that tells where
// to resume: missing, empty or damaged, and a file replaced or shortened meanwhile.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "MonitorProcess.h"
#include "MqttSubscriber.h"
#include "support/QtTestApp.h"

using namespace monitortest;

[[maybe_unused]] auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<QCoreApplication>);

namespace {

const std::string topic = "kelvario/lab1/measurement";

class MonitorRestart : public ::testing::Test {
protected:
    void SetUp() override
    {
        data = tmp.path() + "/data";
        state = tmp.path() + "/state";
        QDir().mkpath(data);
        appendBytes(file(), header + measurementLine(0));
        ASSERT_TRUE(broker.start());
    }
    QString file() const { return data + "/pomiary.dan"; }
    bool startMonitor()
    {
        monitor = std::make_unique<Monitor>();
        return monitor->start({"--listen", "127.0.0.1:0", "--mqtt", QString("127.0.0.1:%1").arg(broker.port()),
                               "--state", state, "lab1=" + data});
    }
    void append(int from, int to, int pauseMs = 10)
    {
        for (int i = from; i < to; ++i) {
            appendBytes(file(), measurementLine(i));
            runUntil([] { return false; }, pauseMs);
        }
    }
    void burst(int from, int to)
    {
        QByteArray lines;
        for (int i = from; i < to; ++i)
            lines += measurementLine(i);
        appendBytes(file(), lines);
    }
    // The byte offsets of the file's measurement lines from `from` on.
    std::set<long long> offsetsFrom(qint64 from) const
    {
        QFile f(file());
        f.open(QIODevice::ReadOnly);
        const QByteArray all = f.readAll();
        std::set<long long> out;
        for (qint64 at = from; at < all.size();) {
            const qint64 end = all.indexOf('\n', at);
            if (all.mid(at, 2) == "12")
                out.insert(at);
            at = end < 0 ? all.size() : end + 1;
        }
        return out;
    }
    static long long offsetOf(const std::string& id) { return std::stoll(id.substr(id.find('-') + 1)); }
    // The ids of the messages, in order of arrival.
    std::vector<std::string> ids(const Subscriber& sub) const
    {
        std::vector<std::string> out;
        for (const auto& [t, payload] : sub.messages(topic))
            out.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(payload))
                              .object()["id"].toString().toStdString());
        return out;
    }
    // Every record of `expected` at least once, the first of each in order, nothing else.
    void expectEveryRecordInOrder(const Subscriber& sub, const std::set<long long>& expected)
    {
        const bool all = runUntil([&] {
            std::set<long long> got;
            for (const auto& id : ids(sub))
                got.insert(offsetOf(id));
            return std::includes(got.begin(), got.end(), expected.begin(), expected.end());
        }, 30000);
        const auto received = ids(sub);
        std::set<std::string> seen;
        std::set<long long> offsets;
        std::string last;
        for (const auto& id : received) {
            if (!seen.insert(id).second)
                continue; // a repeat that QoS 1 allows
            EXPECT_GT(id, last) << "first arrivals in the order of their ids";
            EXPECT_EQ(id.substr(0, 16), received.front().substr(0, 16)) << "one file, one identity";
            last = id;
            offsets.insert(offsetOf(id));
        }
        std::vector<long long> missing;
        std::set_difference(expected.begin(), expected.end(), offsets.begin(), offsets.end(),
                            std::back_inserter(missing));
        EXPECT_TRUE(all && missing.empty()) << missing.size() << " of " << expected.size() << " missing, the first at "
                                            << (missing.empty() ? -1 : missing.front()) << "\n"
                                            << monitor->err().right(2000).toStdString();
        std::vector<long long> unexpected;
        std::set_difference(offsets.begin(), offsets.end(), expected.begin(), expected.end(),
                            std::back_inserter(unexpected));
        EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " records that are not the station's new lines";
    }

    QTemporaryDir tmp;
    QString data, state;
    // A subscriber slower than a burst must not lose what the broker queues for it.
    Broker broker{tmp.path(), "max_queued_messages 0\n"};
    std::unique_ptr<Monitor> monitor;
};

} // namespace

TEST_F(MonitorRestart, EveryRecordOnceInOrderWhereverTheMonitorIsKilled)
{
    const struct {
        const char* moment;
        int burst;       // lines written at once before the kill, else ten a line at a time
        int killAfterMs; // after them
        bool brokerAway;
    } moments[] = {
        {"between records", 0, 300, false},
        {"during a burst", 3000, 60, false},
        {"while the broker is away", 0, 300, true},
    };
    int line = 1;
    const qint64 start = QFileInfo(file()).size();
    Subscriber sub(broker.port(), topic, "kelvario-restart-subscriber");
    ASSERT_TRUE(startMonitor()) << monitor->err().toStdString();
    for (const auto& m : moments) {
        SCOPED_TRACE(m.moment);
        append(line, line + 10);
        line += 10;
        ASSERT_TRUE(runUntil([&] { return offsetsFrom(start).size() <= ids(sub).size(); }, 10000));
        const int port = broker.port();
        if (m.brokerAway)
            broker.stop(SIGTERM);
        if (m.burst) {
            burst(line, line + m.burst);
            line += m.burst;
        } else {
            append(line, line + 10);
            line += 10;
        }
        runUntil([] { return false; }, m.killAfterMs);
        monitor->stop(SIGKILL);
        if (m.burst)
            EXPECT_LT(ids(sub).size(), offsetsFrom(start).size()) << "killed while the burst went out";
        append(line, line + 10); // while it is away
        line += 10;
        if (m.brokerAway)
            ASSERT_TRUE(broker.start(port));
        ASSERT_TRUE(startMonitor()) << monitor->err().toStdString();
        append(line, line + 10);
        line += 10;
        expectEveryRecordInOrder(sub, offsetsFrom(start));
    }
}

TEST_F(MonitorRestart, AStateThatCannotBeReadStartsAsAFirstRun)
{
    Subscriber sub(broker.port(), topic, "kelvario-state-subscriber");
    ASSERT_TRUE(startMonitor());
    append(1, 4);
    ASSERT_TRUE(runUntil([&] { return ids(sub).size() >= 3; }, 10000));
    monitor->stop(SIGTERM);
    const QString stateFile = state + "/files.json";
    ASSERT_TRUE(QFile::exists(stateFile));
    const struct {
        const char* kind;
        QByteArray content; // empty with `remove`: no file at all
        bool remove;
        const char* said;
    } states[] = {
        {"missing", "", true, "no state"},
        {"empty", "", false, "is empty"},
        {"damaged", "{\"version\":1,\"stations\":{\"lab1\":{\"files\":{\"pomiary.dan\":{\"offset\":", false,
         "is damaged"},
        {"of another shape", "{\"version\":1,\"stations\":{\"lab1\":{\"files\":{\"pomiary.dan\":{\"offset\":-5}}}}}",
         false, "is damaged"},
        {"with a day that is no date",
         "{\"version\":1,\"stations\":{\"lab1\":{\"files\":{\"pomiary.dan\":{\"device\":1,\"inode\":1,\"head\":"
         "\"0\",\"offset\":0,\"tail\":\"0\",\"day\":1000000000000000}}}}}",
         false, "is no date"},
    };
    int line = 4;
    for (const auto& s : states) {
        SCOPED_TRACE(s.kind);
        QFile::remove(stateFile);
        if (!s.remove) {
            QFile f(stateFile);
            f.open(QIODevice::WriteOnly);
            f.write(s.content);
        }
        append(line, line + 3); // while it is away: a first run does not publish them
        line += 3;
        const qint64 end = QFileInfo(file()).size();
        ASSERT_TRUE(startMonitor());
        EXPECT_TRUE(runUntil([&] { return monitor->err().contains(s.said); }, 3000)) << monitor->err().toStdString();
        append(line, line + 3);
        line += 3;
        const auto expected = offsetsFrom(end);
        EXPECT_TRUE(runUntil([&] {
            std::set<long long> got;
            for (const auto& id : ids(sub))
                got.insert(offsetOf(id));
            return std::includes(got.begin(), got.end(), expected.begin(), expected.end());
        }, 10000));
        for (const auto& id : ids(sub))
            if (offsetOf(id) >= end - 3 * measurementLine(0).size() && offsetOf(id) < end)
                ADD_FAILURE() << "a line appended while away, published after a lost state";
        monitor->stop(SIGTERM);
        EXPECT_TRUE(QFile::exists(stateFile)) << "written again at the stop";
    }
}

TEST_F(MonitorRestart, AFileReplacedShortenedOrNewWhileAwayIsPublishedFromItsStart)
{
    Subscriber sub(broker.port(), topic, "kelvario-replaced-subscriber");
    ASSERT_TRUE(startMonitor());
    append(1, 30);
    ASSERT_TRUE(runUntil([&] { return ids(sub).size() >= 29; }, 10000));
    const std::string before = ids(sub).back();
    for (const char* how : {"replaced", "shortened"}) {
        SCOPED_TRACE(how);
        monitor->stop(SIGKILL);
        const std::size_t heard = ids(sub).size();
        if (std::string(how) == "replaced") {
            // A new file under the name, longer than what was published of the old one.
            QFile::remove(file());
            QByteArray lines = header;
            for (int i = 100; i < 140; ++i)
                lines += measurementLine(i);
            appendBytes(file(), lines);
        } else {
            QFile f(file());
            f.open(QIODevice::ReadWrite);
            f.resize(header.size() + 2 * measurementLine(0).size());
        }
        const auto expected = offsetsFrom(0);
        ASSERT_TRUE(startMonitor());
        EXPECT_TRUE(runUntil([&] { return ids(sub).size() >= heard + expected.size(); }, 10000))
            << ids(sub).size() - heard << " of " << expected.size();
        const auto all = ids(sub);
        std::set<long long> got;
        for (std::size_t i = heard; i < all.size(); ++i) {
            got.insert(offsetOf(all[i]));
            EXPECT_NE(all[i].substr(0, 16), before.substr(0, 16)) << "a new identity: no id of the old file again";
        }
        EXPECT_EQ(got, expected);
    }

    // A file that appeared while the monitor was away: every line of it.
    monitor->stop(SIGKILL);
    appendBytes(data + "/druga.dan", header + measurementLine(200) + measurementLine(201) + measurementLine(202));
    ASSERT_TRUE(startMonitor());
    EXPECT_TRUE(runUntil([&] {
        int n = 0;
        for (const auto& [t, payload] : sub.messages(topic))
            n += QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object()["file"].toString() == "druga.dan";
        return n == 3;
    }, 10000)) << monitor->err().toStdString();
}

// The first line rewritten in place while the monitor runs (an editor saving the
// header): the file is the same, nothing of it is published again.
TEST_F(MonitorRestart, AHeaderRewrittenInPlaceRepublishesNothing)
{
    Subscriber sub(broker.port(), topic, "kelvario-inplace-subscriber");
    ASSERT_TRUE(startMonitor());
    burst(1, 2001);
    ASSERT_TRUE(runUntil([&] { return ids(sub).size() >= 2000; }, 15000));
    {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray changed = header;
        changed.replace("T1", "TA");
        f.write(changed); // same length, in place
    }
    runUntil([] { return false; }, 2500);
    append(2001, 2002);
    EXPECT_TRUE(runUntil([&] { return ids(sub).size() >= 2001; }, 5000));
    runUntil([] { return false; }, 500);
    EXPECT_EQ(ids(sub).size(), 2001u) << "only the new line";
}

namespace {

// A dated line of the station, written `secondsAgo` before now.
QByteArray datedLine(int secondsAgo)
{
    return QDateTime::currentDateTime().addSecs(-secondsAgo).toString("yyyy-MM-dd HH:mm:ss").toLatin1() +
           "   20.0  23.1  21.0  20.5    300.0  12.000\r\n";
}

} // namespace

// A station whose last line is 100 s old at a 1 s interval, and a monitor (re)started
// with a stale rule: its own monitor on its file, and a lab filled from its history.
// Both know the interval from the past lines and the age from the record's own time:
// stale at once in the API, the alarms and the metrics.
TEST(MonitorStaleAtStart, AStationAlreadySilentIsStaleAtOnce)
{
    const struct {
        const char* name;
        bool lab;
    } cases[] = {{"the station's own monitor on its file", false}, {"a lab filled from its history", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QString data = tmp.path() + "/data", rules = tmp.path() + "/alarms.yaml";
        QDir().mkpath(data);
        appendBytes(rules, "stations:\n  \"*\":\n    - stale: {intervals: 3}\n");
        QByteArray old;
        for (int ago = 104; ago >= 100; --ago)
            old += datedLine(ago);
        Broker broker(tmp.path());
        QStringList args{"--listen", "127.0.0.1:0", "--alarms", rules};
        if (!c.lab) {
            appendBytes(data + "/pomiary.dan", header + old);
            args << "lab1=" + data;
        } else {
            ASSERT_TRUE(broker.start());
            const QString mqtt = QString("127.0.0.1:%1").arg(broker.port());
            args << "--lab" << "--mqtt" << mqtt << "--history" << tmp.path() + "/history.sqlite";
            Monitor lab, station;
            ASSERT_TRUE(lab.start(args)) << lab.err().toStdString();
            appendBytes(data + "/pomiary.dan", header);
            ASSERT_TRUE(station.start({"--listen", "127.0.0.1:0", "--mqtt", mqtt, "--state", tmp.path() + "/state",
                                       "lab1=" + data}));
            runUntil([] { return false; }, 1000); // both connected
            appendBytes(data + "/pomiary.dan", old);
            ASSERT_TRUE(runUntil([&] {
                return get(lab.port(), "/api/stations/lab1/series?minutes=10").body.count('\n') == 6;
            }, 10000)) << "the lab heard the five lines";
            lab.stop(SIGTERM);
            station.stop(SIGTERM);
        }
        Monitor monitor;
        ASSERT_TRUE(monitor.start(args)) << monitor.err().toStdString();
        const QJsonArray stations = QJsonDocument::fromJson(get(monitor.port(), "/api/stations").body).array();
        QJsonObject lab1;
        for (const auto s : stations)
            if (s.toObject()["name"] == "lab1")
                lab1 = s.toObject();
        EXPECT_EQ(lab1["interval"].toInt(), 1000) << "from the past lines";
        EXPECT_GE(lab1["age"].toDouble(), 99000) << "from the record's own time";
        const auto staleFiring = [&] {
            for (const auto a : QJsonDocument::fromJson(get(monitor.port(), "/api/alarms").body).array())
                if (a.toObject()["station"] == "lab1" && a.toObject()["rule"] == "stale")
                    return a.toObject()["state"] == "firing";
            return false;
        };
        EXPECT_TRUE(runUntil(staleFiring, 5000)) << get(monitor.port(), "/api/alarms").body.toStdString();
        const QByteArray metrics = get(monitor.port(), "/metrics").body;
        const QByteArray age = "kelvario_record_age_seconds{station=\"lab1\"} ";
        const int at = metrics.indexOf(age);
        ASSERT_GE(at, 0) << metrics.toStdString();
        EXPECT_GE(metrics.mid(at + age.size(), 12).split('\n')[0].toDouble(), 99) << metrics.toStdString();
    }
}

// The state keeps only what is followed: 20 000 files of a station no longer followed
// are forgotten at the first write, and the followed station resumes where it was.
TEST_F(MonitorRestart, TheStateForgetsWhatIsNoLongerFollowed)
{
    Subscriber sub(broker.port(), topic, "kelvario-forget-subscriber");
    ASSERT_TRUE(startMonitor());
    append(1, 3);
    ASSERT_TRUE(runUntil([&] { return ids(sub).size() >= 2; }, 10000));
    monitor->stop(SIGTERM);
    const QString stateFile = state + "/files.json";
    QFile f(stateFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
    f.close();
    QJsonObject files;
    for (int i = 0; i < 20000; ++i)
        files[QString("old%1.dan").arg(i)] = QJsonObject{{"device", 1}, {"inode", i}, {"head", "0"}, {"offset", 10},
                                                          {"tail", "0"}, {"day", 45000}};
    QJsonObject stations = root["stations"].toObject();
    stations["gone"] = QJsonObject{{"files", files}};
    root["stations"] = stations;
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(root).toJson());
    f.close();
    ASSERT_GT(QFileInfo(stateFile).size(), 1000000);
    append(3, 5); // while it is away
    ASSERT_TRUE(startMonitor());
    EXPECT_TRUE(runUntil([&] { return QFileInfo(stateFile).size() < 4096; }, 5000)) << QFileInfo(stateFile).size();
    expectEveryRecordInOrder(sub, offsetsFrom((header + measurementLine(0)).size()));
    EXPECT_FALSE(monitor->err().contains("damaged")) << monitor->err().toStdString();
}
