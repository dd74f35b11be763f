// The NCDT2300 page simulator: what it serves, read by the station's cutting rules,
// and the program itself on loopback (started and stopped by its process id).
#include "Page.h"
#include "distance/DistancePage.h"
#include "sim/PageProcess.h"
#include "support/DeviceNames.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include "support/QtTestApp.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

[[maybe_unused]] auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<QCoreApplication>);

const distance::Markers sensorMarkers{"id=\"Data_Abstand_1\"", ">"};

// The body of a page as the browser hands it over (start tag to end tag).
std::string bodyOf(const std::string& page)
{
    const auto b = page.find("<body>");
    const auto e = page.find("</body>");
    return page.substr(b, e + 7 - b);
}

TEST(NcdtSimPage, ValueDriftsUpAndDownUnlessFrozen)
{
    ncdt::Options o;
    EXPECT_DOUBLE_EQ(ncdt::valueAt(o, 0), 12.345);
    EXPECT_NEAR(ncdt::valueAt(o, 10), 12.545, 1e-9);
    EXPECT_NEAR(ncdt::valueAt(o, 25), 12.845, 1e-9);
    EXPECT_NEAR(ncdt::valueAt(o, 40), 12.545, 1e-9);
    EXPECT_NEAR(ncdt::valueAt(o, 50), 12.345, 1e-9);
    // Fast enough for three decimals to change at every refresh.
    EXPECT_NE(ncdt::elementText(o, 1.0), ncdt::elementText(o, 1.2));
    o.frozen = true;
    EXPECT_EQ(ncdt::elementText(o, 1.0), ncdt::elementText(o, 30.0));
    o.value = 7.5;
    EXPECT_EQ(ncdt::elementText(o, 3.0), "  7.500 mm");
}

TEST(NcdtSimPage, TheStationCutsTheValueOrTheErrorMarkerOutOfIt)
{
    ncdt::Options o;
    const ncdt::Response page = ncdt::answer(o, "GET /meas.html?idx=0 HTTP/1.1", 0);
    EXPECT_EQ(page.status, 200);
    EXPECT_FALSE(page.endless);
    EXPECT_EQ(distance::cutValueText(bodyOf(page.body), sensorMarkers), "12.345");

    o.error = true;
    EXPECT_EQ(distance::cutValueText(bodyOf(ncdt::answer(o, "GET /meas.html?idx=0 HTTP/1.1", 0).body), sensorMarkers),
              "<font");
    EXPECT_EQ(ncdt::answer(o, "GET /value?idx=0&t=1 HTTP/1.1", 0).body.rfind("<font", 0), 0u);
    EXPECT_EQ(ncdt::answer(o, "GET /favicon.ico HTTP/1.1", 0).status, 404);
    EXPECT_EQ(ncdt::answer(o, "POST /meas.html HTTP/1.1", 0).status, 405);
    EXPECT_EQ(ncdt::answer(o, "garbage", 0).status, 400);
}

TEST(NcdtSimPage, NamesTheSensorOnlyAsNCDT2300)
{
    const std::string page = ncdt::answer(ncdt::Options{}, "GET /meas.html?idx=0 HTTP/1.1", 0).body;
    EXPECT_NE(page.find("<title>NCDT2300 &mdash; pomiar</title>"), std::string::npos);
    EXPECT_NE(page.find("<h3>NCDT2300 &mdash; pomiar</h3>"), std::string::npos);
    EXPECT_EQ(devicenames::foreignModelWords(page), std::vector<std::string>{});
}

// A GET on loopback; what came back within `wait`, and whether the server closed.
struct Fetch {
    std::string bytes;
    bool closed = false;
};

Fetch get(int port, const std::string& target, std::chrono::milliseconds wait = std::chrono::milliseconds(3000))
{
    Fetch f;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        [[maybe_unused]] const auto sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        const auto until = std::chrono::steady_clock::now() + wait;
        char buf[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                f.closed = n == 0;
                break;
            }
            f.bytes.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return f;
}

TEST(NcdtSimProgram, ServesThePageAndTheValueOnLoopback)
{
    simtest::PageProcess sim({});
    ASSERT_TRUE(sim.url().isValid()) << "ncdt-sim did not print its address";
    EXPECT_EQ(sim.url().host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(sim.url().path(), QStringLiteral("/meas.html"));
    EXPECT_EQ(sim.url().query(), QStringLiteral("idx=0"));

    const Fetch page = get(sim.url().port(), "/meas.html?idx=0");
    EXPECT_TRUE(page.closed);
    EXPECT_EQ(page.bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(page.bytes.find("<span id=\"Data_Abstand_1\">  12.3"), std::string::npos);
    const Fetch value = get(sim.url().port(), "/value?idx=0");
    EXPECT_NE(value.bytes.find("\r\n\r\n  12.3"), std::string::npos) << value.bytes;
    EXPECT_EQ(get(sim.url().port(), "/nothing").bytes.rfind("HTTP/1.1 404", 0), 0u);

    sim.process.terminate();
    ASSERT_TRUE(sim.process.waitForFinished(3000));
    EXPECT_EQ(sim.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.process.exitCode(), 0);
}

TEST(NcdtSimProgram, NeverEndingPageKeepsItsConnectionOpen)
{
    simtest::PageProcess sim({QStringLiteral("--never-load")});
    ASSERT_TRUE(sim.url().isValid());
    const Fetch page = get(sim.url().port(), "/meas.html?idx=0", std::chrono::milliseconds(700));
    EXPECT_FALSE(page.closed);
    EXPECT_NE(page.bytes.find("id=\"Data_Abstand_1\""), std::string::npos);
    EXPECT_EQ(page.bytes.find("</body>"), std::string::npos);
    // The value still answers.
    EXPECT_TRUE(get(sim.url().port(), "/value?idx=0").closed);
}

// A simulator with a control FIFO: a line is turned once the simulator has read it (it
// tells each line on its standard error), and the value page read as the sensor's page
// script reads it.
struct ControlledSim : simtest::ControlledPage {
    explicit ControlledSim(QStringList extra)
        : ControlledPage(std::move(extra))
    {
    }
    bool started() const { return dir.isValid() && page.url().isValid(); }
    void turn(const QByteArray& line)
    {
        ASSERT_TRUE(tell(line));
        const int before = int(said.count("ncdt-sim: control: "));
        for (int i = 0; i < 300 && said.count("ncdt-sim: control: ") <= before; ++i) {
            page.process.waitForReadyRead(10);
            said += page.process.readAllStandardError();
        }
    }
    std::string value() const
    {
        const std::string bytes = get(page.url().port(), "/value?idx=0").bytes;
        return bytes.substr(bytes.find("\r\n\r\n") + 4);
    }

    QByteArray said;
};

// The faults turned while the page is served, through the control FIFO: the error
// display and back, a page that never ends and back, and a line it does not know,
// which changes nothing.
TEST(NcdtSimProgram, ControlFifoTurnsTheFaultsWhileItServes)
{
    ControlledSim c({});
    ASSERT_TRUE(c.started());
    const int port = c.page.url().port();
    EXPECT_EQ(c.value().rfind("  12.3", 0), 0u);

    c.turn("error on");
    EXPECT_EQ(c.value().rfind("<font", 0), 0u);
    c.turn("error off");
    EXPECT_EQ(c.value().rfind("  12.3", 0), 0u);

    c.turn("never-load on");
    EXPECT_FALSE(get(port, "/meas.html?idx=0", std::chrono::milliseconds(500)).closed);
    c.turn("never-load off");
    const Fetch page = get(port, "/meas.html?idx=0");
    EXPECT_TRUE(page.closed);
    EXPECT_NE(page.bytes.find("</body>"), std::string::npos);

    c.turn("error maybe");
    EXPECT_EQ(c.value().rfind("  12.3", 0), 0u);
    EXPECT_TRUE(c.said.contains("ncdt-sim: control: unknown control: error maybe")) << c.said.constData();
}

// The value switch: a value given at start, or set through the control FIFO, is the
// reading from then on and does not drift; a value that is no number changes nothing.
TEST(NcdtSimProgram, ValueSwitchHoldsTheValueItSets)
{
    ControlledSim c({QStringLiteral("--hold"), QStringLiteral("1")});
    ASSERT_TRUE(c.started());
    // Drifting at the default pace, half a second would move the third decimal.
    EXPECT_EQ(c.value(), "  1.000 mm");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(c.value(), "  1.000 mm");

    c.turn("value 1.1");
    EXPECT_EQ(c.value(), "  1.100 mm");
    c.turn("value -0.25");
    EXPECT_EQ(c.value(), "  -0.250 mm");
    c.turn("value x");
    EXPECT_EQ(c.value(), "  -0.250 mm");
    EXPECT_TRUE(c.said.contains("ncdt-sim: control: value needs a number: value x")) << c.said.constData();
}

TEST(NcdtSimProgram, BadOptionEndsWithUsageHint)
{
    QProcess p;
    p.start(QStringLiteral(NCDT_SIM), {QStringLiteral("--port"), QStringLiteral("x")});
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.readAllStandardError().contains("--help"));
}

} // namespace
