#pragma once
// --lab: the records every station's monitor publishes, as the broker hands them on,
// into the store, so that one page shows the whole lab. What comes from the broker is
// outside input: a topic or a message that does not fit is dropped.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Store.h"

namespace monitor {

class History;

// Takes one message of "kelvario/NAME/measurement", "kelvario/NAME/module/MODULE"
// or "kelvario/NAME/status". False when it was dropped. With a `history`, the record
// is kept there, and a repeat of an id kept before is dropped.
bool feedLabMessage(Store& store, const std::string& topic, const std::string& payload, std::int64_t nowMs,
                    History* history = nullptr);
// The last day of the history into the store: the trend, the latest records.
void loadLabHistory(Store& store, History& history, std::int64_t nowMs);

// The lab's intake, fair to each station. The broker's messages are handed over on its
// network thread and only queued there, each in a queue of its station's (the name the
// topic gives); one worker takes them in turn, a message of each station with one
// waiting at a time. A station that sends more than the lab takes fills its own queue:
// beyond its share (of messages, of bytes; when all queues together are full, the
// longest gives way) its own new messages are dropped and counted for it, and never
// cost another station its place. What gives way when all queues together are full
// is never a station the store keeps before newcomers (`Kept`: heard within the last
// minute) for a newcomer's sake; such a station's message takes a newcomer's place
// however many names of one message each fill the queues.
class LabIntake {
public:
    static constexpr std::size_t maxQueued = 2048;           // messages a station may have waiting
    static constexpr std::size_t maxQueuedBytes = 32u << 20; // the bytes all queues may hold (beyond
                                                             // them the longest queue gives way)
    static constexpr std::size_t minShareBytes = 128u << 10; // a station's share never below
    static constexpr std::size_t maxCounted = 1024;          // stations with a count of their own

    // Takes one message (on the worker); false when it was dropped as unreadable.
    using Take = std::function<bool(const std::string& topic, const std::string& payload, std::int64_t receivedMs)>;
    // Whether the store keeps a station before any newcomer (heard within the last
    // minute, or one of the lab's own); asked under the intake's lock, so it must not
    // call back into the intake.
    using Kept = std::function<bool(const std::string& station)>;
    explicit LabIntake(Take take, Kept kept = {});
    ~LabIntake();
    LabIntake(const LabIntake&) = delete;
    LabIntake& operator=(const LabIntake&) = delete;

    // From any thread.
    void offer(std::string topic, std::string payload, std::int64_t receivedMs);
    // Takes what waits, then ends the worker; no message is offered after it.
    void stop();
    // Waits until every message offered so far was taken or dropped (for tests).
    void drain();
    // Messages dropped over each station's share, by station.
    std::vector<std::pair<std::string, std::uint64_t>> overflowed() const;
    // Messages dropped otherwise: unreadable, not fitting, no station, too many stations.
    std::uint64_t dropped() const { return dropped_; }
    // A station that is no longer kept: its count goes.
    void forget(const std::string& station);

private:
    struct Message {
        std::string topic, payload;
        std::int64_t receivedMs;
    };
    struct Queue {
        std::deque<Message> messages;
        std::size_t bytes = 0;
        bool kept = false; // the store keeps its station before newcomers (as the queue began)
    };
    void work();

    Take take_;
    Kept kept_;
    mutable std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::unordered_map<std::string, Queue> queues_;
    // The stations with a message waiting, in their turn: those the store keeps before
    // newcomers apart, so that a rogue's thousands of names, one message each, never
    // stand between a real station and its next record (the two take turns).
    std::deque<std::string> turn_, keptTurn_;
    bool keptNext_ = true;
    std::deque<std::string>& turnOf(const Queue& queue) { return queue.kept ? keptTurn_ : turn_; }
    bool waiting() const { return !turn_.empty() || !keptTurn_.empty(); }
    std::size_t bytes_ = 0;
    std::map<std::string, std::uint64_t> overflowed_;
    std::atomic<std::uint64_t> dropped_{0};
    bool busy_ = false, stopping_ = false;
    std::thread worker_;
};

} // namespace monitor
