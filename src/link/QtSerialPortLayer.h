#pragma once
// The port layer of the station: QSerialPort used in blocking mode on the exchange
// worker thread; open, read, write and close are called on that one thread, and the
// object is destroyed there too. cancel() may be called from any thread; it makes a running read or
// write give up within a few tens of milliseconds (used when the station shuts down).
#include "link/PortLayer.h"

#include <QSerialPort>
#include <QString>
#include <atomic>
#include <memory>

class QtSerialPortLayer : public PortLayer {
public:
    QtSerialPortLayer();
    ~QtSerialPortLayer() override;

    unsigned open(const std::string& device, unsigned baudRate) override;
    bool isOpen() const override;
    ReadResult read(std::size_t maxBytes, int totalMs, int gapMs) override;
    WriteOutcome writeByte(char byte, int timeoutMs) override;
    void pause(int ms) override;
    void close() override;

    void cancel();

    // The platform's name for a device: "comN" (any case) is the N-th serial port
    // (/dev/ttyS{N-1} on Linux, COMN on Windows); anything else is taken as it stands.
    static QString platformPortName(const std::string& device);

private:
    bool deviceGone() const;

    // Made at the first open, so that it belongs to the thread that uses it.
    std::unique_ptr<QSerialPort> serial_;
    std::atomic<bool> cancelled_{false};
};
