#include "link/SerialLink.h"

#include "link/PortLayer.h"
#include "text/Text.h"
#include "text/TextFile.h"

#include <filesystem>
#include <system_error>

#include <algorithm>

namespace {

// The writeStatus bits of one byte's outcome.
std::uint32_t statusBits(PortLayer::WriteOutcome outcome)
{
    switch (outcome) {
    case PortLayer::WriteOutcome::Written: return 0;
    case PortLayer::WriteOutcome::NotOpen: return SerialLink::writeInvalidHandle;
    case PortLayer::WriteOutcome::Gone: return SerialLink::writeBrokenPipe;
    case PortLayer::WriteOutcome::NoMemory: return SerialLink::writeNoMemory;
    case PortLayer::WriteOutcome::NotTransferred: return SerialLink::writeNotTransferred;
    case PortLayer::WriteOutcome::Other: break;
    }
    return SerialLink::writeOther;
}

} // namespace

SerialLink::SerialLink(PortLayer& port)
    : port_(port)
{
}

void SerialLink::setPortName(const std::string& name)
{
    portName = name.substr(0, portNameCapacity - 1);
}

std::string SerialLink::DeviceName(const std::string& portText)
{
    // A device path may hold ":" itself (/dev/serial/by-path/...-usb-0:2:1.0-port0):
    // a text that names an existing file is the device's name whole.
    const std::string whole = text::trim(portText);
    std::error_code ec;
    if (whole.find(':') != std::string::npos && std::filesystem::exists(text::pathFromCp1250(whole), ec))
        return whole;
    return text::trim(portText.substr(0, portText.find(':')));
}

void SerialLink::ConnectPort()
{
    if (portOpen)
        return;
    portText = portName;
    openStatus = 0;
    OpenPort();
    portOpen = openStatus == 0;
}

void SerialLink::OpenPort()
{
    openStatus = 0;
    readRequest = readRequestBytes;
    if (portText.size() >= portTextCapacity) {
        // Does not fit the buffer: refused, and no device is opened for it.
        port_.close();
        openStatus = openFailed | portTextRefused;
        return;
    }
    openStatus = port_.open(DeviceName(portText), baudRate);
}

void SerialLink::WriteCommand()
{
    if (commandText.size() >= commandTextCapacity) {
        writeStatus = writeNotTransferred;
        return;
    }
    const std::string copy = commandText;
    for (char c : copy) {
        auto outcome = port_.writeByte(c, writeTimeoutMs);
        if (outcome == PortLayer::WriteOutcome::Written) {
            // The unit takes a byte only once it has left the port and a pause has passed;
            // a byte still queued in the system would run into the next one.
            outcome = port_.drain(drainTimeoutMs);
            writeStatus = statusBits(outcome);
            if (writeStatus != 0)
                break; // the port does not send: the rest would only queue up behind it
            port_.pause(1);
            continue;
        }
        writeStatus = statusBits(outcome);
    }
    // Only the last byte's outcome counts, as the status bits record it.
    if (writeStatus == 0)
        commandText.clear();
}

void SerialLink::ReadChunk()
{
    receiveText.clear();
    auto result = port_.read(readRequest ? readRequest : readRequestBytes, readTotalMs, readGapMs);
    readStatus = 0;
    if (result.outcome != PortLayer::ReadOutcome::Data) {
        if (result.outcome == PortLayer::ReadOutcome::EndOfFile)
            readStatus |= readEndOfFile;
        // A failed read ends the reply like silence does: reading again at once would
        // only fail again.
        transferActive = 0;
        return;
    }
    const bool nothingArrived = result.bytes.empty();
    // NUL bytes from the unit carry nothing; drop them and keep the rest of the chunk.
    std::string& bytes = result.bytes;
    bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
    if (bytes.size() >= receiveTextCapacity)
        bytes.resize(receiveTextCapacity - 1); // cannot happen with reads of 4000 bytes
    receiveText = std::move(bytes);
    if (nothingArrived) {
        transferActive = 0;
    } else if (mode == singleReplyMode) {
        const auto eof = receiveText.find('\x1a');
        if (eof != std::string::npos) {
            receiveText.resize(eof);
            transferActive = 0;
        }
    }
}

void SerialLink::ClosePort()
{
    // Closing gives the device back its earlier line settings at once (Qt does so, and
    // cannot be told not to): a byte still queued then would leave at the wrong speed.
    if (port_.isOpen())
        port_.drain(drainTimeoutMs);
    port_.close();
    transferActive = 0;
    portOpen = false;
}
