#pragma once
// A subscriber of the test's own, through libmosquitto: every message it gets, in
// order, with the time it came. With an id, its session is persistent: what the broker
// holds for it while it is away, or while the broker itself restarts, arrives after.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <mosquitto.h>

#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace monitortest {

class Subscriber {
public:
    Subscriber(int port, const std::string& pattern, const char* id = nullptr, const std::string& caFile = {},
               const std::string& user = {}, const std::string& password = {})
    {
        mosquitto_lib_init();
        mosq_ = mosquitto_new(id, id == nullptr, this);
        if (!caFile.empty())
            mosquitto_tls_set(mosq_, caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        if (!user.empty())
            mosquitto_username_pw_set(mosq_, user.c_str(), password.c_str());
        mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
        mosquitto_connect_callback_set(mosq_, [](mosquitto* m, void* self, int rc) {
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, static_cast<Subscriber*>(self)->pattern_.c_str(), 1);
        });
        mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* msg) {
            auto* s = static_cast<Subscriber*>(self);
            std::lock_guard lock(s->mutex_);
            s->messages_.emplace_back(msg->topic, std::string(static_cast<const char*>(msg->payload), msg->payloadlen));
            s->arrived_.push_back(std::chrono::steady_clock::now());
        });
        pattern_ = pattern;
        mosquitto_connect(mosq_, "127.0.0.1", port, 5);
        mosquitto_loop_start(mosq_);
    }
    ~Subscriber()
    {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, true);
        mosquitto_destroy(mosq_);
    }
    // A message of the test's own through the same connection (QoS 1).
    void publish(const std::string& topic, const std::string& payload, bool retain = false)
    {
        mosquitto_publish(mosq_, nullptr, topic.c_str(), int(payload.size()), payload.data(), 1, retain);
    }
    std::vector<std::pair<std::string, std::string>> messages(const std::string& topic = {}) const
    {
        std::lock_guard lock(mutex_);
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& m : messages_)
            if (topic.empty() || m.first == topic)
                out.push_back(m);
        return out;
    }
    // One message and when it came.
    struct Arrival {
        std::chrono::steady_clock::time_point at;
        std::string topic, payload;
    };
    // The messages from the `from`th on, in order of arrival.
    std::vector<Arrival> arrivals(std::size_t from = 0) const
    {
        std::lock_guard lock(mutex_);
        std::vector<Arrival> out;
        for (std::size_t i = from; i < messages_.size(); ++i)
            out.push_back({arrived_[i], messages_[i].first, messages_[i].second});
        return out;
    }
    // The "time" of each measurement message, in order of arrival.
    std::vector<std::string> times() const
    {
        std::vector<std::string> out;
        for (const auto& [topic, payload] : messages("kelvario/lab1/measurement"))
            out.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(payload))
                              .object()["time"].toString().toStdString());
        return out;
    }

private:
    mosquitto* mosq_ = nullptr;
    std::string pattern_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> messages_;
    std::vector<std::chrono::steady_clock::time_point> arrived_;
};

} // namespace monitortest
