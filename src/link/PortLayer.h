#pragma once
// The platform side of the serial link: what SerialLink needs from a port and no more,
// so that the exchange logic runs over QSerialPort in the station and over a scripted
// fake in tests.
#include <cstddef>
#include <string>

class PortLayer {
public:
    enum class ReadOutcome {
        Data,      // the read ended normally; bytes may be empty (silence)
        EndOfFile, // the device is gone (adapter pulled, other side closed)
        Failed,    // any other failure of the read
    };
    struct ReadResult {
        ReadOutcome outcome = ReadOutcome::Data;
        std::string bytes;
    };
    enum class WriteOutcome {
        Written,        // exactly one byte went out
        NotOpen,        // no open port (failed open)
        Gone,           // the device went away (broken pipe)
        NoMemory,       // the system ran out of resources
        NotTransferred, // no error, but the byte did not leave in time
        Other,          // any other failure
    };

    virtual ~PortLayer() = default;

    // Opens the device exclusively and sets baudRate, 8 data bits, no parity, one stop
    // bit, no flow control, DTR and RTS off where the device has them. Returns the
    // SerialLink openStatus bits: 1 the device could not be opened, 8 the line settings
    // were refused; 0 on success. An open port is closed first.
    virtual unsigned open(const std::string& device, unsigned baudRate) = 0;
    virtual bool isOpen() const = 0;

    // One timed read: returns after maxBytes, after totalMs, or once gapMs pass without
    // a new byte after the first one has come; with what has arrived, possibly nothing.
    virtual ReadResult read(std::size_t maxBytes, int totalMs, int gapMs) = 0;

    // Hands one byte to the system for sending, giving up after timeoutMs. The byte may
    // still be queued when this returns: drain() waits until it is on the line.
    virtual WriteOutcome writeByte(char byte, int timeoutMs) = 0;

    // Waits until every byte written has physically left the port (POSIX tcdrain,
    // Windows FlushFileBuffers). Written: all of it has left. A device that does not
    // drain within timeoutMs gives NotTransferred; the wait never goes on longer.
    virtual WriteOutcome drain(int timeoutMs) = 0;

    // The pause the unit needs between two bytes of a command: the next byte goes out
    // no sooner than ms after the last one has left the port.
    virtual void pause(int ms) = 0;

    // Closes the port; the caller drains first, since closing may give the device back
    // its earlier line settings while bytes are still queued.
    virtual void close() = 0;

    // From any thread: a running read gives up within moments and later reads fail at
    // once. Writes are not affected: a command being written is finished (the station
    // shutting down must not leave half a command in the unit).
    virtual void cancelReads() = 0;
};
