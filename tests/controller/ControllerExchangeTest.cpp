#include "../link/FakePort.h"
#include "RecordingEvents.h"
#include "controller/ControllerExchange.h"
#include "link/SerialLink.h"

#include <gtest/gtest.h>
#include <random>
#include <stdexcept>

using R = PortLayer::ReadOutcome;

namespace {
const std::string Z(1, '\x1a');
}

struct ExchangeFixture : ::testing::Test {
    FakePort port;
    SerialLink link{port};
    RecordingEvents ev;
    ControllerExchange exchange{link, ev};

    ExchangeFixture() { link.setPortName("com3"); }

    void transaction(const std::string& command)
    {
        link.mode = 5;
        link.commandText = command;
        exchange.RunTransaction();
    }
    void poll()
    {
        link.mode = 7;
        link.commandText = LinkTexts::pollCommand;
        exchange.PollController();
    }
    void expectClosed()
    {
        EXPECT_EQ(ev.events.back(), "end");
        EXPECT_EQ(ev.lastLinkState(), LinkTexts::disconnected);
        EXPECT_FALSE(link.portOpen);
        EXPECT_EQ(link.transferActive, 0);
        EXPECT_FALSE(port.isOpen());
    }
};

TEST_F(ExchangeFixture, CommandWithoutQuestionMarkIsWrittenAndNothingRead)
{
    port.chunk("ignored\r");
    transaction("SAVEP &");
    EXPECT_EQ(port.written, "SAVEP &");
    EXPECT_EQ(port.reads, 0);
    EXPECT_TRUE(ev.log.empty());
    const std::vector<std::string> expected = {
        "port:com3", "link:" + LinkTexts::connected, "start", "port:com3", "link:" + LinkTexts::connected,
        "port:com3", "link:" + LinkTexts::disconnected, "end"};
    EXPECT_EQ(ev.events, expected);
    expectClosed();
}

TEST_F(ExchangeFixture, TransactionReplyShapes)
{
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> log;
        int reads;
    };
    const Case cases[] = {
        // LF CR ends the reply; the chunk after it is not read.
        {"LF CR", {"first\rsecond\n\r", "not read\r"}, {"first", "second"}, 1},
        // CR LF line ends: the LF starts the next line; the final empty line ends it.
        {"CR LF", {"first\r\nsecond\r\n\r\n", "not read\r"}, {"first", "\nsecond", ""}, 1},
        // A line split over chunks is handled once, whole.
        {"split line", {"fir", "st\rsec", "ond\r"}, {"first", "second"}, 4},
        // The unfinished tail grows past any buffer size and is never cut.
        {"long line", {std::string(4000, 'x'), std::string(4000, 'y'), std::string(2000, 'z') + "\n\r"},
         {std::string(4000, 'x') + std::string(4000, 'y') + std::string(2000, 'z')}, 3},
        // A Ctrl-Z means nothing in this mode.
        {"Ctrl-Z kept", {"a" + Z + "b\r"}, {"a" + Z + "b"}, 2},
        // Garbage and NUL bytes: NULs dropped, every line kept.
        {"garbage", {std::string("\x01\xff\0zz\r\0ok\r", 10)}, {"\x01\xff" "zz", "ok"}, 2},
        {"silence", {}, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePort p;
        SerialLink l(p);
        RecordingEvents e;
        ControllerExchange x(l, e);
        l.setPortName("com3");
        for (const auto& ch : c.chunks)
            p.chunk(ch);
        l.mode = 5;
        l.commandText = "?CTRL &";
        x.RunTransaction();
        EXPECT_EQ(p.written, "?CTRL &");
        EXPECT_EQ(e.log, c.log);
        EXPECT_EQ(p.reads, c.reads);
        EXPECT_TRUE(e.messages().empty()); // a transaction shows no collection messages
        EXPECT_EQ(e.events.back(), "end");
        EXPECT_EQ(e.lastLinkState(), LinkTexts::disconnected);
    }
}

TEST_F(ExchangeFixture, TransactionTakesTimeStampedAndModuleLines)
{
    ev.fields.lastReplyLine = "stale";
    port.chunk("WS72 1 2 3\r 12:00:01 abc  \rplain\n\r");
    transaction("?B_U &");
    EXPECT_EQ(ev.log, (std::vector<std::string>{"WS72 1 2 3", " 12:00:01 abc  ", "plain"}));
    EXPECT_EQ(ev.moduleLines, std::vector<std::string>{"WS72 1 2 3 | log size 0"});
    EXPECT_EQ(ev.fields.lastReplyLine, "12:00:01 abc");
    EXPECT_EQ(ev.fields.systemTime, ""); // only a poll takes the reply apart
}

TEST_F(ExchangeFixture, PollTakesTheReplyApart)
{
    port.chunk(" 12:30:05 22.4  23.1 < Err0 Tk 21.5 CTRL 255 Tn 300.0 >\r");
    poll();
    EXPECT_EQ(port.written, "?DAT  &");
    const auto& f = ev.fields;
    EXPECT_EQ(f.lastReplyLine, "12:30:05 22.4  23.1 < Err0 Tk 21.5 CTRL 255 Tn 300.0 >");
    EXPECT_EQ(f.systemTime, "12:30:05");
    EXPECT_EQ(f.replyValues, "22.4  23.1");
    EXPECT_EQ(f.replyFieldCount, 2);
    EXPECT_EQ(f.replyFields[0], "22.4");
    EXPECT_EQ(f.replyFields[1], "23.1");
    EXPECT_EQ(f.systemError, "0");
    EXPECT_EQ(f.compensationTemp, "21.5");
    EXPECT_EQ(f.ctrlOutput, "255");
    EXPECT_EQ(f.setPointReported, "300.0");
    EXPECT_TRUE(ev.log.empty()); // the poll reply is not logged
    EXPECT_EQ(ev.messages(), std::vector<std::string>{""});
    EXPECT_EQ(port.reads, 1);
    expectClosed();
}

// A poll reply garbled on the line, its clock whole: logged, the reply fields keep the
// last values, so no measurement line carries its noise.
TEST_F(ExchangeFixture, PollLogsAGarbledReplyAndKeepsTheLastValues)
{
    port.chunk(" 12:30:05 22.4  23.1 < Err0 Tk 21.5 CTRL 255 Tn 300.0 >\r");
    poll();
    const std::string garbled = " 12:30:06 2\xe0\xd6" "9 2f. < Err0 Tk 21.5 CTRL 255 Tn 30\xb0.0 >";
    port.chunk(garbled + "\r");
    poll();
    EXPECT_EQ(ev.fields.replyValues, "22.4  23.1");
    EXPECT_EQ(ev.fields.systemTime, "12:30:05");
    EXPECT_EQ(ev.fields.setPointReported, "300.0");
    EXPECT_EQ(ev.log, std::vector<std::string>{garbled});
    expectClosed();
}

// Without "<" a reply is no garbled one: all of it after the clock is the tagged part,
// there are no values, and one empty field.
TEST_F(ExchangeFixture, PollTakesAReplyWithoutValuesApart)
{
    port.chunk(" 12:30:05 Err0 Tk 21.5 CTRL 255 Tn 300.0 >\r");
    poll();
    const auto& f = ev.fields;
    EXPECT_EQ(f.systemTime, "12:30:05");
    EXPECT_EQ(f.replyValues, "");
    EXPECT_EQ(f.replyFieldCount, 1);
    EXPECT_EQ(f.replyFields[0], "");
    EXPECT_EQ(f.systemError, "0");
    EXPECT_EQ(f.setPointReported, "300.0");
    EXPECT_TRUE(ev.log.empty());
}

TEST_F(ExchangeFixture, PollModuleLineBeforeTheReplyInOneChunk)
{
    port.chunk("WS72 7 1.5\r 12:30:05 1 2 < Err0 >\r");
    poll();
    EXPECT_EQ(ev.moduleLines, std::vector<std::string>{"WS72 7 1.5 | log size 0"});
    EXPECT_EQ(ev.log, std::vector<std::string>{"WS72 7 1.5"});
    EXPECT_EQ(ev.fields.systemTime, "12:30:05");
    EXPECT_EQ(ev.fields.replyFieldCount, 2);
    EXPECT_EQ(port.reads, 1);
}

TEST_F(ExchangeFixture, PollEndings)
{
    struct Case {
        const char* name;
        std::vector<PortLayer::ReadResult> reads;
        std::vector<std::string> messages;
        std::vector<std::string> log;
        int readCount;
    };
    const Case cases[] = {
        {"silence", {}, {LinkTexts::noCommunication}, {}, 1},
        {"Ctrl-Z alone", {{R::Data, Z + " 12:30:05 1 <>\r"}}, {LinkTexts::noCommunication}, {}, 1},
        {"Ctrl-Z mid-line", {{R::Data, "abc" + Z + "def\r"}}, {""}, {}, 1},
        {"first line ends it", {{R::Data, "text\r"}, {R::Data, " 12:30:05 1 <>\r"}}, {""}, {"text"}, 1},
        {"split reply", {{R::Data, "par"}, {R::Data, "tial\r"}}, {"", ""}, {"partial"}, 2},
        {"NULs only, then silence", {{R::Data, std::string(3, '\0')}},
         {LinkTexts::noCommunication, LinkTexts::noCommunication}, {}, 2},
        {"unit gone mid-reply", {{R::Data, "part"}, {R::EndOfFile, ""}}, {""}, {}, 2},
        {"read fails at once", {{R::Failed, ""}}, {LinkTexts::noCommunication}, {}, 1},
        {"unit gone at once", {{R::EndOfFile, ""}}, {LinkTexts::noCommunication}, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePort p;
        SerialLink l(p);
        RecordingEvents e;
        ControllerExchange x(l, e);
        e.fields.systemTime = "before";
        for (const auto& r : c.reads)
            p.chunks.push_back(r);
        l.mode = 7;
        l.commandText = LinkTexts::pollCommand;
        x.PollController();
        EXPECT_EQ(e.messages(), c.messages);
        EXPECT_EQ(e.log, c.log);
        EXPECT_EQ(p.reads, c.readCount);
        EXPECT_EQ(e.fields.systemTime, "before");
        EXPECT_EQ(e.fields.lastReplyLine, "");
        EXPECT_EQ(e.events.back(), "end");
        EXPECT_EQ(e.lastLinkState(), LinkTexts::disconnected);
    }
}

TEST_F(ExchangeFixture, PortThatCannotBeOpened)
{
    port.openSucceeds = false;
    link.setPortName("/dev/does-not-exist");
    poll();
    EXPECT_EQ(link.writeStatus, SerialLink::writeInvalidHandle);
    EXPECT_EQ(port.reads, 0);
    // The panel keeps saying so after the close, and the poll tells it on the message
    // panel too: a port that would not open must not look like an idle one.
    const std::vector<std::string> expected = {
        "port:/dev/does-not-exist", "link:" + LinkTexts::openError, "start", "msg:" + LinkTexts::openError,
        "port:/dev/does-not-exist", "link:" + LinkTexts::openError, "link:" + LinkTexts::openError,
        "port:/dev/does-not-exist", "link:" + LinkTexts::openError, "end"};
    EXPECT_EQ(ev.events, expected);

    // A command without "?" does not look at the write's result, and only a poll speaks
    // on the message panel; the link panel still shows the port's state.
    ev.events.clear();
    transaction("SAVEP &");
    EXPECT_EQ(std::count(ev.events.begin(), ev.events.end(), "link:" + LinkTexts::openError), 3);
    EXPECT_TRUE(ev.messages().empty());
    EXPECT_EQ(link.commandText, "SAVEP &");

    // Until an exchange opens the port again.
    port.openSucceeds = true;
    ev.events.clear();
    transaction("SAVEP &");
    EXPECT_EQ(std::count(ev.events.begin(), ev.events.end(), "link:" + LinkTexts::openError), 0);
    EXPECT_EQ(ev.lastLinkState(), LinkTexts::disconnected);
}

TEST_F(ExchangeFixture, QueryIsWholeOnTheLineBeforeTheReadingAndTheClose)
{
    port.chunk(" 12:30:05 1 < >\r");
    poll();
    std::vector<std::string> expected = {"open"};
    for (char c : LinkTexts::pollCommand)
        expected.insert(expected.end(), {std::string("w:") + c, "drain", "pause"});
    expected.insert(expected.end(), {"read", "drain", "close"});
    EXPECT_EQ(port.calls, expected);
}

TEST_F(ExchangeFixture, QueryThatDoesNotLeaveThePortIsNotAnsweredFor)
{
    // The port stops sending on the second byte: the write ends there, nothing is read,
    // and the operator sees the link's error as for a port that would not open.
    port.drainOutcomes = {PortLayer::WriteOutcome::Written, PortLayer::WriteOutcome::NotTransferred};
    port.chunk("never read\n\r");
    transaction("?CTRL &");
    EXPECT_EQ(port.written, "?C");
    EXPECT_EQ(port.reads, 0);
    EXPECT_EQ(link.writeStatus, SerialLink::writeNotTransferred);
    EXPECT_EQ(std::count(ev.events.begin(), ev.events.end(), "link:" + LinkTexts::openError), 1);
    EXPECT_TRUE(ev.log.empty());
    EXPECT_EQ(port.calls.back(), "close");
    expectClosed();
}

TEST_F(ExchangeFixture, ReadThatThrowsShowsTheMessageAndEnds)
{
    port.throwOnRead = true;
    transaction("?CTRL &");
    EXPECT_EQ(ev.messages(), std::vector<std::string>{LinkTexts::readError});
    EXPECT_EQ(port.reads, 1);
    expectClosed();
}

// An error from the handling of a reply line leaves the exchange: the port is closed,
// the operator told, the end told, and the error goes on to the caller (the worker).
struct ThrowingEvents : RecordingEvents {
    void replyLine(const std::string& line, ReplyLineUse use) override
    {
        RecordingEvents::replyLine(line, use);
        throw std::runtime_error("handler fault");
    }
};

TEST(ExchangeEnd, AnErrorLeavingTheExchangeClosesThePortAndTellsIt)
{
    FakePort port;
    SerialLink link{port};
    ThrowingEvents ev;
    ControllerExchange exchange{link, ev};
    link.setPortName("com3");
    link.mode = 5;
    link.commandText = "?CTRL &";
    port.chunk("CTRL 2\r");
    EXPECT_THROW(exchange.RunTransaction(), std::runtime_error);
    const std::vector<std::string> tail(ev.events.end() - 5, ev.events.end());
    const std::vector<std::string> expected = {"line:" + std::to_string(static_cast<int>(ReplyLineUse::Log)) + ":CTRL 2",
                                               "msg:" + LinkTexts::readError, "port:com3",
                                               "link:" + LinkTexts::disconnected, "end"};
    EXPECT_EQ(tail, expected);
    EXPECT_FALSE(link.portOpen);
    EXPECT_FALSE(port.isOpen());
}

TEST_F(ExchangeFixture, ADeviceThatNeverFallsSilentIsCutOffWithAMessage)
{
    // A GPS receiver on the chosen port: a line every half second, never a pause.
    for (int i = 0; i < 200; ++i)
        port.chunk("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r");
    exchange.clock = [this] { return port.reads * 0.5; };
    transaction("?B_U &");
    EXPECT_EQ(ev.messages(), std::vector<std::string>{LinkTexts::endlessReply});
    EXPECT_LE(port.reads, 62);
    EXPECT_GE(ev.log.size(), 55u) << "what came before the cut is kept";
    expectClosed();

    // The next exchange starts its own count.
    ev.events.clear();
    ev.log.clear();
    port.chunks.clear();
    port.chunk("ok\n\r");
    transaction("?CTRL &");
    EXPECT_TRUE(ev.messages().empty());
    EXPECT_EQ(ev.log, std::vector<std::string>{"ok"});
}

TEST_F(ExchangeFixture, CommandTooLongIsRefusedWithAMessage)
{
    transaction("?" + std::string(4999, 'a'));
    EXPECT_TRUE(port.opened.empty());
    EXPECT_TRUE(port.written.empty());
    EXPECT_EQ(ev.events, (std::vector<std::string>{"msg:" + LinkTexts::commandTooLong, "end"}));

    ev.events.clear();
    port.chunk("ok\n\r");
    transaction("?" + std::string(4998, 'a'));
    EXPECT_EQ(port.written.size(), 4999u);
    EXPECT_EQ(ev.log, std::vector<std::string>{"ok"});
}

TEST_F(ExchangeFixture, LastReplyLineIsEmptiedAtEveryExchange)
{
    port.chunk(" 12:30:05 1 <>\r");
    poll();
    EXPECT_EQ(ev.fields.lastReplyLine, "12:30:05 1 <>");
    transaction("SAVEP &");
    EXPECT_EQ(ev.fields.lastReplyLine, "");
}

// Random replies cut into random chunks: every complete line comes out once, whole and
// in order, whatever the chunk boundaries; only NUL bytes are lost; nothing hangs.
TEST(ExchangeChunking, LinesSurviveAnyChunkingOfRandomBytes)
{
    std::mt19937 rng(20261215);
    const char alphabet[] = {'a', 'b', ' ', ':', '\r', '\n', '\0', '\x1a', '\xb9', 'W'};
    for (int round = 0; round < 300; ++round) {
        std::string reply, withoutNul;
        const int length = std::uniform_int_distribution<int>(0, 300)(rng);
        for (int i = 0; i < length; ++i) {
            char c = alphabet[std::uniform_int_distribution<int>(0, sizeof alphabet - 1)(rng)];
            if (c == '\r' && !withoutNul.empty() && withoutNul.back() == '\n')
                c = 'x'; // no LF CR (NULs do not count): the reply runs to its end
            reply.push_back(c);
            if (c != '\0')
                withoutNul.push_back(c);
        }
        FakePort port;
        for (size_t at = 0; at < reply.size();) {
            const size_t n = std::uniform_int_distribution<size_t>(1, 40)(rng);
            port.chunk(reply.substr(at, n));
            at += n;
        }
        SerialLink link(port);
        RecordingEvents events;
        ControllerExchange exchange(link, events);
        link.setPortName("com1");
        link.mode = 5;
        link.commandText = "?B_U &";
        exchange.RunTransaction();

        std::string expected = withoutNul;
        expected.resize(expected.rfind('\r') == std::string::npos ? 0 : expected.rfind('\r') + 1);
        std::string got;
        for (const auto& line : events.log)
            got += line + "\r";
        ASSERT_EQ(got, expected) << "round " << round;
        ASSERT_LE(port.reads, static_cast<int>(reply.size()) + 1);
    }
}
