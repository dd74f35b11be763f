#pragma once
// The link to the MQTT broker, through libmosquitto and its own network thread.
// Publishing: every message QoS 1, handed to libmosquitto in the order made; it keeps
// each until the broker acknowledges it (PUBACK), also across a lost connection and
// while the broker cannot be reached, and sends the waiting ones in order once it is
// back. The caller keeps the number of waiting messages small: it hands on the next
// ones as `onAcknowledged` tells of the earlier ones.
// The status topic is retained "online" after each connection, and the broker's last
// will sets it "offline". Subscribing (--lab): every message of the topics asked for
// is handed to `onMessage` on the network thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

struct mosquitto;
struct mosquitto_message;

namespace monitor {

struct MqttOptions {
    std::string host;
    int port = 1883;
    std::string user, password; // from --mqtt-credentials only
    std::string caFile;         // TLS when set
    std::string clientId;
    // The broker keeps the session (the subscriptions and the QoS 1 messages for them)
    // while the client is away: it needs a client id that stays the same across starts.
    bool persistentSession = false;
};

class MqttLink {
public:
    // `statusTopic` empty: no status and no will (the lab's subscriber).
    MqttLink(const MqttOptions& options, std::string statusTopic);
    ~MqttLink();
    MqttLink(const MqttLink&) = delete;
    MqttLink& operator=(const MqttLink&) = delete;

    // Connects in the background and keeps reconnecting. False (with `error`) when
    // the options cannot work at all (a CA file that cannot be read, no memory).
    bool start(std::string& error);
    // Says "offline" (a clean end sets no will), sends what waits for a short while,
    // and disconnects.
    void stop();

    // The message's id for `onAcknowledged`; -1 when libmosquitto refused it. A
    // retained message stays on the broker for later subscribers (an empty one clears it).
    int publish(const std::string& topic, const std::string& payload, bool retained = false);
    // Told on the network thread: the broker acknowledged the message `mid`; the
    // connection is (again) there. Set before start().
    void setOnAcknowledged(std::function<void(int mid)> f) { onAcknowledged_ = std::move(f); }
    void setOnConnected(std::function<void()> f) { onConnected_ = std::move(f); }
    void subscribe(const std::string& pattern,
                   std::function<void(const std::string& topic, const std::string& payload)> onMessage);

    bool connected() const { return connected_; }
    std::uint64_t acknowledged() const { return acknowledged_; }
    std::uint64_t published() const { return published_; }

private:
    // Wakes stop() waiting for what was sent: an acknowledgement came, or the broker went.
    void tellSettled();
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message);

    MqttOptions options_;
    std::string statusTopic_;
    mosquitto* mosq_ = nullptr;
    std::atomic<bool> connected_{false};
    std::atomic<std::uint64_t> acknowledged_{0};
    std::atomic<std::uint64_t> published_{0};
    std::atomic<bool> loggedDown_{false};
    std::mutex settleMutex_;
    std::condition_variable settled_;
    std::mutex subscribeMutex_;
    std::string pattern_;
    std::function<void(const std::string&, const std::string&)> onMessage_;
    std::function<void(int)> onAcknowledged_;
    std::function<void()> onConnected_;
};

} // namespace monitor
