/*
 * Wraps one libmosquitto client whose own network thread does the connecting, sending and
 * receiving, while other threads call publish() and subscribe(). start() has to come before
 * publish(), since it makes the client, sets everything the connection needs and only then starts
 * the thread. The static callbacks run on that thread and get their object back through the
 * pointer given to mosquitto_new. They share atomics with the callers: connected_ decides whether
 * a subscription goes out at once, and stop() compares acknowledged_ with published_ to see
 * whether messages still wait.
 */
#include "MqttLink.h"

#include <mosquitto.h>

#include <chrono>
#include <cstdio>

namespace monitor {
namespace {
// libmosquitto must be set up before its other calls. The constructor below holds this as a
// function-local static, so the first link sets the library up, later links share it, and the
// cleanup comes at program exit.
struct LibraryInit {
    LibraryInit() { mosquitto_lib_init(); }
    ~LibraryInit() { mosquitto_lib_cleanup(); }
};
} // namespace

MqttLink::MqttLink(const MqttOptions& options, std::string statusTopic)
    : options_(options), statusTopic_(std::move(statusTopic))
{
    static LibraryInit init;
}

MqttLink::~MqttLink()
{
    // Null when start() never ran or could not make the client. The thread is stopped first
    // because it works on the client that is then destroyed.
    if (mosq_) {
        mosquitto_loop_stop(mosq_, true);
        mosquitto_destroy(mosq_);
    }
}

bool MqttLink::start(std::string& error)
{
    // libmosquitto refuses a lasting session without a client id, so without one the session is
    // clean and the library makes up an id.
    const bool keepSession = options_.persistentSession && !options_.clientId.empty();
    mosq_ = mosquitto_new(options_.clientId.empty() ? nullptr : options_.clientId.c_str(), !keepSession, this);
    if (!mosq_) {
        error = "cannot make an MQTT client";
        return false;
    }
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(mosq_, &MqttLink::onConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttLink::onDisconnect);
    mosquitto_publish_callback_set(mosq_, &MqttLink::onPublish);
    mosquitto_message_callback_set(mosq_, &MqttLink::onMessage);
    // Reconnect soon after the broker is back, but do not hammer it.
    mosquitto_reconnect_delay_set(mosq_, 1, 5, false);
    // The caller bounds what waits; all of it goes out in order.
    mosquitto_max_inflight_messages_set(mosq_, 100);
    if (!options_.user.empty() &&
        mosquitto_username_pw_set(mosq_, options_.user.c_str(), options_.password.c_str()) != MOSQ_ERR_SUCCESS) {
        error = "the MQTT credentials cannot be used";
        return false;
    }
    if (!options_.caFile.empty()) {
        const int rc = mosquitto_tls_set(mosq_, options_.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = "TLS with the CA file " + options_.caFile + ": " + mosquitto_strerror(rc);
            return false;
        }
    }
    if (!statusTopic_.empty()) {
        // 7 is the length of "offline" without its terminator. The will travels with the connect
        // request, so it must be set before the connection is started.
        const int rc = mosquitto_will_set(mosq_, statusTopic_.c_str(), 7, "offline", 1, true);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = std::string("the MQTT last will: ") + mosquitto_strerror(rc);
            return false;
        }
    }
    int rc = mosquitto_connect_async(mosq_, options_.host.c_str(), options_.port, 30);
    // ERRNO and EAI are network and name lookup failures, which may pass: the thread started below
    // keeps trying. Other codes mean unusable options and end the start.
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_ERRNO && rc != MOSQ_ERR_EAI) {
        error = std::string("MQTT ") + options_.host + ": " + mosquitto_strerror(rc);
        return false;
    }
    if (rc != MOSQ_ERR_SUCCESS)
        std::fprintf(stderr, "kelvario-monitor: the broker %s:%d cannot be reached yet; trying again\n",
                     options_.host.c_str(), options_.port);
    rc = mosquitto_loop_start(mosq_);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = std::string("the MQTT network thread: ") + mosquitto_strerror(rc);
        return false;
    }
    return true;
}

void MqttLink::stop()
{
    if (!mosq_)
        return;
    // Published before the wait, so that the wait below counts it too. After a clean disconnect
    // the broker drops the will and would leave "online" standing.
    if (!statusTopic_.empty() && connected_)
        publish(statusTopic_, "offline");
    // What waits goes out while the broker is there, for at most two seconds.
    {
        std::unique_lock lock(settleMutex_);
        settled_.wait_for(lock, std::chrono::seconds(2), [this] { return !connected_ || acknowledged_ >= published_; });
    }
    // Without the disconnect the thread would not end, and the unforced loop_stop, which waits for
    // it, would hang.
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
}

int MqttLink::publish(const std::string& topic, const std::string& payload, bool retained)
{
    const bool retain = retained || topic == statusTopic_;
    // A message made while the broker is away is queued by libmosquitto (QoS 1) and
    // sent once the connection is back.
    int mid = -1;
    const int rc = mosquitto_publish(mosq_, &mid, topic.c_str(), int(payload.size()), payload.data(), 1, retain);
    // NO_CONN counts as taken, because the message is queued and its acknowledgement will come
    // later.
    if (rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN) {
        ++published_;
        return mid;
    }
    std::fprintf(stderr, "kelvario-monitor: MQTT %s not sent: %s\n", topic.c_str(), mosquitto_strerror(rc));
    return -1;
}

// Keeps one pattern and one handler; a later call replaces both. They are stored before connected_
// is tested, while onConnect sets connected_ before it reads the pattern, so a connection made in
// between cannot miss the subscription.
void MqttLink::subscribe(const std::string& pattern,
                         std::function<void(const std::string&, const std::string&)> onMessage)
{
    {
        std::lock_guard lock(subscribeMutex_);
        pattern_ = pattern;
        onMessage_ = std::move(onMessage);
    }
    if (connected_)
        mosquitto_subscribe(mosq_, nullptr, pattern.c_str(), 1);
}

void MqttLink::tellSettled()
{
    // Taken and let go, so that stop() is either not yet waiting or already told.
    { std::lock_guard lock(settleMutex_); }
    settled_.notify_all();
}

void MqttLink::onConnect(mosquitto* mosq, void* self, int rc)
{
    auto* link = static_cast<MqttLink*>(self);
    if (rc != 0) {
        std::fprintf(stderr, "kelvario-monitor: the broker refused the connection: %s\n",
                     mosquitto_connack_string(rc));
        return;
    }
    link->connected_ = true;
    if (link->loggedDown_.exchange(false))
        std::fprintf(stderr, "kelvario-monitor: connected to the broker again\n");
    if (!link->statusTopic_.empty())
        link->publish(link->statusTopic_, "online");
    {
        // Repeated at each connection, since a broker forgets the subscriptions of a clean
        // session.
        std::lock_guard lock(link->subscribeMutex_);
        if (!link->pattern_.empty())
            mosquitto_subscribe(mosq, nullptr, link->pattern_.c_str(), 1);
    }
    if (link->onConnected_)
        link->onConnected_();
}

void MqttLink::onDisconnect(mosquitto*, void* self, int rc)
{
    auto* link = static_cast<MqttLink*>(self);
    // Cleared before the wake-up, so that stop() finds the connection gone and waits no longer.
    link->connected_ = false;
    link->tellSettled();
    // rc is 0 for a disconnect asked for by stop(). The exchange logs an outage once, however many
    // attempts fail during it.
    if (rc != 0 && !link->loggedDown_.exchange(true))
        std::fprintf(stderr, "kelvario-monitor: lost the broker; records wait for it\n");
}

void MqttLink::onPublish(mosquitto*, void* self, int mid)
{
    auto* link = static_cast<MqttLink*>(self);
    ++link->acknowledged_;
    link->tellSettled();
    if (link->onAcknowledged_)
        link->onAcknowledged_(mid);
}

void MqttLink::onMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    auto* link = static_cast<MqttLink*>(self);
    std::function<void(const std::string&, const std::string&)> handler;
    {
        std::lock_guard lock(link->subscribeMutex_);
        // Copied under the lock but called outside it, so a handler may itself call subscribe()
        // without a deadlock.
        handler = link->onMessage_;
    }
    if (handler && message->topic)
        handler(message->topic, std::string(static_cast<const char*>(message->payload), std::size_t(message->payloadlen)));
}

} // namespace monitor
