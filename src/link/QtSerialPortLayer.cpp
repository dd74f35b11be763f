#include "link/QtSerialPortLayer.h"

#include "link/BoundedCall.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cctype>
#include <thread>
#include <utility>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <cerrno>
#include <termios.h>
#endif

namespace {
// The platform's handle of an open port (a descriptor, a HANDLE).
using PortHandle = decltype(std::declval<const QSerialPort&>().handle());

// Longest single wait, so that cancelReads() is seen soon.
constexpr int waitSliceMs = 25;

// Waits until the output queued on the port has left it; 0 or the system's error code.
int platformDrain(PortHandle handle)
{
#ifdef Q_OS_WIN
    return FlushFileBuffers(handle) ? 0 : static_cast<int>(GetLastError());
#else
    while (::tcdrain(handle) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
#endif
}

PortLayer::WriteOutcome drainFailure(int error)
{
    using W = PortLayer::WriteOutcome;
#ifdef Q_OS_WIN
    switch (error) {
    case ERROR_INVALID_HANDLE: return W::NotOpen;
    case ERROR_NOT_ENOUGH_MEMORY: return W::NoMemory;
    case ERROR_BROKEN_PIPE:
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_ACCESS_DENIED: return W::Gone; // what an unplugged USB adapter gives
    default: return W::Other;
    }
#else
    switch (error) {
    case EBADF: return W::NotOpen;
    case ENOMEM: return W::NoMemory;
    case EIO:
    case ENXIO:
    case ENODEV: return W::Gone;
    default: return W::Other;
    }
#endif
}
} // namespace

QtSerialPortLayer::QtSerialPortLayer() = default;

QtSerialPortLayer::~QtSerialPortLayer()
{
    close();
}

QString QtSerialPortLayer::platformPortName(const std::string& device)
{
    if (device.size() > 3 && std::tolower(static_cast<unsigned char>(device[0])) == 'c'
        && std::tolower(static_cast<unsigned char>(device[1])) == 'o'
        && std::tolower(static_cast<unsigned char>(device[2])) == 'm'
        && device.size() <= 6
        && std::all_of(device.begin() + 3, device.end(),
                       [](char c) { return c >= '0' && c <= '9'; })) {
        const int n = std::stoi(device.substr(3));
        if (n >= 1) {
#ifdef Q_OS_WIN
            return QStringLiteral("COM%1").arg(n);
#else
            return QStringLiteral("/dev/ttyS%1").arg(n - 1);
#endif
        }
    }
    return QString::fromLocal8Bit(device.data(), static_cast<qsizetype>(device.size()));
}

unsigned QtSerialPortLayer::open(const std::string& device, unsigned baudRate)
{
    close();
    if (device.empty())
        return 1;
    if (!serial_)
        serial_ = std::make_unique<QSerialPort>();
    QSerialPort& port_ = *serial_;
    port_.setPortName(platformPortName(device));
    if (!port_.open(QIODevice::ReadWrite))
        return 1;
    unsigned bits = 0;
    if (!port_.setBaudRate(static_cast<qint32>(baudRate)) || !port_.setDataBits(QSerialPort::Data8)
        || !port_.setParity(QSerialPort::NoParity) || !port_.setStopBits(QSerialPort::OneStop)
        || !port_.setFlowControl(QSerialPort::NoFlowControl))
        bits |= 8;
    // A pseudo-terminal has no modem lines and refuses these; the link works without.
    port_.setDataTerminalReady(false);
    port_.setRequestToSend(false);
    // Bytes left over from before this exchange belong to no reply of it.
    port_.clear(QSerialPort::Input);
    port_.clearError();
    return bits;
}

bool QtSerialPortLayer::isOpen() const
{
    return serial_ && serial_->isOpen();
}

bool QtSerialPortLayer::deviceGone() const
{
    const QSerialPort& port_ = *serial_;
    const auto e = port_.error();
    return e == QSerialPort::ResourceError || e == QSerialPort::DeviceNotFoundError
        || e == QSerialPort::PermissionError || !port_.isOpen();
}

PortLayer::ReadResult QtSerialPortLayer::read(std::size_t maxBytes, int totalMs, int gapMs)
{
    ReadResult result;
    if (!isOpen() || readsCancelled_) {
        result.outcome = ReadOutcome::Failed;
        return result;
    }
    QSerialPort& port_ = *serial_;
    QElapsedTimer clock;
    clock.start();
    auto take = [&] {
        const auto want = static_cast<qint64>(maxBytes - result.bytes.size());
        const QByteArray got = port_.read(want);
        result.bytes.append(got.constData(), static_cast<size_t>(got.size()));
    };
    take();
    while (result.bytes.size() < maxBytes) {
        if (readsCancelled_)
            break;
        const qint64 left = totalMs - clock.elapsed();
        if (left <= 0)
            break;
        const bool first = result.bytes.empty();
        const int wait = static_cast<int>(std::min<qint64>(left, first ? waitSliceMs : gapMs));
        port_.clearError();
        if (port_.waitForReadyRead(wait)) {
            take();
            continue;
        }
        if (port_.error() == QSerialPort::TimeoutError || port_.error() == QSerialPort::NoError) {
            if (!first)
                break; // the gap after the last byte: the chunk is complete
            continue;
        }
        // A failure: hand over what came before it; the next read reports the failure.
        if (!result.bytes.empty())
            break;
        result.outcome = deviceGone() || port_.error() == QSerialPort::ReadError
            ? ReadOutcome::EndOfFile
            : ReadOutcome::Failed;
        return result;
    }
    if (readsCancelled_ && result.bytes.empty())
        result.outcome = ReadOutcome::Failed;
    return result;
}

PortLayer::WriteOutcome QtSerialPortLayer::writeByte(char byte, int timeoutMs)
{
    if (!isOpen())
        return WriteOutcome::NotOpen;
    QSerialPort& port_ = *serial_;
    port_.clearError();
    const qint64 n = port_.write(&byte, 1);
    if (n < 0)
        return deviceGone() ? WriteOutcome::Gone : WriteOutcome::Other;
    if (n != 1)
        return WriteOutcome::NotTransferred;
    // Into the system's queue; drain() then waits until it has left the port. The
    // system is always offered the byte at least once: a thread that a loaded machine
    // ran late has not seen the port refuse it.
    QElapsedTimer clock;
    clock.start();
    for (bool tried = false; port_.bytesToWrite() > 0; tried = true) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0 && tried)
            return WriteOutcome::NotTransferred;
        if (!port_.waitForBytesWritten(static_cast<int>(std::max<qint64>(0, left)))) {
            if (port_.bytesToWrite() == 0)
                break;
            if (port_.error() == QSerialPort::TimeoutError)
                return WriteOutcome::NotTransferred;
            return deviceGone() ? WriteOutcome::Gone : WriteOutcome::Other;
        }
    }
    return WriteOutcome::Written;
}

PortLayer::WriteOutcome QtSerialPortLayer::drain(int timeoutMs)
{
    if (!isOpen())
        return WriteOutcome::NotOpen;
    if (outputStuck_)
        return WriteOutcome::NotTransferred;
    QSerialPort& port_ = *serial_;
    QElapsedTimer clock;
    clock.start();
    // Bytes still in Qt's own buffer go to the system first.
    for (bool tried = false; port_.bytesToWrite() > 0; tried = true) {
        const qint64 left = timeoutMs - clock.elapsed();
        if ((left <= 0 && tried) || !port_.waitForBytesWritten(static_cast<int>(std::max<qint64>(0, left)))) {
            if (port_.bytesToWrite() == 0)
                break;
            outputStuck_ = true;
            return deviceGone() ? WriteOutcome::Gone : WriteOutcome::NotTransferred;
        }
    }
    if (!drainCall_)
        drainCall_ = std::make_unique<BoundedCall>();
    const int left = static_cast<int>(std::max<qint64>(0, timeoutMs - clock.elapsed()));
    const auto returned = drainCall_->run([handle = port_.handle()] { return platformDrain(handle); }, left);
    if (!returned) {
        outputStuck_ = true;
        return WriteOutcome::NotTransferred;
    }
    if (returned->value != 0)
        return drainFailure(returned->value);
    byteLeftAt(returned->at);
    return WriteOutcome::Written;
}

void QtSerialPortLayer::byteLeftAt(std::chrono::steady_clock::time_point at)
{
    leftAt_ = at;
}

void QtSerialPortLayer::pause(int ms)
{
    // Counted from the moment the byte left, so that the hand-over from the drain's
    // thread is part of the pause rather than added to it.
    const auto from = leftAt_ ? *leftAt_ : std::chrono::steady_clock::now();
    leftAt_.reset();
    std::this_thread::sleep_until(from + std::chrono::milliseconds(ms));
}

void QtSerialPortLayer::close()
{
    if (!serial_)
        return;
    if (serial_->isOpen()) {
        // Output that would not leave is dropped: sent later, after Qt has put the old
        // line settings back, it would only garble the line; and the system's close
        // would wait for it.
        if (outputStuck_)
            serial_->clear(QSerialPort::Output);
        serial_->close();
    }
    serial_->clearError();
    outputStuck_ = false;
    leftAt_.reset();
}

void QtSerialPortLayer::cancelReads()
{
    readsCancelled_ = true;
}
