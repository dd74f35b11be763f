#include "link/SerialLink.h"

#include "link/PortLayer.h"
#include "text/Text.h"
#include "text/TextFile.h"

#include <filesystem>
#include <system_error>

#include <algorithm>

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
        const auto outcome = port_.writeByte(c, writeTimeoutMs);
        if (outcome == PortLayer::WriteOutcome::Written)
            port_.pause(1);
        writeStatus = 0;
        switch (outcome) {
        case PortLayer::WriteOutcome::Written: break;
        case PortLayer::WriteOutcome::NotOpen: writeStatus = writeInvalidHandle; break;
        case PortLayer::WriteOutcome::Gone: writeStatus = writeBrokenPipe; break;
        case PortLayer::WriteOutcome::NoMemory: writeStatus = writeNoMemory; break;
        case PortLayer::WriteOutcome::NotTransferred: writeStatus = writeNotTransferred; break;
        case PortLayer::WriteOutcome::Other: writeStatus = writeOther; break;
        }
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
    port_.close();
    transferActive = 0;
    portOpen = false;
}
