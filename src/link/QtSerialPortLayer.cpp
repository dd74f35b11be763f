#include "link/QtSerialPortLayer.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cctype>

namespace {
// Longest single wait, so that cancel() is seen soon.
constexpr int waitSliceMs = 25;
}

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
    if (device.empty() || cancelled_)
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
    if (!isOpen() || cancelled_) {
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
        if (cancelled_)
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
    if (cancelled_ && result.bytes.empty())
        result.outcome = ReadOutcome::Failed;
    return result;
}

PortLayer::WriteOutcome QtSerialPortLayer::writeByte(char byte, int timeoutMs)
{
    if (!isOpen())
        return WriteOutcome::NotOpen;
    if (cancelled_)
        return WriteOutcome::Other;
    QSerialPort& port_ = *serial_;
    port_.clearError();
    const qint64 n = port_.write(&byte, 1);
    if (n < 0)
        return deviceGone() ? WriteOutcome::Gone : WriteOutcome::Other;
    if (n != 1)
        return WriteOutcome::NotTransferred;
    QElapsedTimer clock;
    clock.start();
    while (port_.bytesToWrite() > 0) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return WriteOutcome::NotTransferred;
        if (!port_.waitForBytesWritten(static_cast<int>(left))) {
            if (port_.bytesToWrite() == 0)
                break;
            if (port_.error() == QSerialPort::TimeoutError)
                return WriteOutcome::NotTransferred;
            return deviceGone() ? WriteOutcome::Gone : WriteOutcome::Other;
        }
    }
    return WriteOutcome::Written;
}

void QtSerialPortLayer::pause(int ms)
{
    QThread::msleep(static_cast<unsigned long>(ms));
}

void QtSerialPortLayer::close()
{
    if (!serial_)
        return;
    if (serial_->isOpen())
        serial_->close();
    serial_->clearError();
}

void QtSerialPortLayer::cancel()
{
    cancelled_ = true;
}
