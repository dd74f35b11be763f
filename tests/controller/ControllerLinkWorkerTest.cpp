// ControllerLink over a scripted port on its worker thread: what the link's end does to
// the command being written and to the requests waiting behind it.
#include "../link/FakePort.h"
#include "support/QtTestApp.h"
#include "controller/ControllerLink.h"

#include <QTest>
#include <gtest/gtest.h>
#include <memory>

[[maybe_unused]] static auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<QCoreApplication>);

namespace {

// The worker owns its port layer; this one hands every call to a FakePort the test
// keeps, so that what happened can be read once the worker has ended.
class PortOf : public PortLayer {
public:
    explicit PortOf(FakePort& port)
        : port_(port)
    {
    }
    unsigned open(const std::string& device, unsigned baudRate) override { return port_.open(device, baudRate); }
    bool isOpen() const override { return port_.isOpen(); }
    ReadResult read(std::size_t maxBytes, int totalMs, int gapMs) override
    {
        return port_.read(maxBytes, totalMs, gapMs);
    }
    WriteOutcome writeByte(char byte, int timeoutMs) override { return port_.writeByte(byte, timeoutMs); }
    WriteOutcome drain(int timeoutMs) override { return port_.drain(timeoutMs); }
    void pause(int ms) override { port_.pause(ms); }
    void close() override { port_.close(); }
    void cancelReads() override { port_.cancelReads(); }

private:
    FakePort& port_;
};

} // namespace

TEST(ControllerLinkEnd, CommandBeingWrittenIsFinishedAndTheQueuedRequestsDropped)
{
    FakePort port;
    port.lineTime = std::chrono::milliseconds(2); // about a 4800 baud line
    ReplyFields fields;
    auto link = std::make_unique<ControllerLink>(fields, std::make_unique<PortOf>(port));
    link->setPortName("com3");

    std::string command;
    for (int i = 0; i < 15; ++i)
        command += "S_P 10 S_I 0.01 S_D 0 ";
    command += "&"; // 331 bytes: some 700 ms on the line
    bool started = false, ended = false, laterStarted = false;
    link->runTransaction(command, [&] { started = true; }, [&] { ended = true; });
    link->pollController();
    link->runTransaction("SAVEP &", [&] { laterStarted = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return started; }, 5000));
    QTest::qWait(50); // the worker is writing now

    link.reset(); // the window's end

    // The unit got the whole command, every byte on the line before the close; nothing
    // queued behind it was opened, let alone sent.
    EXPECT_EQ(port.written, command);
    EXPECT_EQ(port.opened.size(), 1u);
    EXPECT_EQ(port.count("drain"), static_cast<int>(command.size()) + 1);
    ASSERT_GE(port.calls.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(port.calls.end() - 3, port.calls.end()),
              (std::vector<std::string>{"pause", "drain", "close"}));
    QCoreApplication::processEvents();
    EXPECT_FALSE(ended);
    EXPECT_FALSE(laterStarted);
}

TEST(ControllerLinkEnd, QueryBeingWrittenIsFinishedAndItsReadingEndsAtOnce)
{
    FakePort port;
    port.lineTime = std::chrono::milliseconds(2);
    port.chunk("never read\r");
    ReplyFields fields;
    auto link = std::make_unique<ControllerLink>(fields, std::make_unique<PortOf>(port));
    link->setPortName("com3");
    const std::string query = "?" + std::string(200, 'k') + " &";
    bool started = false;
    link->runTransaction(query, [&] { started = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return started; }, 5000));
    QTest::qWait(50);

    link.reset();

    EXPECT_EQ(port.written, query);
    EXPECT_EQ(std::vector<std::string>(port.calls.end() - 3, port.calls.end()),
              (std::vector<std::string>{"read", "drain", "close"}));
    EXPECT_EQ(port.chunks.size(), 1u); // the read gave up without taking the reply
}
