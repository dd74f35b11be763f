#pragma once
// A scripted port layer: reads come from a list of chunks (silence once it runs out),
// writes are recorded. Shared by the link and the controller tests.
#include "link/PortLayer.h"

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

class FakePort : public PortLayer {
public:
    // Scripting.
    bool openSucceeds = true;
    unsigned openBits = 0; // bits besides 1 that a successful open reports
    std::deque<ReadResult> chunks;
    std::deque<WriteOutcome> writeOutcomes; // per byte; Written once it runs out
    bool throwOnRead = false;

    // What happened.
    std::vector<std::string> opened;
    std::vector<unsigned> baudRates;
    std::string written;
    int reads = 0;
    int closes = 0;
    bool open_ = false;

    void chunk(const std::string& bytes) { chunks.push_back({ReadOutcome::Data, bytes}); }
    void failure(ReadOutcome outcome) { chunks.push_back({outcome, {}}); }

    unsigned open(const std::string& device, unsigned baudRate) override
    {
        open_ = false;
        opened.push_back(device);
        baudRates.push_back(baudRate);
        if (!openSucceeds)
            return 1;
        open_ = true;
        return openBits;
    }
    bool isOpen() const override { return open_; }
    ReadResult read(std::size_t maxBytes, int totalMs, int gapMs) override
    {
        ++reads;
        if (maxBytes != 4000 || totalMs != 5000 || gapMs != 10)
            throw std::logic_error("read timing");
        if (throwOnRead)
            throw std::runtime_error("port fault");
        if (!open_)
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
        if (o == WriteOutcome::Written)
            written.push_back(byte);
        return o;
    }
    void pause(int) override {}
    void close() override
    {
        ++closes;
        open_ = false;
    }
};
