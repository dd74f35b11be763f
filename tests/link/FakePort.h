#pragma once
// A scripted port layer: reads come from a list of chunks (silence once it runs out);
// writes, drains, pauses and closes are recorded in the order they happen. Shared by the
// link and the controller tests.
#include "link/PortLayer.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class FakePort : public PortLayer {
public:
    // Scripting.
    bool openSucceeds = true;
    unsigned openBits = 0; // bits besides 1 that a successful open reports
    std::deque<ReadResult> chunks;
    std::deque<WriteOutcome> writeOutcomes; // per byte; Written once it runs out
    std::deque<WriteOutcome> drainOutcomes; // per drain; Written once it runs out
    bool throwOnRead = false;
    // How long a byte takes to leave: drain() waits this long (a line at 4800 baud).
    std::chrono::microseconds lineTime{0};

    // What happened.
    std::vector<std::string> opened;
    std::vector<unsigned> baudRates;
    std::string written;
    // In order: "w:<byte>", "drain", "pause", "close"; and "read" for each read.
    std::vector<std::string> calls;
    int reads = 0;
    int closes = 0;
    bool open_ = false;
    std::atomic<bool> readsCancelled{false};

    void chunk(const std::string& bytes) { chunks.push_back({ReadOutcome::Data, bytes}); }
    void failure(ReadOutcome outcome) { chunks.push_back({outcome, {}}); }

    // The recorded calls of one kind.
    int count(const std::string& call) const
    {
        int n = 0;
        for (const auto& c : calls)
            n += c == call ? 1 : 0;
        return n;
    }

    unsigned open(const std::string& device, unsigned baudRate) override
    {
        open_ = false;
        opened.push_back(device);
        baudRates.push_back(baudRate);
        calls.push_back("open");
        if (!openSucceeds)
            return 1;
        open_ = true;
        return openBits;
    }
    bool isOpen() const override { return open_; }
    ReadResult read(std::size_t maxBytes, int totalMs, int gapMs) override
    {
        ++reads;
        calls.push_back("read");
        if (maxBytes != 4000 || totalMs != 5000 || gapMs != 10)
            throw std::logic_error("read timing");
        if (throwOnRead)
            throw std::runtime_error("port fault");
        if (!open_ || readsCancelled)
            return {ReadOutcome::Failed, {}};
        if (reads > 1000)
            throw std::logic_error("reading without end");
        if (chunks.empty())
            return {ReadOutcome::Data, {}}; // 5 s of silence
        auto r = chunks.front();
        chunks.pop_front();
        return r;
    }
    WriteOutcome writeByte(char byte, int) override
    {
        WriteOutcome o = WriteOutcome::Written;
        if (!writeOutcomes.empty()) {
            o = writeOutcomes.front();
            writeOutcomes.pop_front();
        } else if (!open_) {
            o = WriteOutcome::NotOpen;
        }
        if (o == WriteOutcome::Written) {
            written.push_back(byte);
            calls.push_back(std::string("w:") + byte);
        }
        return o;
    }
    WriteOutcome drain(int timeoutMs) override
    {
        calls.push_back("drain");
        if (timeoutMs <= 0)
            throw std::logic_error("drain without a time limit");
        if (!open_)
            return WriteOutcome::NotOpen;
        if (!drainOutcomes.empty()) {
            const WriteOutcome o = drainOutcomes.front();
            drainOutcomes.pop_front();
            return o;
        }
        std::this_thread::sleep_for(lineTime);
        return WriteOutcome::Written;
    }
    void pause(int) override { calls.push_back("pause"); }
    void close() override
    {
        ++closes;
        calls.push_back("close");
        open_ = false;
    }
    void cancelReads() override { readsCancelled = true; }
};
