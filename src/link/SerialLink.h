#pragma once
// The one serial link to the controller unit: its buffers, status bit sets and the four
// driver operations. The port is opened for each exchange and closed after it.
#include <cstdint>
#include <string>

class PortLayer;

class SerialLink {
public:
    // Buffer sizes of the link; a text must be shorter than its buffer.
    static constexpr std::size_t portTextCapacity = 80;
    static constexpr std::size_t commandTextCapacity = 5000;
    static constexpr std::size_t receiveTextCapacity = 5000;
    static constexpr std::size_t portNameCapacity = 120;

    // Exchange modes.
    static constexpr unsigned singleCommandMode = 5;
    static constexpr unsigned singleReplyMode = 7;

    // Bits of openStatus.
    static constexpr unsigned openFailed = 1;
    static constexpr unsigned portTextRefused = 2;
    static constexpr unsigned timeoutsRefused = 4;
    static constexpr unsigned lineSettingsRefused = 8;
    static constexpr unsigned eventMaskRefused = 16;
    // Bit of readStatus.
    static constexpr unsigned readEndOfFile = 1;
    // Bits of writeStatus.
    static constexpr unsigned writeBrokenPipe = 1;
    static constexpr unsigned writeNoMemory = 2;
    static constexpr unsigned writeInvalidBuffer = 4;
    static constexpr unsigned writeInvalidHandle = 8;
    static constexpr unsigned writeNotTransferred = 16;
    static constexpr unsigned writeOther = 128;

    // Read timing: bytes per read, total time, gap after the first byte (ms).
    static constexpr std::size_t readRequestBytes = 4000;
    static constexpr int readTotalMs = 5000;
    static constexpr int readGapMs = 10;
    // A one-byte write gives up after this (10 ms per byte plus 10 ms).
    static constexpr int writeTimeoutMs = 20;
    // Waiting for a byte to leave the port gives up after this. A byte takes 2.1 ms at
    // 4800 baud and a USB adapter adds a few ms; a port that takes this long is stuck.
    static constexpr int drainTimeoutMs = 100;

    explicit SerialLink(PortLayer& port);

    std::uint32_t openStatus = 0;
    std::uint32_t readStatus = 0;
    std::uint32_t writeStatus = 0;
    std::uint32_t mode = singleCommandMode;
    std::string portText;
    std::string receiveText;
    std::string commandText;
    std::uint8_t transferActive = 0;
    std::uint32_t baudRate = 4800;

    // Program-wide state of the driver, kept beside the link.
    std::string portName; // the operator's port choice, e.g. "com3" or "/dev/ttyUSB0"
    bool portOpen = false;
    std::size_t readRequest = 0;

    // Opens the port from portName unless it is open already.
    void ConnectPort();
    // Opens and configures the device named by portText; result in openStatus.
    void OpenPort();
    // Sends commandText byte by byte, each one on the line (drained) and followed by a
    // 1 ms pause before the next; result in writeStatus; empties commandText after a
    // clean send. A byte that does not leave the port ends the write with its bits set.
    // A commandText that does not fit its buffer is not sent at all.
    void WriteCommand();
    // One timed read into receiveText; ends the reply by the mode's rule.
    void ReadChunk();
    // Drains and closes the port and ends the reply: the close of every exchange.
    void ClosePort();

    // Sets portName as ComboBox1Change does; a name longer than the buffer is cut.
    void setPortName(const std::string& name);

    // The device a portText names: the text before the first ":", trimmed
    // ("com1:4800,n,8,2,p" -> "com1", "com12" -> "com12", "/dev/ttyUSB0" as it is),
    // or the whole text when it names an existing file.
    static std::string DeviceName(const std::string& portText);

private:
    PortLayer& port_;
};
