// The real port layer against a pseudo-terminal whose other side the test plays.
#include "PtyPeer.h"
#include "support/QtTestApp.h"
#include "link/QtSerialPortLayer.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>


[[maybe_unused]] static auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<QCoreApplication>);
using ptypeer::PtyPeer;
using R = PortLayer::ReadOutcome;
using W = PortLayer::WriteOutcome;

TEST(QtSerialPortLayer, PlatformNamesOfComPorts)
{
#ifdef Q_OS_WIN
    EXPECT_EQ(QtSerialPortLayer::platformPortName("com3"), "COM3");
#else
    EXPECT_EQ(QtSerialPortLayer::platformPortName("com1"), "/dev/ttyS0");
    EXPECT_EQ(QtSerialPortLayer::platformPortName("COM12"), "/dev/ttyS11");
#endif
    EXPECT_EQ(QtSerialPortLayer::platformPortName("/dev/ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(QtSerialPortLayer::platformPortName("com"), "com");
    EXPECT_EQ(QtSerialPortLayer::platformPortName("com0"), "com0");
    EXPECT_EQ(QtSerialPortLayer::platformPortName("comx"), "comx");
}

TEST(QtSerialPortLayer, OpensAPseudoTerminalExclusivelyAndTalksBothWays)
{
    PtyPeer peer;
    QtSerialPortLayer port;
    // DTR and RTS cannot be set on a pseudo-terminal; that must not fail the open.
    ASSERT_EQ(port.open(peer.devicePath(), 4800), 0u);
    EXPECT_TRUE(port.isOpen());

    QtSerialPortLayer second;
    EXPECT_EQ(second.open(peer.devicePath(), 4800), 1u);
    EXPECT_FALSE(second.isOpen());
    EXPECT_EQ(second.writeByte('x', 20), W::NotOpen);

    for (char c : std::string("?DAT  &"))
        ASSERT_EQ(port.writeByte(c, 20), W::Written);
    EXPECT_EQ(peer.readUntil('&', 1000), "?DAT  &");

    // Two bursts 100 ms apart are two chunks: the gap ends a read.
    peer.run([](PtyPeer& p) {
        p.write(std::string("one\r\0", 5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        p.write("two\r");
    });
    auto first = port.read(4000, 5000, 10);
    EXPECT_EQ(first.outcome, R::Data);
    EXPECT_EQ(first.bytes, std::string("one\r\0", 5)); // the layer keeps every byte
    auto second2 = port.read(4000, 5000, 10);
    EXPECT_EQ(second2.bytes, "two\r");
    peer.join();

    // At most the bytes asked for.
    peer.write(std::string(50, 'a'));
    EXPECT_EQ(port.read(20, 5000, 10).bytes, std::string(20, 'a'));
    EXPECT_EQ(port.read(4000, 5000, 10).bytes, std::string(30, 'a'));

    port.close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.read(4000, 5000, 10).outcome, R::Failed);
    EXPECT_EQ(second.open(peer.devicePath(), 4800), 0u); // free again after the close
}

TEST(QtSerialPortLayer, PortThatDoesNotExist)
{
    QtSerialPortLayer port;
    EXPECT_EQ(port.open("/dev/kelvario-no-such-port", 4800), 1u);
    EXPECT_EQ(port.open("", 4800), 1u);
    EXPECT_EQ(port.writeByte('?', 20), W::NotOpen);
    EXPECT_EQ(port.read(4000, 5000, 10).outcome, R::Failed);
}

TEST(QtSerialPortLayer, OtherSideClosedMidReplyKeepsTheBytesThenEnds)
{
    PtyPeer peer;
    QtSerialPortLayer port;
    ASSERT_EQ(port.open(peer.devicePath(), 4800), 0u);
    peer.run([](PtyPeer& p) {
        p.write("partial repl");
        // Long enough for the bytes to be read: a hangup drops unread input.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        p.closeMaster();
    });
    QElapsedTimer clock;
    clock.start();
    std::string got;
    PortLayer::ReadResult r;
    for (int i = 0; i < 10; ++i) {
        r = port.read(4000, 5000, 10);
        got += r.bytes;
        if (r.outcome != R::Data)
            break;
    }
    peer.join();
    EXPECT_EQ(got, "partial repl");
    EXPECT_EQ(r.outcome, R::EndOfFile);
    EXPECT_LT(clock.elapsed(), 4000); // ended by the close, not by the silence rule
    EXPECT_NE(port.writeByte('x', 20), W::Written);
}

TEST(QtSerialPortLayer, SilenceEndsAReadAfterItsTotalTime)
{
    PtyPeer peer;
    QtSerialPortLayer port;
    ASSERT_EQ(port.open(peer.devicePath(), 4800), 0u);
    QElapsedTimer clock;
    clock.start();
    auto r = port.read(4000, 5000, 10);
    const auto took = clock.elapsed();
    EXPECT_EQ(r.outcome, R::Data);
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_GE(took, 4990);
}

TEST(QtSerialPortLayer, EachByteIsDrainedAndTheDrainNeedsAnOpenPort)
{
    PtyPeer peer;
    QtSerialPortLayer port;
    EXPECT_EQ(port.drain(100), W::NotOpen);
    ASSERT_EQ(port.open(peer.devicePath(), 4800), 0u);
    QElapsedTimer clock;
    clock.start();
    for (char c : std::string("SAVEP &")) {
        ASSERT_EQ(port.writeByte(c, 20), W::Written);
        ASSERT_EQ(port.drain(100), W::Written); // a pseudo-terminal drains at once
        port.pause(1);
    }
    EXPECT_GE(clock.elapsed(), 7); // a whole pause after every byte
    EXPECT_EQ(peer.readUntil('&', 1000), "SAVEP &");
    port.close();
    EXPECT_EQ(port.drain(100), W::NotOpen);
}

TEST(QtSerialPortLayer, CancelEndsAWaitingReadButNotTheWriting)
{
    PtyPeer peer;
    QtSerialPortLayer port;
    ASSERT_EQ(port.open(peer.devicePath(), 4800), 0u);
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        port.cancelReads();
    });
    QElapsedTimer clock;
    clock.start();
    auto r = port.read(4000, 5000, 10);
    canceller.join();
    EXPECT_EQ(r.outcome, R::Failed);
    EXPECT_LT(clock.elapsed(), 2000);

    // A command being written when the station stops still goes out whole.
    for (char c : std::string("S_X 20.0 &")) {
        ASSERT_EQ(port.writeByte(c, 20), W::Written);
        ASSERT_EQ(port.drain(100), W::Written);
    }
    EXPECT_EQ(peer.readUntil('&', 1000), "S_X 20.0 &");
    EXPECT_EQ(port.read(4000, 5000, 10).outcome, R::Failed);
}
