/*
 * Drives SerialLink against FakePort, which stands where the serial port would be and records each
 * call made on it. A fixture test sets the link's public fields, calls ConnectPort, WriteCommand,
 * ReadChunk or ClosePort, and then compares the link's status fields with what the fake recorded.
 * The outcomes a test wants (openSucceeds, writeOutcomes, drainOutcomes, chunks) must be put in
 * the fake before the call that uses them. The two device tests need no port, as DeviceName works
 * on the text alone and on what exists in the file system.
 */
#include "FakePort.h"
#include "link/SerialLink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using R = PortLayer::ReadOutcome;
using W = PortLayer::WriteOutcome;

TEST(SerialLinkDevice, TextBeforeTheFirstColonNamesTheDevice)
{
    // Everything from the first colon on is line settings and is cut, so "com1:4800,n,8,2,p" gives
    // "com1". Spaces round the name go too, and an empty text stays empty instead of becoming some
    // default device.
    const std::pair<const char*, const char*> cases[] = {
        {"com3", "com3"},
        {"com1:4800,n,8,2,p", "com1"},
        {"com12", "com12"},
        {"com12:9600,e,7,1", "com12"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {" com3 ", "com3"},
        {"", ""},
    };
    for (auto [portText, device] : cases)
        EXPECT_EQ(SerialLink::DeviceName(portText), device) << portText;
}

TEST(SerialLinkDevice, AnExistingPathWithColonsIsTakenWhole)
{
    const auto dir = std::filesystem::temp_directory_path() / "kelvario-by-path";
    std::filesystem::create_directories(dir);
    const auto device = dir / "pci-0000:00:14.0-usb-0:2:1.0-port0";
    // The file has to exist before DeviceName is asked, since only an existing path keeps its
    // colons. The temporary stream closes at the end of this statement.
    std::ofstream(device).put('x');
    EXPECT_EQ(SerialLink::DeviceName(device.string()), device.string());
    // Same directory, but no such file: the text is cut at its first colon again and only "gone"
    // is left of the last part.
    EXPECT_EQ(SerialLink::DeviceName((dir / "gone:4800,n,8,1").string()), (dir / "gone").string());
    std::filesystem::remove_all(dir);
}

// The port is declared before the link because the link is built on it: members are constructed in
// this order and destroyed in reverse, so the port outlives the link.
struct LinkFixture : ::testing::Test {
    FakePort port;
    SerialLink link{port};
};

TEST_F(LinkFixture, ConnectPortOpensAt4800OnceAndReportsFailures)
{
    link.setPortName("com12:4800,n,8,2,p");
    link.ConnectPort();
    EXPECT_TRUE(link.portOpen);
    EXPECT_EQ(link.openStatus, 0u);
    EXPECT_EQ(link.readRequest, 4000u);
    // An ASSERT, since the next line reads baudRates[0], which needs an open to have happened.
    ASSERT_EQ(port.opened, std::vector<std::string>{"com12"});
    EXPECT_EQ(port.baudRates[0], 4800u);
    link.ConnectPort(); // already open: nothing happens
    EXPECT_EQ(port.opened.size(), 1u);

    link.ClosePort();
    EXPECT_FALSE(link.portOpen);
    // The link had to be closed first: on an open link ConnectPort returns without trying, and the
    // refused open would never be seen.
    port.openSucceeds = false;
    link.ConnectPort();
    EXPECT_EQ(link.openStatus, SerialLink::openFailed);
    EXPECT_FALSE(link.portOpen);

    port.openSucceeds = true;
    // Here the port itself opens but reports that it did not take the line settings. The link must
    // pass those bits on and still count as closed.
    port.openBits = SerialLink::lineSettingsRefused;
    link.ConnectPort();
    EXPECT_EQ(link.openStatus, SerialLink::lineSettingsRefused);
    EXPECT_FALSE(link.portOpen);
}

TEST_F(LinkFixture, PortTextTooLongForItsBufferIsRefusedWithoutOpening)
{
    // Two limits apply. 80 characters fit portName but are too many for the open, which fails
    // before the port is touched; 200 characters are already cut to 119 by setPortName.
    link.setPortName(std::string(80, 'x'));
    link.ConnectPort();
    EXPECT_EQ(link.openStatus, SerialLink::openFailed | SerialLink::portTextRefused);
    EXPECT_FALSE(link.portOpen);
    EXPECT_TRUE(port.opened.empty());
    link.setPortName(std::string(200, 'y'));
    EXPECT_EQ(link.portName.size(), 119u);
}

TEST_F(LinkFixture, WriteCommandSendsByteWiseAndKeepsTheTextUnlessTheLastByteWent)
{
    link.ConnectPort();
    link.commandText = "?DAT  &";
    link.WriteCommand();
    EXPECT_EQ(port.written, "?DAT  &");
    EXPECT_EQ(link.writeStatus, 0u);
    EXPECT_TRUE(link.commandText.empty());

    // An empty command writes nothing and leaves writeStatus as it was.
    link.writeStatus = 128;
    // The 128 set above is a marker no successful write would leave, so finding it again shows
    // that the status was not even reset.
    link.WriteCommand();
    EXPECT_EQ(port.written, "?DAT  &");
    EXPECT_EQ(link.writeStatus, 128u);

    // Only the last byte's outcome counts.
    port.written.clear();
    // The outcomes are used up one per byte: 'a' fails, 'b' is written. The failure does not stop
    // the loop, and the status of 'b' replaces it.
    port.writeOutcomes = {W::Gone, W::Written};
    link.commandText = "ab";
    link.WriteCommand();
    EXPECT_EQ(link.writeStatus, 0u);
    EXPECT_TRUE(link.commandText.empty());

    const std::pair<W, unsigned> lastByte[] = {
        {W::Gone, 1}, {W::NoMemory, 2}, {W::NotOpen, 8}, {W::NotTransferred, 16}, {W::Other, 128}};
    for (auto [outcome, bits] : lastByte) {
        port.writeOutcomes = {W::Written, outcome};
        // Set anew for each case, and it must still be there after the write, so that a failed
        // command can be sent again.
        link.commandText = "ab";
        link.WriteCommand();
        EXPECT_EQ(link.writeStatus, bits);
        EXPECT_EQ(link.commandText, "ab");
    }
}

// The unit needs each byte on the line, then a pause, before the next; and the close
// puts the device's old line settings back, so nothing may still be queued then.
TEST_F(LinkFixture, EveryByteLeavesThePortBeforeTheNextAndBeforeTheClose)
{
    link.ConnectPort();
    link.commandText = "SAVEP &";
    link.WriteCommand();
    link.ClosePort();
    // One "open", a write, drain and pause for each of the seven bytes, then the close's own drain
    // and "close": 24 calls in all.
    std::vector<std::string> expected = {"open"};
    for (char c : std::string("SAVEP &"))
        expected.insert(expected.end(), {std::string("w:") + c, "drain", "pause"});
    expected.insert(expected.end(), {"drain", "close"});
    EXPECT_EQ(port.calls, expected);
    EXPECT_EQ(link.writeStatus, 0u);
    EXPECT_TRUE(link.commandText.empty());
}

TEST_F(LinkFixture, ByteThatDoesNotLeaveEndsTheWriteWithItsBits)
{
    const std::pair<W, unsigned> drains[] = {
        {W::NotTransferred, SerialLink::writeNotTransferred},
        {W::Gone, SerialLink::writeBrokenPipe},
        {W::NotOpen, SerialLink::writeInvalidHandle},
        {W::Other, SerialLink::writeOther},
    };
    for (auto [outcome, bits] : drains) {
        // A fresh port and link for each case, so that calls begins with this case's "open" and no
        // outcome is left over from the one before.
        FakePort p;
        SerialLink l(p);
        l.ConnectPort();
        // The drain of 'a' succeeds and that of 'b' does not, so there is no pause after 'b', and
        // 'c' and 'd' are never written.
        p.drainOutcomes = {W::Written, outcome};
        l.commandText = "abcd";
        l.WriteCommand();
        // Nothing is written behind a byte that is still queued.
        EXPECT_EQ(p.calls, (std::vector<std::string>{"open", "w:a", "drain", "pause", "w:b", "drain"}));
        EXPECT_EQ(l.writeStatus, bits);
        EXPECT_EQ(l.commandText, "abcd");
        l.ClosePort();
        EXPECT_EQ(p.calls.back(), "close");
    }

    // On the last byte too: the command is kept, its write reported.
    link.ConnectPort();
    port.drainOutcomes = {W::Written, W::NotTransferred};
    link.commandText = "ab";
    link.WriteCommand();
    // Both bytes were handed to the port, yet the command counts as unsent because the last one
    // did not leave it.
    EXPECT_EQ(port.written, "ab");
    EXPECT_EQ(link.writeStatus, SerialLink::writeNotTransferred);
    EXPECT_EQ(link.commandText, "ab");
}

TEST_F(LinkFixture, FailedOpenThenWriteGivesInvalidHandleAndKeepsTheCommand)
{
    port.openSucceeds = false;
    link.setPortName("com9");
    link.ConnectPort();
    link.commandText = "S_X 20.0 &";
    link.WriteCommand();
    EXPECT_EQ(link.writeStatus, SerialLink::writeInvalidHandle);
    EXPECT_EQ(link.commandText, "S_X 20.0 &");
    EXPECT_TRUE(port.written.empty());
    // Nothing to wait for on a port that is not open.
    link.ClosePort();
    // The refused open is recorded as a call too. No "drain" stands before "close", unlike the
    // close of an open port.
    EXPECT_EQ(port.calls, (std::vector<std::string>{"open", "close"}));
}

TEST_F(LinkFixture, CommandTooLongForItsBufferIsNotSentAtAll)
{
    link.ConnectPort();
    // 4999 characters is the longest command that goes out. One more and nothing is sent, not even
    // a shortened command, and the text stays whole.
    link.commandText = std::string(5000, 'a');
    link.WriteCommand();
    EXPECT_TRUE(port.written.empty());
    EXPECT_NE(link.writeStatus, 0u);
    EXPECT_EQ(link.commandText.size(), 5000u);
    link.commandText = std::string(4999, 'a');
    link.WriteCommand();
    EXPECT_EQ(port.written.size(), 4999u);
}

TEST_F(LinkFixture, ReadChunkEndsTheReplyByTheModeRules)
{
    struct Case {
        unsigned mode;
        PortLayer::ReadResult read;
        std::string receiveText;
        int transferActive;
        unsigned readStatus;
    };
    // The byte 0x1a ends a reply in mode 7, which drops it and what follows: "abc", 0x1a, "def"
    // gives "abc". Mode 5 passes it through as data.
    const std::string z(1, '\x1a');
    // An empty chunk is the silence that ends a reply in both modes. Two NUL bytes also leave no
    // text, but something did arrive, so the transfer stays active.
    const Case cases[] = {
        {7, {R::Data, "abc" + z + "def"}, "abc", 0, 0},
        {7, {R::Data, z + "abc"}, "", 0, 0},
        {5, {R::Data, "abc" + z + "def"}, "abc" + z + "def", 1, 0},
        {5, {R::Data, ""}, "", 0, 0},
        {7, {R::Data, ""}, "", 0, 0},
        {7, {R::Data, "line\r"}, "line\r", 1, 0},
        // NUL bytes are dropped, the rest of the chunk stays.
        {5, {R::Data, std::string("ab\0c\r\0d", 7)}, "abc\rd", 1, 0},
        {7, {R::Data, std::string("\0\0", 2)}, "", 1, 0},
        // A failed read ends the reply as silence does; end of file is flagged.
        {5, {R::Failed, ""}, "", 0, 0},
        {7, {R::EndOfFile, ""}, "", 0, SerialLink::readEndOfFile},
    };
    link.ConnectPort();
    for (const auto& c : cases) {
        port.chunks = {c.read};
        link.mode = c.mode;
        link.transferActive = 1;
        // A stale value that ReadChunk must overwrite even when all goes well. receiveText is not
        // cleared between cases either, so each call has to replace the text and not append to it.
        link.readStatus = 99;
        link.ReadChunk();
        EXPECT_EQ(link.receiveText, c.receiveText) << c.mode << " " << c.read.bytes;
        EXPECT_EQ(link.transferActive, c.transferActive) << c.mode << " " << c.read.bytes;
        EXPECT_EQ(link.readStatus, c.readStatus) << c.mode << " " << c.read.bytes;
    }
}
