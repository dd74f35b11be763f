/*
 * Turns lab messages, a topic and a JSON text, into records in the store and the history.
 * LabIntake::offer() sorts arrivals into bounded queues by station and returns; one worker thread,
 * work(), passes them to take_ with the stations taking turns. feedLabMessage() checks the topic,
 * parses the payload, asks the history whether the record is new and then adds it to the store.
 * loadLabHistory() reads kept records back through the same measurementFrom() and moduleFrom().
 * The intake's queues, byte counts and turn lists are shared between threads and change under
 * mutex_.
 */
#include "LabFeed.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "FileState.h"
#include "History.h"

namespace monitor {
namespace {

// Limits in bytes. offer() checks the payload limit before a message takes queue space, and
// feedLabMessage() again before parsing, as it can be called without the intake.
constexpr std::size_t maxPayload = 64 * 1024;
constexpr std::size_t maxText = 4096;
constexpr std::size_t maxName = 64;

// A message is read into a tree whose objects find a key in logarithmic time (a
// message of thousands of keys costs in proportion to its size), with the order of
// the keys of its values' object noted as they come.
using Tree = nlohmann::json;
struct Message {
    Tree tree;
    std::vector<std::string> order; // the keys of "values" / "channels", as written
};

// Notes the key order while parsing, since Tree sorts its keys: {"values":{"b":1,"a":2}} leaves
// the order b, a. Keys of the top object come at depth 1 and set `top`; those of an object
// directly inside it come at depth 2. Broken JSON throws nothing: it gives a discarded value,
// which is no object, so the result is false.
bool parseMessage(const std::string& payload, Message& out)
{
    std::string top;
    const auto noteKeys = [&out, &top](int depth, Tree::parse_event_t event, Tree& parsed) {
        if (event == Tree::parse_event_t::key && parsed.is_string()) {
            if (depth == 1)
                top = parsed.get<std::string>();
            else if (depth == 2 && (top == "values" || top == "channels") && out.order.size() < 4 * Store::maxValues)
                out.order.push_back(parsed.get<std::string>());
        }
        return true;
    };
    out.tree = Tree::parse(payload, noteKeys, false);
    return out.tree.is_object();
}

std::string text(const Tree& o, const char* key, std::size_t max = maxText)
{
    const auto it = o.find(key);
    if (it == o.end() || !it->is_string())
        return {};
    return std::string(utf8Prefix(it->get_ref<const std::string&>(), max));
}

Value number(const Tree& o, const std::string& key)
{
    const auto it = o.find(key);
    return it != o.end() && it->is_number() ? Value(it->get<double>()) : Value();
}

// The values in the order "columns" gives, else in the object's order; names cut to
// 64 bytes on a character's boundary, each name once.
std::vector<std::pair<std::string, Value>> values(const Message& m, const char* key, const char* orderKey)
{
    std::vector<std::pair<std::string, Value>> out;
    const Tree& o = m.tree;
    const auto object = o.find(key);
    if (object == o.end() || !object->is_object())
        return out;
    std::vector<std::string> names;
    const auto order = orderKey ? o.find(orderKey) : o.end();
    // Columns the object lacks are skipped: ["b","x","a"] over {"a":1,"b":2} gives b, a. Once one
    // column matches, values without a column are left out.
    if (order != o.end() && order->is_array())
        for (const Tree& n : *order) {
            if (names.size() == 4 * Store::maxValues)
                break;
            if (n.is_string() && object->contains(n.get_ref<const std::string&>()))
                names.push_back(n.get<std::string>());
        }
    if (names.empty())
        names = m.order;
    for (const std::string& n : names) {
        if (out.size() == Store::maxValues)
            break;
        std::string name(utf8Prefix(n, maxName));
        // Two long names can be cut to the same 64 bytes; the first one stays. The value is looked
        // up by the full name, as the cut one may not be a key.
        if (std::none_of(out.begin(), out.end(), [&name](const auto& v) { return v.first == name; }))
            out.emplace_back(std::move(name), number(*object, n));
    }
    return out;
}

std::vector<std::string> split(const std::string& topic)
{
    // Starts with one empty part, so parts[0] exists even for an empty topic, and "a/b/" gives a,
    // b and an empty third.
    std::vector<std::string> parts(1);
    for (char c : topic) {
        if (c == '/')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

} // namespace

namespace {

Measurement measurementFrom(const Message& message)
{
    const Tree& o = message.tree;
    Measurement m;
    m.id = text(o, "id", 64);
    m.file = text(o, "file");
    m.time = text(o, "time");
    m.timestamp = text(o, "timestamp", 64);
    m.line = text(o, "line");
    m.values = values(message, "values", "columns");
    return m;
}

ModuleRecord moduleFrom(const Message& message, const std::string& module)
{
    const Tree& o = message.tree;
    ModuleRecord r;
    r.id = text(o, "id", 64);
    r.file = text(o, "file");
    r.module = std::string(utf8Prefix(module, maxName));
    r.time = text(o, "time");
    r.timestamp = text(o, "timestamp", 64);
    r.channels = values(message, "channels", nullptr);
    // Lines up by index with `channels`, with an empty string where a channel has no number or no
    // text. Without a "written" object it stays empty, so check its size before indexing.
    if (const auto written = o.find("written"); written != o.end() && written->is_object())
        for (const auto& [name, value] : r.channels) {
            const auto text = written->find(name);
            r.written.push_back(text != written->end() && text->is_string() && value
                                    ? std::string(utf8Prefix(text->get_ref<const std::string&>(), 32))
                                    : std::string());
        }
    r.temperature = number(o, "temperature");
    r.battery = number(o, "battery");
    if (const auto e = o.find("error"); e != o.end() && e->is_string())
        r.error = text(o, "error");
    return r;
}

// Stores the record once: false for a repeat of an id already kept. A module record
// of a monitor that gives no id is kept under one made of what it holds. A history
// that cannot be written says so itself; the record is shown all the same.
bool firstTime(History* history, const std::string& station, const Measurement& m, std::int64_t nowMs)
{
    return !history || history->addMeasurement(station, m, nowMs);
}

bool firstTime(History* history, const std::string& station, const ModuleRecord& r, std::int64_t nowMs)
{
    if (!history)
        return true;
    const std::string json = moduleJson(station, r);
    // Without an id, the key is the time and a hash of the JSON, so equal content counts as a
    // repeat only within the same millisecond.
    const std::string id =
        r.id.empty() ? std::to_string(nowMs) + "/" + std::to_string(hashBytes(json.data(), json.size())) : r.id;
    return history->addModule(id, station, nowMs, json);
}

} // namespace

bool feedLabMessage(Store& store, const std::string& topic, const std::string& payload, std::int64_t nowMs,
                    History* history)
{
    const std::vector<std::string> parts = split(topic);
    if (parts.size() < 3 || parts[0] != "kelvario")
        return false;
    const std::string& station = parts[1];
    if (!validStationName(station) || !store.accepts(station))
        return false;
    const std::string& kind = parts[2];
    // A status is a bare word, not JSON, so it must be handled before the parse; it goes to the
    // store and not to the history.
    if (kind == "status" && parts.size() == 3) {
        if (payload == "online" || payload == "offline") {
            store.setOnline(station, payload == "online");
            return true;
        }
        return false;
    }
    if (payload.size() > maxPayload)
        return false;
    Message o;
    if (!parseMessage(payload, o))
        return false;
    if (kind == "measurement" && parts.size() == 3) {
        const Measurement m = measurementFrom(o);
        // The history is asked first, so that a repeat leaves the store untouched.
        if (!firstTime(history, station, m, nowMs))
            return false;
        store.addMeasurement(station, m, nowMs, true);
        return true;
    }
    if (kind == "module" && parts.size() == 4) {
        const ModuleRecord r = moduleFrom(o, parts[3]);
        if (!firstTime(history, station, r, nowMs))
            return false;
        store.addModule(station, r, nowMs, true);
        return true;
    }
    return false;
}

void loadLabHistory(Store& store, History& history, std::int64_t nowMs)
{
    // Measurements are gathered by station and handed over together once the reading is done;
    // module records go into the store as they come.
    std::map<std::string, std::vector<std::pair<std::int64_t, Measurement>>> past;
    history.recent(nowMs - Store::historyMs, [&](const std::string& station, const std::string& kind,
                                                 std::int64_t receivedMs, const std::string& json) {
        // Only the stations this lab keeps (--stations) are read back.
        Message o;
        if (!validStationName(station) || !store.accepts(station) || !parseMessage(json, o))
            return;
        if (kind == "measurement")
            past[station].emplace_back(receivedMs, measurementFrom(o));
        else if (kind == "module")
            store.addModule(station, moduleFrom(o, text(o.tree, "module", maxName)), receivedMs, false);
    });
    for (const auto& [station, records] : past)
        store.addPast(station, records);
}

// The thread starts in this list and work() uses the mutex, the queues and take_ at once, so those
// members must be declared before worker_.
LabIntake::LabIntake(Take take, Kept kept) : take_(std::move(take)), kept_(std::move(kept)), worker_([this] { work(); }) {}

LabIntake::~LabIntake()
{
    stop();
}

// Blocks until the worker has handed on what is still queued. Called from the worker itself,
// inside take_, it only sets the flag, since a thread cannot join itself. A call after the join
// returns at once.
void LabIntake::stop()
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && !worker_.joinable())
            return;
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
        worker_.join();
}

void LabIntake::offer(std::string topic, std::string payload, std::int64_t receivedMs)
{
    // The station the topic names: "kelvario/NAME/...".
    const auto first = topic.find('/'), second = first == std::string::npos ? first : topic.find('/', first + 1);
    if (second == std::string::npos || payload.size() > maxPayload) {
        ++dropped_;
        return;
    }
    // For "a/oven/x" `first` is 1 and `second` is 6, so this takes 4 characters from position 2:
    // "oven".
    std::string station = topic.substr(first + 1, second - first - 1);
    if (!validStationName(station)) {
        ++dropped_;
        return;
    }
    // The eviction below and work() subtract this same sum; change all three together, or the byte
    // counts drift from what is queued.
    const std::size_t size = topic.size() + payload.size() + sizeof(Message);
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        const auto [q, created] = queues_.try_emplace(station);
        // Asked when a queue is made and held until it empties; the next message then asks anew.
        // mutex_ is held here, so kept_ must not call back into the intake.
        if (created)
            q->second.kept = kept_ && kept_(station);
        // Each station with a message waiting has an equal share of the bytes.
        const std::size_t share = std::max(minShareBytes, maxQueuedBytes / queues_.size());
        // The map holds at most maxCounted names; losses of further names go into dropped_.
        const auto overflow = [this](const std::string& name) {
            const auto counted = overflowed_.find(name);
            if (counted != overflowed_.end())
                ++counted->second;
            else if (overflowed_.size() < maxCounted)
                overflowed_.emplace(name, 1);
            else
                ++dropped_;
        };
        bool refused = q->second.messages.size() >= maxQueued || q->second.bytes + size > share;
        // All queues together full: a longer queue gives way, its own newest message. A
        // station the store keeps before newcomers never gives way to a newcomer, and
        // takes the place of the longest newcomer however short: a rogue's many names
        // of one message each cost it nothing.
        while (!refused && bytes_ + size > maxQueuedBytes) {
            auto newcomer = queues_.end(), kept = queues_.end();
            for (auto it = queues_.begin(); it != queues_.end(); ++it) {
                auto& longest = it->second.kept ? kept : newcomer;
                if (it != q && (longest == queues_.end() || it->second.bytes > longest->second.bytes))
                    longest = it;
            }
            // Sizes are compared as if the message were already in. A newcomer that would hold 300
            // bytes can displace one holding 900, but not one holding 300, and is refused if no
            // newcomer holds more.
            const std::size_t after = q->second.bytes + size;
            auto victim = queues_.end();
            if (newcomer != queues_.end() && (q->second.kept || newcomer->second.bytes > after))
                victim = newcomer;
            else if (q->second.kept && kept != queues_.end() && kept->second.bytes > after)
                victim = kept;
            if (victim == queues_.end()) {
                refused = true;
                break;
            }
            Queue& other = victim->second;
            const std::size_t freed = other.messages.back().topic.size() + other.messages.back().payload.size() +
                                      sizeof(Message);
            other.messages.pop_back();
            other.bytes -= freed;
            bytes_ -= freed;
            overflow(victim->first);
            // A station is in `queues_` and in its turn list just while it has messages, so both
            // entries go together; work() takes the front message without checking.
            if (other.messages.empty()) {
                auto& turn = turnOf(other);
                turn.erase(std::find(turn.begin(), turn.end(), victim->first));
                queues_.erase(victim);
            }
        }
        Queue& queue = q->second;
        if (refused) {
            overflow(station);
            if (queue.messages.empty())
                queues_.erase(q);
            return;
        }
        // Tested before the push: a station joins its turn list when its queue stops being empty,
        // so it stands there once however many messages wait.
        if (queue.messages.empty())
            turnOf(queue).push_back(station);
        queue.messages.push_back({std::move(topic), std::move(payload), receivedMs});
        queue.bytes += size;
        bytes_ += size;
    }
    wake_.notify_one();
}

void LabIntake::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || waiting(); });
        if (!waiting()) // stopping, and all that came was taken
            break;
        // The kept stations and the newcomers take turns while both wait.
        auto& turn = keptTurn_.empty() ? turn_ : turn_.empty() || keptNext_ ? keptTurn_ : turn_;
        keptNext_ = &turn != &keptTurn_;
        const std::string station = std::move(turn.front());
        turn.pop_front();
        Queue& queue = queues_[station];
        Message m = std::move(queue.messages.front());
        queue.messages.pop_front();
        const std::size_t size = m.topic.size() + m.payload.size() + sizeof(Message);
        queue.bytes -= size;
        bytes_ -= size;
        // A station with more to give goes to the back of its list, so a long queue delays the
        // others by one message a round.
        if (queue.messages.empty())
            queues_.erase(station);
        else
            turn.push_back(station);
        // Set before unlocking: the message has left its queue but is not yet handled, and drain()
        // must still wait for it.
        busy_ = true;
        lock.unlock();
        // Runs without the lock, so offer() can go on meanwhile. An exception leaving take_ would
        // end the program, as nothing on this thread catches it.
        if (!take_(m.topic, m.payload, m.receivedMs))
            ++dropped_;
        lock.lock();
        busy_ = false;
        if (!waiting())
            idle_.notify_all();
    }
    busy_ = false;
    idle_.notify_all();
}

void LabIntake::drain()
{
    std::unique_lock lock(mutex_);
    // Also ends once stopping_ is set, so after stop() begins a return does not prove that the
    // queues are empty.
    idle_.wait(lock, [this] { return stopping_ || (!waiting() && !busy_); });
}

std::vector<std::pair<std::string, std::uint64_t>> LabIntake::overflowed() const
{
    // Returns a copy, so the caller can read it without the lock while counting goes on.
    std::lock_guard lock(mutex_);
    return {overflowed_.begin(), overflowed_.end()};
}

// Clears the station's count and frees its place among the maxCounted names.
void LabIntake::forget(const std::string& station)
{
    std::lock_guard lock(mutex_);
    overflowed_.erase(station);
}

} // namespace monitor
