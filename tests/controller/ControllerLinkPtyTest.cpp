// ControllerLink end to end: the real port layer on its worker thread, a pseudo-terminal
// pair, and a scripted unit on the other side; the test thread is the UI thread.
#include "support/QtTestApp.h"
#include "PtyPeer.h"
#include "controller/ControllerExchange.h"
#include "controller/ControllerLink.h"
#include "text/QtText.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>


// GoogleTest owns a registered environment and deletes it, so nothing here may. Registering during
// static initialisation puts it in place before the tests run.
[[maybe_unused]] static auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<QCoreApplication>);
using ptypeer::PtyPeer;

namespace {

// Expected text goes through text::toQt because QString would read a plain char* as UTF-8, where a
// byte such as 0xff is invalid.
QString q(const std::string& cp)
{
    return text::toQt(cp);
}

// Everything the facade shows, in the order it showed it.
struct Watch {
    // One list for every signal and the module handler, so a test can check the order between them
    // and not just what each delivered.
    QStringList events;
    std::vector<std::string> moduleLines;
    // Counts since construction and is not reset when a test clears events: the second exchange in
    // a test is awaited with waitFinished(2).
    int finished = 0;

    // The lambdas keep this and have no receiver object to end the connections, so a Watch must
    // stay at its address while the link can still signal.
    explicit Watch(ControllerLink& link)
    {
        QObject::connect(&link, &ControllerLink::portPanelChanged, [this](const QString& t) { events << "port:" + t; });
        QObject::connect(&link, &ControllerLink::linkStatePanelChanged, [this](const QString& t) { events << "link:" + t; });
        QObject::connect(&link, &ControllerLink::message, [this](const QString& t) { events << "msg:" + t; });
        QObject::connect(&link, &ControllerLink::logLine, [this](const QString& t) { events << "log:" + t; });
        QObject::connect(&link, &ControllerLink::pollReplyTaken, [this] { events << "taken"; });
        QObject::connect(&link, &ControllerLink::exchangeFinished, [this] {
            events << "end";
            ++finished;
        });
        link.setModuleLineHandler([this](const std::string& line) {
            moduleLines.push_back(line);
            events << "module:" + q(line);
        });
    }
    // Keeps the order and strips the prefix: with "log:", an event "log:partial" comes out as
    // "partial".
    QStringList only(const QString& prefix) const
    {
        QStringList out;
        for (const auto& e : events)
            if (e.startsWith(prefix))
                out << e.mid(prefix.size());
        return out;
    }
    // Runs the event loop until n exchanges have finished; false after timeoutMs.
    bool waitFinished(int n, int timeoutMs = 15000)
    {
        QElapsedTimer clock;
        clock.start();
        // Processing events is what makes progress possible here: the worker's results are handed
        // over on this thread, so merely sleeping would run into the timeout.
        while (finished < n && clock.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return finished >= n;
    }
};

const std::string pollReply = " 12:30:05 22.4  23.1 < Err0 Tk 21.5 CTRL 255 Tn 300.0 >\r";

} // namespace

// Member order matters: link works on fields, and watch connects to link, so each must be built
// after what it uses.
struct LinkPty : ::testing::Test {
    PtyPeer peer;
    ReplyFields fields;
    // Held by pointer so that a test can destroy the link in the middle of an exchange.
    std::unique_ptr<ControllerLink> link = std::make_unique<ControllerLink>(fields);
    Watch watch{*link};

    LinkPty() { link->setPortName(peer.devicePath()); }
    // Runs before any member is destroyed, so the script ends while peer still exists. It is also
    // reached with no script started, and after a test that has already joined.
    ~LinkPty() override { peer.join(); }
};

TEST_F(LinkPty, PollTakesTheReplyApartOnTheUiThread)
{
    peer.run([](PtyPeer& p) {
        // Only the exact query is answered; a wrong one would meet silence and show up as a
        // missing "taken".
        if (p.readUntil('&', 5000) == "?DAT  &")
            p.write(pollReply);
    });
    fields.lastReplyLine = "stale";
    ASSERT_TRUE(link->pollController());
    // Holds even if the unit answers at once, since the end is reported only once this thread
    // processes events.
    EXPECT_TRUE(link->busy());
    ASSERT_TRUE(watch.waitFinished(1));
    EXPECT_FALSE(link->busy());
    EXPECT_EQ(fields.systemTime, "12:30:05");
    EXPECT_EQ(fields.replyValues, "22.4  23.1");
    EXPECT_EQ(fields.replyFieldCount, 2);
    EXPECT_EQ(fields.ctrlOutput, "255");
    EXPECT_EQ(fields.setPointReported, "300.0");
    const QString port = QString::fromStdString(peer.devicePath());
    const QStringList expected = {
        "port:" + port, "link:" + q(LinkTexts::connected), "port:" + port, "link:" + q(LinkTexts::connected),
        "taken", "msg:", "port:" + port, "link:" + q(LinkTexts::disconnected), "end"};
    EXPECT_EQ(watch.events, expected);
}

TEST_F(LinkPty, SplitReplyGarbageAndNulBytes)
{
    peer.run([](PtyPeer& p) {
        p.readUntil('&', 5000);
        // The explicit length carries the text past its NUL: 9 bytes up to the first CR, 9 for the
        // noise line with its CR, 3 for "par".
        p.write(std::string("WS72 1 2\r\x01\xff\0noise\rpar", 21));
        // The pause makes the pieces likely to arrive in separate reads, yet must stay shorter
        // than the silence that ends a reply.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        // The space after the CR already belongs to the next line, which is logged as " 12:00:00
        // x" while lastReplyLine holds it trimmed.
        p.write("tial\r ");
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        p.write("12:00:00 x\n\r");
    });
    link->runTransaction("?CTRL &");
    ASSERT_TRUE(watch.waitFinished(1));
    EXPECT_EQ(watch.only("log:"),
              (QStringList{"WS72 1 2", q("\x01\xff" "noise"), "partial", " 12:00:00 x"}));
    // The module line goes to its handler before it is logged.
    EXPECT_EQ(watch.events.indexOf("module:WS72 1 2") + 1, watch.events.indexOf("log:WS72 1 2"));
    EXPECT_EQ(watch.moduleLines, std::vector<std::string>{"WS72 1 2"});
    EXPECT_EQ(fields.lastReplyLine, "12:00:00 x");
    EXPECT_EQ(peer.received(), "?CTRL &");
}

TEST_F(LinkPty, LongTextWithoutCarriageReturnIsKeptWhole)
{
    peer.run([](PtyPeer& p) {
        p.readUntil('&', 5000);
        p.write(std::string(10000, 'x'));
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        // LF CR completes the line and ends the reply together; neither byte is part of the logged
        // text.
        p.write("\n\r");
    });
    link->runTransaction("?B_U &");
    ASSERT_TRUE(watch.waitFinished(1));
    EXPECT_EQ(watch.only("log:"), QStringList{QString(10000, 'x')});
}

TEST_F(LinkPty, UnitPulledMidReplyEndsTheExchangeAndTheNextOneWorks)
{
    peer.run([](PtyPeer& p) {
        p.readUntil('&', 5000);
        // With no CR there is never a complete line, so the text must be dropped when the unit
        // goes: nothing logged, no field set.
        p.write(std::string(10000, 'y'));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        p.closeMaster();
    });
    QElapsedTimer clock;
    clock.start();
    link->pollController();
    ASSERT_TRUE(watch.waitFinished(1));
    EXPECT_LT(clock.elapsed(), 4000); // the close ends it, not the silence rule
    EXPECT_TRUE(watch.only("log:").isEmpty());
    EXPECT_EQ(watch.only("link:").last(), q(LinkTexts::disconnected));
    EXPECT_EQ(fields.systemTime, "");

    // The port name is now dead: the next exchange reports the open error.
    peer.join();
    watch.events.clear();
    link->pollController();
    ASSERT_TRUE(watch.waitFinished(2));
    EXPECT_TRUE(watch.only("link:").contains(q(LinkTexts::openError)));

    // A new adapter under a new name works again.
    PtyPeer second;
    second.run([](PtyPeer& p) {
        p.readUntil('&', 5000);
        p.write(pollReply);
    });
    link->setPortName(second.devicePath());
    link->pollController();
    ASSERT_TRUE(watch.waitFinished(3));
    second.join();
    EXPECT_EQ(fields.systemTime, "12:30:05");
}

TEST_F(LinkPty, PortThatDoesNotExist)
{
    link->setPortName("/dev/kelvario-no-such-port");
    link->pollController();
    ASSERT_TRUE(watch.waitFinished(1));
    // Not the idle text once the exchange is over; the poll says it on the message
    // panel too.
    EXPECT_EQ(watch.only("link:"),
              (QStringList{q(LinkTexts::openError), q(LinkTexts::openError), q(LinkTexts::openError),
                           q(LinkTexts::openError)}));
    EXPECT_EQ(watch.only("msg:"), QStringList{q(LinkTexts::openError)});
}

TEST_F(LinkPty, RequestsQueueAndRunInOrder)
{
    peer.run([](PtyPeer& p) {
        // One script serves all three exchanges, and i marks each answer with its turn: 10:00:00,
        // then "answer 1", then 10:00:02.
        for (int i = 0; i < 3; ++i) {
            const std::string cmd = p.readUntil('&', 5000);
            if (cmd == "?DAT  &")
                p.write(" 10:00:0" + std::to_string(i) + " " + std::to_string(i) + " < >\r");
            else if (cmd.find('?') != std::string::npos)
                p.write("answer " + std::to_string(i) + "\n\r");
        }
    });
    QStringList times;
    // The time is copied inside the signal because the next poll overwrites the shared fields.
    QObject::connect(link.get(), &ControllerLink::pollReplyTaken,
                     [&] { times << QString::fromStdString(fields.systemTime); });
    link->pollController();
    link->runTransaction("?B_U &");
    link->pollController();
    // The running exchange counts too, and none can have finished before events are processed.
    EXPECT_EQ(link->pendingExchanges(), 3);
    ASSERT_TRUE(watch.waitFinished(3));
    EXPECT_EQ(times, (QStringList{"10:00:00", "10:00:02"}));
    EXPECT_EQ(watch.only("log:"), QStringList{"answer 1"});
    EXPECT_EQ(peer.received(), "?DAT  &?B_U &?DAT  &");
    EXPECT_FALSE(link->busy());
}

TEST_F(LinkPty, SilentUnitWhileTheEventLoopKeepsRunning)
{
    // One probe tick per millisecond; the longest gap tells whether the loop ever stalled.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    int ticks = 0;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // The first tick has no tick before it to measure from, so it only starts the clock.
        if (ticks++ > 0)
            longestGap = std::max(longestGap, sinceTick.elapsed());
        sinceTick.restart();
    });
    probe.start();
    sinceTick.start();
    fields.systemTime = "before";
    link->pollController();
    ASSERT_TRUE(watch.waitFinished(1));
    EXPECT_EQ(watch.only("msg:"), QStringList{q(LinkTexts::noCommunication)});
    EXPECT_EQ(fields.systemTime, "before");
    // No script reads in this test, so the query is still waiting in the pseudo-terminal and
    // proves that the poll was sent.
    EXPECT_EQ(peer.readFor(50), "?DAT  &");
    // Guards the gap check below, which would mean little if the wait had been over after a few
    // ticks.
    EXPECT_GT(ticks, 500);
    EXPECT_LT(longestGap, 1000);
}

TEST_F(LinkPty, DestroyedMidExchangeStopsPromptly)
{
    link->pollController();
    // A second poll leaves one exchange waiting behind the running one, so destruction has to drop
    // the queue as well as stop the wait for a reply.
    link->pollController();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(link->busy());
    clock.restart();
    link.reset();
    EXPECT_LT(clock.elapsed(), 2000);
    // Gives anything still posted a chance to arrive; neither exchange may report an end after the
    // link is gone.
    QCoreApplication::processEvents();
    EXPECT_EQ(watch.finished, 0);
}

TEST_F(LinkPty, CommandTooLongIsRefusedInItsTurn)
{
    // That is 5001 characters; ExchangeFixture shows 4999 being sent and 5000 refused.
    link->runTransaction("?" + std::string(5000, 'a'));
    ASSERT_TRUE(watch.waitFinished(1));
    // No port or link event appears because the refusal comes before the port is opened, yet the
    // end is still told so the queue can move on.
    EXPECT_EQ(watch.events, (QStringList{"msg:" + q(LinkTexts::commandTooLong), "end"}));
    EXPECT_EQ(peer.readFor(50), "");
}
