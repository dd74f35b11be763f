// Drives the reply collector of the controller exchange through the scripted fake port:
// the reply bytes come from the front of the input, the chunk boundaries (and failed
// reads and silences between them) from its back. Checks that every complete line read
// comes out once, whole and in order, that the reply ends where its ending is and not a
// read later or earlier, and that the exchange always closes the port and finishes.
//
// Input: [reply bytes ...] [chunk codes, last used first ...] [flags]
//   flags  bit 0: a poll (mode 7), else a transaction (mode 5)
//          bit 1: each read takes half a second, so a long reply meets the time limit
//   code   0: the rest of the bytes as one chunk (also what an exhausted input gives)
//          1: the device is gone   2: the read fails   3: silence
//          4..199: a chunk of code-3 bytes   200..255: a chunk of (code-199)*64 bytes
#include "../tests/link/FakePort.h"
#include "FuzzCheck.h"
#include "controller/ControllerExchange.h"
#include "link/SerialLink.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using fuzzcheck::check;
using R = PortLayer::ReadOutcome;

struct Recorder : ExchangeEvents {
    bool poll = false;
    std::vector<std::string> lines;
    std::vector<std::string> messages;
    int started = 0;
    int finished = 0;

    void exchangeStarted() override { ++started; }
    void portPanel(const std::string&) override {}
    void linkStatePanel(const std::string&) override {}
    void messagePanel(const std::string& m) override { messages.push_back(m); }
    void replyLine(const std::string& line, ReplyLineUse use) override
    {
        // A line is sorted by its own shape; a poll reply only in a poll.
        check(use != ReplyLineUse::PollReply || (poll && IsTimeStampedLine(line)));
        check(use != ReplyLineUse::TimeStamped || (!poll && IsTimeStampedLine(line)));
        lines.push_back(line);
    }
    void exchangeFinished() override { ++finished; }
};

constexpr std::size_t maxChunks = 300;
constexpr std::size_t readBytes = SerialLink::readRequestBytes;

// What a read hands to the collector: NULs dropped, in a poll everything from Ctrl-Z on.
std::string delivered(const PortLayer::ReadResult& r, bool poll)
{
    if (r.outcome != R::Data)
        return {};
    std::string s = r.bytes;
    s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
    if (poll && s.find('\x1a') != std::string::npos)
        s.resize(s.find('\x1a'));
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::uint8_t flags = in.ConsumeIntegral<std::uint8_t>();
    const bool poll = flags & 1;
    const bool slowReads = flags & 2;

    std::vector<PortLayer::ReadResult> script;
    while (in.remaining_bytes() > 0 && script.size() < maxChunks) {
        const std::uint8_t code = in.ConsumeIntegral<std::uint8_t>();
        if (code >= 1 && code <= 3) {
            script.push_back({code == 1 ? R::EndOfFile : code == 2 ? R::Failed : R::Data, {}});
            continue;
        }
        std::size_t n = code == 0 ? in.remaining_bytes() : code < 200 ? code - 3u : (code - 199u) * 64;
        n = std::min(n, readBytes);
        if (n == 0)
            break;
        script.push_back({R::Data, in.ConsumeBytesAsString(n)});
    }

    FakePort port;
    for (const auto& r : script)
        port.chunks.push_back(r);
    SerialLink link(port);
    Recorder events;
    events.poll = poll;
    ControllerExchange exchange(link, events);
    exchange.clock = [&port, slowReads] { return slowReads ? port.reads * 0.5 : 0.0; };
    link.setPortName("fuzz");
    link.mode = poll ? SerialLink::singleReplyMode : SerialLink::singleCommandMode;
    link.commandText = poll ? LinkTexts::pollCommand : "?B_U &";
    if (poll)
        exchange.PollController();
    else
        exchange.RunTransaction();

    check(events.started == 1 && events.finished == 1);
    check(!port.isOpen() && !link.portOpen && link.transferActive == 0);
    check(port.reads >= 1 && static_cast<std::size_t>(port.reads) <= script.size() + 1);
    bool cutOff = false;
    for (const auto& m : events.messages) {
        check(m.empty() || m == LinkTexts::noCommunication || m == LinkTexts::endlessReply);
        cutOff = cutOff || m == LinkTexts::endlessReply;
    }

    // The reads made, in order: the script, then silence.
    const std::size_t reads = static_cast<std::size_t>(port.reads);
    std::vector<PortLayer::ReadResult> made(script.begin(), script.begin() + std::min(reads, script.size()));
    made.resize(reads);

    // Every complete line of what was read comes out, and nothing else; a line ended by
    // LF CR comes without its LF.
    std::string stream;
    for (const auto& r : made)
        stream += delivered(r, poll);
    std::vector<std::string> expected;
    for (std::size_t from = 0, cr; (cr = stream.find('\r', from)) != std::string::npos; from = cr + 1) {
        const bool lfCr = cr > from && stream[cr - 1] == '\n';
        expected.push_back(stream.substr(from, cr - from - (lfCr ? 1 : 0)));
    }
    check(events.lines == expected);

    // The read at which the reply ended by its own rules; every read after it is one
    // too many, and stopping before it loses lines (unless the time limit cut it off).
    std::string pending;
    bool dataSeen = false;
    std::size_t endsAt = 0;
    for (;; ++endsAt) {
        const PortLayer::ReadResult r = endsAt < script.size() ? script[endsAt] : PortLayer::ReadResult{};
        if (r.outcome != R::Data || r.bytes.empty())
            break; // a failed read or silence
        if (poll && r.bytes.find('\x1a') != std::string::npos)
            break; // Ctrl-Z ends a poll's reply
        const std::size_t scanFrom = pending.size();
        pending += delivered(r, poll);
        if (pending.empty()) {
            if (dataSeen)
                break; // only NULs after a whole line: the reply has ended
            continue;
        }
        dataSeen = true;
        bool ended = false;
        for (std::size_t i = scanFrom; i < pending.size(); ++i) {
            if (pending[i] != '\r')
                continue;
            ended = ended || poll || (i > 0 && pending[i - 1] == '\n');
        }
        if (ended)
            break;
        pending.erase(0, pending.rfind('\r') == std::string::npos ? 0 : pending.rfind('\r') + 1);
    }
    check(cutOff ? reads <= endsAt + 1 : reads == endsAt + 1);
    return 0;
}
