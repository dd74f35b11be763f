// The real monitor over HTTP: the API and the events follow the directory's files,
// hostile requests are refused without a byte of any file, and the token is asked.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QSslCertificate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <vector>

#include "MonitorProcess.h"
#include "support/QtTestApp.h"

using namespace monitortest;

// Starts a real monitor process on a temporary directory and talks to it over loopback sockets, to
// see what it serves and what it refuses. The fixture lays out the files first, since what exists
// before the start counts as history and what is appended later must arrive as events. Requests go
// out either through get() and rawRequest() or over bare sockets, where a test needs half-sent,
// bound or long-lived connections. Waiting is done with runUntil(), which checks a condition until
// it holds or the time is up; a condition that is always false makes it a plain pause.
[[maybe_unused]] auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<QCoreApplication>);

namespace {

// A text no response may ever hold: it stands in a file beside the measurement
// directory and in a file inside it that is no measurement file.
const QByteArray secret = "SECRET-FILE-CONTENT-7f3a";

// The members are destroyed in reverse order, so the monitor goes before the temporary directory
// it reads. Keep tmp declared ahead of it.
class MonitorHttp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        data = tmp.path() + "/data";
        QDir().mkpath(data);
        appendBytes(tmp.path() + "/secret.txt", secret);
        appendBytes(data + "/notes.ini", secret);
        appendBytes(data + "/pomiary.dan", header + measurementLine(0) + measurementLine(1));
    }
    // Port 0 lets the system pick a free port, so tests must ask monitor.port() only after this
    // call. The name lab1 given here is the one used in the station URLs. The assertion needs a
    // void function and leaves only this helper when it fails.
    void startMonitor(QStringList extra = {})
    {
        ASSERT_TRUE(monitor.start(extra + QStringList{"--listen", "127.0.0.1:0", "lab1=" + data}))
            << monitor.err().toStdString();
    }
    QTemporaryDir tmp;
    QString data;
    Monitor monitor;
};

// What a socket receives until `marker` is in it (empty: the whole time).
QByteArray readUntil(QAbstractSocket& s, const QByteArray& marker, int timeoutMs)
{
    // The text is gathered across reads, so a marker split over two packets is still found. With
    // an empty marker the condition never holds and the call lasts the full time, which is how the
    // tests show that no second answer follows the first.
    QByteArray text;
    runUntil([&] {
        s.waitForReadyRead(50);
        text += s.readAll();
        return !marker.isEmpty() && text.contains(marker);
    }, timeoutMs);
    return text;
}

// Reads the event stream into `text` while the test goes on.
struct EventStream {
    // Returns once the greeting is in, so lines appended to a file afterwards fall within the open
    // stream. The handler is connected after the request is written, yet loses nothing: no socket
    // events are processed between the two. It captures this, so the object must stay where it was
    // built.
    explicit EventStream(int port, const QByteArray& target = "/events")
    {
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        socket.waitForConnected(2000);
        socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { text += socket.readAll(); });
        runUntil([&] { return text.contains("kelvario-monitor"); }, 3000);
    }
    QTcpSocket socket;
    QByteArray text;
};

} // namespace

TEST_F(MonitorHttp, FollowsTheFilesIntoTheApiAndTheEvents)
{
    startMonitor();
    const int port = monitor.port();
    auto stations = QJsonDocument::fromJson(get(port, "/api/stations").body).array();
    ASSERT_EQ(stations.size(), 1);
    EXPECT_EQ(stations[0].toObject()["name"].toString(), "lab1");
    EXPECT_EQ(stations[0].toObject()["file"].toString(), "pomiary.dan");
    EXPECT_EQ(stations[0].toObject()["record_time"].toString(), "12:00:01");
    // It starts at the end of what exists: the last line is the latest, and no event.
    auto latest = QJsonDocument::fromJson(get(port, "/api/stations/lab1/latest").body).object();
    EXPECT_EQ(latest["time"].toString(), "12:00:01");
    EXPECT_EQ(latest["values"].toObject()["T1"].toDouble(), 20.1);
    EXPECT_EQ(latest["line"].toString(), QString(measurementLine(1)).trimmed());

    EventStream events(port);
    ASSERT_TRUE(events.text.startsWith("HTTP/1.1 200")) << events.text.toStdString();
    // The greeting is an event-stream comment line beginning with a colon, so it adds no "data: "
    // and the count is exactly the three appended lines. An event for one of the two lines that
    // existed at the start would make it four or more, and the wait would run out.
    appendBytes(data + "/pomiary.dan", measurementLine(2) + measurementLine(3) + measurementLine(4));
    EXPECT_TRUE(runUntil([&] { return events.text.count("data: ") == 3; }, 3000)) << events.text.toStdString();
    EXPECT_LT(events.text.indexOf("12:00:02"), events.text.indexOf("12:00:03"));
    EXPECT_TRUE(events.text.contains(R"("Odległość":null)")) << "line 4 has the sensor's error";
    latest = QJsonDocument::fromJson(get(port, "/api/stations/lab1/latest").body).object();
    EXPECT_EQ(latest["time"].toString(), "12:00:04");
    // The date comes from today and the time from the line itself; the final plus is the sign that
    // opens the zone offset, as in +02:00.
    EXPECT_TRUE(latest["timestamp"].toString().startsWith(QDate::currentDate().toString(Qt::ISODate) + "T12:00:04+"))
        << latest["timestamp"].toString().toStdString();
    EXPECT_TRUE(events.text.contains("\"id\":\"" + latest["id"].toString().toLatin1() + "\""))
        << "the record's id, in the event and in /latest alike";

    // A new file becomes the current one; a module record file gives module events.
    appendBytes(data + "/druga.txt", header + measurementLine(10));
    appendBytes(data + "/moduly.wsd", "WS72L4N7609 2024-05-01 12:01:00  L1 -2.34  L2 -12.5\r\n");
    // Both conditions are awaited together because the two files were written one after the other
    // and their events may come in either order.
    EXPECT_TRUE(runUntil([&] { return events.text.contains("12:00:10") && events.text.contains("\"kind\":\"module\""); },
                         4000))
        << events.text.toStdString();
    stations = QJsonDocument::fromJson(get(port, "/api/stations").body).array();
    EXPECT_EQ(stations[0].toObject()["file"].toString(), "druga.txt");
    EXPECT_EQ(stations[0].toObject()["modules"].toArray()[0].toObject()["channels"].toObject()["L2"].toDouble(), -12.5);

    // Deleted and back with its header: its lines are new records again.
    QFile::remove(data + "/druga.txt");
    // The pause gives the monitor time to notice that the name is gone. Without it the new file
    // could appear under the name before the deletion was seen, and the case of a file that comes
    // back would not be tested.
    runUntil([] { return false; }, 1500);
    appendBytes(data + "/druga.txt", header + measurementLine(20));
    EXPECT_TRUE(runUntil([&] { return events.text.contains("12:00:20"); }, 4000));
    // Checked only after 12:00:20 has arrived, so a repeat of the deleted file's line, sent when
    // the name returned, would already be in the text.
    EXPECT_EQ(events.text.count("\"time\":\"12:00:10\""), 1) << "the line once";

    // The whole day the store keeps: the lines are stamped 12:00 of today, whatever the hour now.
    const auto csv = get(port, "/api/stations/lab1/series?minutes=1440");
    EXPECT_EQ(csv.status, 200);
    EXPECT_TRUE(csv.body.startsWith("received,time,timestamp,T1,Tstr,T3,T4,Tx,Odległość\r\n")) << csv.body.toStdString();
    const QByteArray today = QDate::currentDate().toString(Qt::ISODate).toLatin1();
    EXPECT_TRUE(csv.body.contains(",12:00:00," + today + "T12:00:00+")) << "the file's day, the line's time";
    EXPECT_TRUE(csv.body.contains(":00,20,23.1,21,20.5,300,12\r\n")) << "the lines that existed at start";
    EXPECT_TRUE(csv.body.contains(":00,20.4,23.1,21,20.5,300,\r\n"));
    // A station that exists with a bad parameter gives 400, an unknown station 404; the two must
    // stay apart.
    EXPECT_EQ(get(port, "/api/stations/lab1/series?minutes=abc").status, 400);
    EXPECT_EQ(get(port, "/api/stations/other/latest").status, 404);
}

TEST_F(MonitorHttp, HostileRequestsAreRefusedAndTheOthersServed)
{
    startMonitor();
    const int port = monitor.port();
    // Requests that never end hold a worker each, for the read timeout only.
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (int i = 0; i < 20; ++i) {
        slow.push_back(std::make_unique<QTcpSocket>());
        slow.back()->connectToHost(QHostAddress::LocalHost, quint16(port));
        slow.back()->waitForConnected(1000);
        // The X-Slow line gets no line end and no blank line follows, so the request stays
        // incomplete. The flush hands the bytes to the system now, as the loop does not process
        // socket events on its own.
        slow.back()->write("GET /api/stations HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
        slow.back()->flush();
    }
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(get(port, "/api/stations").status, 200) << "served beside 20 requests that never end";
    EXPECT_LT(t.elapsed(), 1500);
    // Cut off after the read timeout: answered 400, or closed.
    EXPECT_TRUE(runUntil([&] {
        // A socket passes when it is no longer connected or holds a 4xx status line. peek() leaves
        // the bytes in the buffer, so a socket that passed once passes again on the next round of
        // the condition.
        for (auto& s : slow)
            if (s->state() == QAbstractSocket::ConnectedState && !s->peek(12).startsWith("HTTP/1.1 4"))
                return false;
        return true;
    }, 6000)) << "a request that never ends is cut off";

    // One that trickles a byte at a time is cut off too, when its time is up.
    QTcpSocket trickle;
    trickle.connectToHost(QHostAddress::LocalHost, quint16(port));
    ASSERT_TRUE(trickle.waitForConnected(1000));
    trickle.write("GET /api/stations HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
    QElapsedTimer trickling;
    trickling.start();
    // A byte every 300 ms keeps the connection from falling silent, so a timeout that starts anew
    // with each read would not end it; only a limit on the whole request does. If the monitor
    // never cuts it off, the loop stops by itself after 9 s and the check for 7 s fails.
    while (trickling.elapsed() < 9000 && trickle.state() == QAbstractSocket::ConnectedState &&
           !trickle.peek(12).startsWith("HTTP/1.1 4")) {
        trickle.write("a");
        trickle.flush();
        runUntil([] { return false; }, 300);
    }
    EXPECT_LT(trickling.elapsed(), 7000) << "a request must arrive whole within its time";

    // The paths climb out of the directory in several spellings. %252e, for instance, turns into
    // %2e after one decoding and into a dot only after a second. Other rows exceed sizes, name
    // real files directly or are no HTTP. The header lines repeated 20 000 times are never closed
    // by a blank line.
    const struct {
        const char* what;
        QByteArray request;
    } hostile[] = {
        {"dot-dot", "GET /../secret.txt HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"dot-dot deeper", "GET /api/stations/../../secret.txt HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"encoded dot-dot", "GET /%2e%2e/secret.txt HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"encoded upper", "GET /%2E%2E%2Fsecret.txt HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"double encoded", "GET /%252e%252e%252fsecret.txt HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"overlong utf-8 dot", "GET /%c0%ae%c0%ae/secret.txt HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"backslashes", "GET /..\\..\\secret.txt HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"encoded slash in name", "GET /api/stations/..%2F..%2Fsecret.txt/latest HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"station dot-dot", "GET /api/stations/../latest HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"file by name", "GET /notes.ini HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"measurement file by name", "GET /pomiary.dan HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"absolute path", "GET /etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"absolute URI", "GET file:///etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"directory", "GET /api/ HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"post", "POST /api/stations HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"},
        {"big body", "POST /api/stations HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\n" +
                         QByteArray(70000, 'a')},
        {"long header", "GET /api/stations HTTP/1.1\r\nHost: x\r\nX-Long: " + QByteArray(100000, 'a') + "\r\n\r\n"},
        {"endless header lines", "GET /api/stations HTTP/1.1\r\nHost: x\r\n" +
                                     QByteArray("X-Many: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n").repeated(20000)},
        {"long target", "GET /" + QByteArray(100000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"garbage", QByteArray("\x01\x02\xff\r\n\r\n", 7)},
        {"not http", "HELLO\r\n\r\n"},
    };
    for (const auto& h : hostile) {
        const Response r = rawRequest(port, h.request);
        // Status 0 means no HTTP answer came, which is as good a refusal here as an error status.
        // The checks below search the raw answer, so headers and error pages are covered as well
        // as the body; "root:" is how /etc/passwd usually begins.
        EXPECT_TRUE(r.status == 0 || r.status >= 400) << h.what << ": " << r.raw.left(200).toStdString();
        EXPECT_FALSE(r.raw.contains(secret)) << h.what;
        EXPECT_FALSE(r.raw.contains("CzasProc")) << h.what << ": no file's bytes";
        EXPECT_FALSE(r.raw.contains("root:")) << h.what;
    }
    EXPECT_EQ(get(port, "/api/stations/lab1/latest").status, 200) << "still serving";

    // A GET's body is read and dropped, never taken for the next request.
    {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, quint16(port));
        ASSERT_TRUE(s.waitForConnected(1000));
        const QByteArray body = "GET /api/stations/lab1/latest HTTP/1.1\r\nHost: x\r\n\r\n";
        s.write("GET /api/stations HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(body.size()) +
                "\r\n\r\n" + body);
        // The connection is read for a full second, because an answer to the request inside the
        // body would come after the first one. Only /latest answers carry "values", so that word
        // shows which request was answered.
        const QByteArray text = readUntil(s, {}, 1000);
        EXPECT_EQ(text.count("HTTP/1.1 "), 1) << text.toStdString();
        EXPECT_FALSE(text.contains("\"values\"")) << "the body was not answered as a request";
    }

    // Ranges are not served: one answer, never larger than what it describes.
    QByteArray ranges = "bytes=0-";
    // This asks for 2001 overlapping copies of the whole page. Were they served as parts, the
    // answer would be about 2000 pages long; 64 bytes are allowed for differences in the headers.
    for (int i = 0; i < 2000; ++i)
        ranges += ",0-";
    const Response whole = get(port, "/");
    const Response ranged = get(port, "/", "Range: " + ranges + "\r\n");
    EXPECT_NE(ranged.status, 206);
    EXPECT_LE(ranged.raw.size(), whole.raw.size() + 64);

    // An HTTP/1.0 client gets the events without chunks.
    {
        QTcpSocket old;
        old.connectToHost(QHostAddress::LocalHost, quint16(port));
        ASSERT_TRUE(old.waitForConnected(1000));
        old.write("GET /events HTTP/1.0\r\n\r\n");
        const QByteArray text = readUntil(old, "kelvario-monitor", 3000);
        EXPECT_TRUE(text.startsWith("HTTP/1.")) << text.toStdString();
        EXPECT_FALSE(text.toLower().contains("transfer-encoding: chunked")) << text.toStdString();
        // The greeting follows the blank line of the headers directly. With chunked framing a line
        // with the chunk's size would stand between them, which HTTP/1.0 does not know.
        EXPECT_TRUE(text.contains("\r\n\r\n: kelvario-monitor\n\n")) << "unframed";
    }

    // More connections from one address than it may hold: the ones beyond are refused
    // at once (closed), and another address is still served.
    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    for (int i = 0; i < 140; ++i) {
        crowd.push_back(std::make_unique<QTcpSocket>());
        crowd.back()->connectToHost(QHostAddress::LocalHost, quint16(port));
    }
    // The status line is compared over exactly 12 bytes. A socket closed without any answer counts
    // as refused too, while one still connecting does not.
    const auto refused = [&] {
        int n = 0;
        for (auto& s : crowd)
            n += s->peek(12) == "HTTP/1.1 503" || s->state() == QAbstractSocket::UnconnectedState;
        return n;
    };
    // With 140 tries and a bound of 64, at least 76 must be refused. More is fine, since other
    // connections from this address may still count against the bound.
    EXPECT_TRUE(runUntil([&] { return refused() >= 140 - 64; }, 3000)) << refused() << " refused of 140 (bound 64)";
    // While the crowd holds 127.0.0.1's bound, a client from 127.0.0.2 is answered, and
    // one more from 127.0.0.1 is not.
    const Response other = get(port, "/api/stations", {}, QHostAddress("127.0.0.2"));
    EXPECT_EQ(other.status, 200) << "another address, while 127.0.0.1 holds its bound: " << other.raw.left(200).toStdString();
    EXPECT_TRUE(QJsonDocument::fromJson(other.body).isArray()) << other.body.toStdString();
    const Response same = get(port, "/api/stations");
    EXPECT_TRUE(same.status == 0 || same.status == 503) << "127.0.0.1 over its bound: " << same.raw.left(200).toStdString();
    crowd.clear();
    // Asked repeatedly, as the monitor learns of the closed connections a little after the sockets
    // are destroyed.
    EXPECT_TRUE(runUntil([&] { return get(port, "/api/stations").status == 200; }, 3000)) << "served once they left";
    EXPECT_TRUE(monitor.running());
}

// A body whose length is told twice, oddly or not at all plainly would be read as a
// request of its own (the one hidden in it answered too): refused with 400 and the
// connection closed; one told larger than a request may carry gets 413 at once.
TEST_F(MonitorHttp, ABodyOfUnclearLengthIsRefused)
{
    startMonitor();
    const int port = monitor.port();
    const QByteArray hidden = "GET /api/stations/lab1/latest HTTP/1.1\r\nHost: x\r\n\r\n";
    const QByteArray n = QByteArray::number(hidden.size());
    const QByteArray head = "GET /api/stations HTTP/1.1\r\nHost: x\r\n";
    // The hidden request is 51 bytes long. With lengths 0 and 51, a reader that takes the first
    // would leave those 51 bytes to be parsed as the next request. The chunk size 1388 is
    // hexadecimal for 5000, so both 413 rows exceed 4096 bytes. The last row is the counterpart:
    // the same body with one plain length is accepted and dropped.
    const struct {
        const char* what;
        QByteArray request;
        int status;
    } cases[] = {
        {"two lengths", head + "Content-Length: 0\r\nContent-Length: " + n + "\r\n\r\n" + hidden, 400},
        {"two lengths, same value", head + "Content-Length: " + n + "\r\nContent-Length: " + n + "\r\n\r\n" + hidden, 400},
        {"space before the colon", head + "Content-Length : " + n + "\r\n\r\n" + hidden, 400},
        {"not a number", head + "Content-Length: 1a\r\n\r\n" + hidden, 400},
        {"a list", head + "Content-Length: " + n + ", " + n + "\r\n\r\n" + hidden, 400},
        {"beside chunks", head + "Content-Length: " + n + "\r\nTransfer-Encoding: chunked\r\n\r\n" + hidden, 400},
        {"told over 4 KB", head + "Content-Length: 5000\r\n\r\n" + QByteArray(5000, 'a'), 413},
        {"chunks over 4 KB", head + "Transfer-Encoding: chunked\r\n\r\n1388\r\n" + QByteArray(5000, 'a') + "\r\n0\r\n\r\n",
         413},
        {"a plain small body", head + "Content-Length: " + n + "\r\n\r\n" + hidden, 200},
    };
    for (const auto& c : cases) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, quint16(port));
        ASSERT_TRUE(s.waitForConnected(2000));
        s.write(c.request);
        const QByteArray text = readUntil(s, {}, 1500);
        EXPECT_TRUE(text.startsWith("HTTP/1.1 " + QByteArray::number(c.status))) << c.what << ": " << text.left(200).toStdString();
        EXPECT_EQ(text.count("HTTP/1.1 200"), c.status == 200 ? 1 : 0) << c.what << ": " << text.toStdString();
        EXPECT_FALSE(text.contains("\"values\"")) << c.what << ": the body was answered as a request";
        // A refused connection must not stay open, or the rest of the body would still be read
        // from it as something new. The accepted one may remain open, so its state is not checked.
        if (c.status != 200)
            EXPECT_EQ(s.state(), QAbstractSocket::UnconnectedState) << c.what << ": closed after the refusal";
    }
    EXPECT_EQ(get(port, "/api/stations/lab1/latest").status, 200) << "still serving";
}

// Two addresses whose pages open the event stream again and again, as fast as they
// can, hold at most their share of the streams each: a third address gets its page,
// the API and a stream of its own while they go on.
TEST_F(MonitorHttp, AddressesThatReconnectInALoopLockNobodyOut)
{
    startMonitor();
    const int port = monitor.port();
    struct Looper {
        QHostAddress from;
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        int streams = 0, refused = 0;
    };
    Looper loopers[] = {{QHostAddress("127.0.0.2"), {}}, {QHostAddress("127.0.0.3"), {}}};
    // One pass replaces sockets that are not connected or were answered 503, connects the fresh
    // ones and counts the open streams. The vector is filled to 40 on the first pass only;
    // afterwards sockets are replaced in place. refused adds up over all passes, while streams is
    // counted anew each time.
    const auto loop = [&](Looper& l) {
        // Whatever was refused or closed opens again at once; 40 tries at a time each.
        for (auto& s : l.sockets) {
            if (s->state() == QAbstractSocket::ConnectedState && !s->peek(12).startsWith("HTTP/1.1 503"))
                continue;
            l.refused += s->peek(12).startsWith("HTTP/1.1 503");
            s = std::make_unique<QTcpSocket>();
        }
        while (l.sockets.size() < 40)
            l.sockets.push_back(std::make_unique<QTcpSocket>());
        for (auto& s : l.sockets)
            if (s->state() == QAbstractSocket::UnconnectedState) {
                // Binding before connecting sets the source address, which is what the monitor's
                // share is counted by. The request is written before the connection stands; Qt
                // keeps it and sends it once connected.
                s->bind(l.from);
                s->connectToHost(QHostAddress::LocalHost, quint16(port));
                s->write("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
            }
        l.streams = 0;
        for (auto& s : l.sockets)
            l.streams += s->peek(12).startsWith("HTTP/1.1 200");
    };
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 3000) {
        for (Looper& l : loopers)
            loop(l);
        runUntil([] { return false; }, 20);
    }
    for (const Looper& l : loopers) {
        // 40 tries against a share of 16 guarantee that some are turned away, so a count of zero
        // refusals would mean the bound was never reached.
        EXPECT_LE(l.streams, 16) << l.from.toString().toStdString() << " holds at most its share of the streams";
        EXPECT_GT(l.refused, 0) << "the streams beyond its share are refused";
    }
    // A newcomer, while both go on looping.
    bool served = false, streamed = false;
    const Response page = get(port, "/api/stations", {}, QHostAddress("127.0.0.4"));
    served = page.status == 200;
    QTcpSocket stream;
    stream.bind(QHostAddress("127.0.0.4"));
    stream.connectToHost(QHostAddress::LocalHost, quint16(port));
    stream.write("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    // The loopers run inside the condition, so they keep taking any stream that comes free while
    // the newcomer waits for its own. peek() keeps the greeting in the buffer for the failure
    // message below.
    EXPECT_TRUE(runUntil([&] {
        for (Looper& l : loopers)
            loop(l);
        streamed = stream.peek(4096).contains("kelvario-monitor");
        return streamed;
    }, 5000));
    EXPECT_TRUE(served) << page.raw.left(200).toStdString();
    EXPECT_TRUE(streamed) << stream.peek(4096).toStdString();
    // The pages leave (their sockets closed) and the next events find them gone: no
    // error in the log for a page that left.
    for (Looper& l : loopers)
        l.sockets.clear();
    appendBytes(data + "/pomiary.dan", measurementLine(2) + measurementLine(3));
    QByteArray got;
    EXPECT_TRUE(runUntil([&] { return (got += stream.readAll()).contains("12:00:03"); }, 5000));
    // The error would be logged when an event is sent to a closed connection, possibly just after
    // the newcomer got its own, so the log gets half a second more.
    runUntil([] { return false; }, 500);
    EXPECT_FALSE(monitor.err().contains("Failed to send")) << monitor.err().toStdString();
    EXPECT_TRUE(monitor.running());
}

// The file's line end is not part of the token, as the requests that succeed leave it out. The
// token is accepted as a bearer header or in the query, and is checked before the route: an
// unknown path gives 404 only with the token. The wrong ones include one that differs in its last
// character and one that is a mere beginning.
TEST_F(MonitorHttp, EveryRequestNeedsTheToken)
{
    const QString tokenFile = tmp.path() + "/token";
    appendBytes(tokenFile, "s3cret-token-42\n");
    QFile::setPermissions(tokenFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    startMonitor({"--token-file", tokenFile});
    const int port = monitor.port();
    const struct {
        const char* what;
        QByteArray target, headers;
        int status;
    } cases[] = {
        {"no token", "/api/stations", "", 401},
        {"no token, page", "/", "", 401},
        {"no token, events", "/events", "", 401},
        {"no token, metrics", "/metrics", "", 401},
        {"no token, alarms", "/api/alarms", "", 401},
        {"wrong bearer", "/api/stations", "Authorization: Bearer s3cret-token-43\r\n", 401},
        {"prefix of it", "/api/stations", "Authorization: Bearer s3cret\r\n", 401},
        {"other scheme", "/api/stations", "Authorization: Basic s3cret-token-42\r\n", 401},
        {"wrong query", "/?token=nope", "", 401},
        {"bearer", "/api/stations", "Authorization: Bearer s3cret-token-42\r\n", 200},
        {"page with query", "/?token=s3cret-token-42", "", 200},
        {"metrics with bearer", "/metrics", "Authorization: Bearer s3cret-token-42\r\n", 200},
        {"alarms with bearer", "/api/alarms", "Authorization: Bearer s3cret-token-42\r\n", 200},
        {"unknown route with token", "/secret.txt?token=s3cret-token-42", "", 404},
    };
    for (const auto& c : cases) {
        const Response r = get(port, c.target, c.headers);
        EXPECT_EQ(r.status, c.status) << c.what;
        if (c.status == 401)
            EXPECT_FALSE(r.body.contains("lab1")) << c.what;
    }
    EventStream events(port, "/events?token=s3cret-token-42");
    EXPECT_TRUE(events.text.startsWith("HTTP/1.1 200"));
}

TEST_F(MonitorHttp, SecretsOthersMayReadAreRefused)
{
    const QString tokenFile = tmp.path() + "/token";
    appendBytes(tokenFile, "s3cret-token-42\n");
    QFile::setPermissions(tokenFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    const QString credentials = tmp.path() + "/mqtt";
    appendBytes(credentials, "user:password\n");
    QFile::setPermissions(credentials, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    // A file that cannot be used is told alone; a command line not in its words gets
    // the usage after the message.
    const struct {
        QStringList args;
        const char* says;
        bool usage;
    } cases[] = {
        {{"--token-file", tokenFile, data}, "may be read or changed by others", false},
        {{"--mqtt", "127.0.0.1:1", "--mqtt-credentials", credentials, data}, "may be read or changed by others", false},
        {{"--token-file", tmp.path() + "/none", data}, "cannot read", false},
        {{"--listen", "nonsense", data}, "--listen wants ADDR:PORT, not nonsense", true},
        {{"--lab", data}, "--lab needs --mqtt", true},
        {{}, "no measurement directory", true},
        {{"a b=" + data}, "station name", true},
        {{"lab1=" + data, "lab1=" + tmp.path()}, "two directories", true},
        {{data, "--max-connections"}, "--max-connections needs a value", true},
        {{"--max-conn", "5", data}, "unknown option --max-conn", true},
        {{"--keep-days=0", "--lab", "--mqtt", "127.0.0.1:1"}, "--keep-days wants a number of days from 1 to 3650, not 0", true},
    };
    // Each case runs its own process, since the fixture's monitor is never started here. One that
    // accepted its arguments would go on serving and fail the 5 s wait. All refusals share exit
    // code 2; what differs is the message and whether the usage follows, and the contents of the
    // credentials file must not show up in it.
    for (const auto& c : cases) {
        Child p;
        ASSERT_TRUE(p.start(KELVARIO_MONITOR_EXE, c.args));
        ASSERT_TRUE(p.process().waitForFinished(5000));
        EXPECT_EQ(p.process().exitCode(), 2) << c.says;
        EXPECT_TRUE(p.err().contains(c.says)) << p.err().toStdString();
        EXPECT_EQ(p.err().contains("usage:"), c.usage) << p.err().toStdString();
        EXPECT_FALSE(p.err().contains("password"));
    }
}

// HTTPS with a certificate of our own making: the API over TLS, and nothing for a
// client that speaks plain HTTP to it.
TEST_F(MonitorHttp, HttpsWithASelfMadeCertificate)
{
    const QString cert = tmp.path() + "/cert.pem", key = tmp.path() + "/key.pem";
    QProcess openssl;
    // Needs the openssl command on the machine. -nodes leaves the key without a passphrase, and
    // the subjectAltName holds the address the client connects to below, against which TLS checks
    // the certificate.
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                              "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                              "subjectAltName=IP:127.0.0.1"});
    ASSERT_TRUE(openssl.waitForFinished(30000) && openssl.exitCode() == 0) << openssl.readAllStandardError().toStdString();
    QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    startMonitor({"--tls-cert", cert, "--tls-key", key});
    ASSERT_TRUE(monitor.out().contains("serving https://"));

    QSslSocket s;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // The certificate signs itself, so it is also the only authority this client accepts.
    // Verification stays on, and waitForEncrypted() fails if the monitor presents any other
    // certificate.
    config.setCaCertificates(QSslCertificate::fromPath(cert));
    s.setSslConfiguration(config);
    s.connectToHostEncrypted("127.0.0.1", quint16(monitor.port()));
    ASSERT_TRUE(s.waitForEncrypted(5000)) << s.errorString().toStdString();
    s.write("GET /api/stations HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const QByteArray text = readUntil(s, "lab1", 5000);
    EXPECT_TRUE(text.startsWith("HTTP/1.1 200")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"name\":\"lab1\""));
    EXPECT_EQ(get(monitor.port(), "/api/stations").status, 0) << "no answer in clear";

    Child half;
    ASSERT_TRUE(half.start(KELVARIO_MONITOR_EXE, {"--tls-cert", cert, data}));
    ASSERT_TRUE(half.process().waitForFinished(5000));
    EXPECT_TRUE(half.err().contains("--tls-cert and --tls-key go together"));
}
