#pragma once
// The port layer of the station: QSerialPort used in blocking mode on the exchange
// worker thread; open, read, write, drain and close are called on that one thread, and
// the object is destroyed there too. cancelReads() may be called from any thread.
#include "link/PortLayer.h"

#include <QSerialPort>
#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

class BoundedCall;

class QtSerialPortLayer : public PortLayer {
public:
    QtSerialPortLayer();
    ~QtSerialPortLayer() override;

    unsigned open(const std::string& device, unsigned baudRate) override;
    bool isOpen() const override;
    ReadResult read(std::size_t maxBytes, int totalMs, int gapMs) override;
    WriteOutcome writeByte(char byte, int timeoutMs) override;
    WriteOutcome drain(int timeoutMs) override;
    void pause(int ms) override;
    void close() override;
    void cancelReads() override;

    // The platform's name for a device: "comN" (any case) is the N-th serial port
    // (/dev/ttyS{N-1} on Linux, COMN on Windows); anything else is taken as it stands.
    static QString platformPortName(const std::string& device);

protected:
    // The last byte written has left the port at this moment; the pause after it counts
    // from here. drain() sets it; a layer that models the line itself may too.
    void byteLeftAt(std::chrono::steady_clock::time_point at);

private:
    bool deviceGone() const;

    // Made at the first open, so that it belongs to the thread that uses it.
    std::unique_ptr<QSerialPort> serial_;
    // The platform's drain call has no time limit of its own.
    std::unique_ptr<BoundedCall> drainCall_;
    // A drain of this open port did not finish: its output is stuck, and what is
    // queued is dropped at the close rather than sent later at other line settings.
    bool outputStuck_ = false;
    std::optional<std::chrono::steady_clock::time_point> leftAt_;
    std::atomic<bool> readsCancelled_{false};
};
