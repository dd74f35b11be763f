#pragma once
// A rogue publisher of the tests' and benchmarks' own, through libmosquitto: records
// that look like a station's, at a given rate, on a thread of their own.
#include <mosquitto.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace monitortest {

class Flood {
public:
    // `rate` messages a second on `topic` (QoS `qos`) for `seconds`, from now. With
    // `names`, the topic's "%" is each message's number below it: as many station names.
    Flood(int port, std::string topic, int rate, double seconds, int qos, long names = 0)
    {
        mosquitto_lib_init();
        mosq_ = mosquitto_new(nullptr, true, this);
        mosquitto_max_inflight_messages_set(mosq_, 0);
        mosquitto_connect_callback_set(mosq_, [](mosquitto*, void* self, int rc) {
            if (rc == 0)
                static_cast<Flood*>(self)->connected_ = true;
        });
        mosquitto_connect(mosq_, "127.0.0.1", port, 30);
        mosquitto_loop_start(mosq_);
        thread_ = std::thread([this, topic = std::move(topic), rate, seconds, qos, names] {
            using Clock = std::chrono::steady_clock;
            for (int i = 0; i < 500 && !connected_; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const auto start = Clock::now();
            const std::string payload =
                R"({"id":"f00d","file":"p.dan","time":"12:00:00","timestamp":"2024-05-01T12:00:00+02:00",)"
                R"("values":{"T1":20.0,"Tx":300.0},"columns":["T1","Tx"],"line":"12:00:00 20.0 300.0"})";
            long sent = 0;
            for (;;) {
                const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
                if (elapsed >= seconds || stop_)
                    break;
                for (; sent < long(elapsed * rate) && (names == 0 || sent < names); ++sent) {
                    std::string t = topic;
                    if (const auto at = t.find('%'); names > 0 && at != std::string::npos)
                        t.replace(at, 1, std::to_string(sent));
                    if (mosquitto_publish(mosq_, nullptr, t.c_str(), int(payload.size()), payload.data(), qos,
                                          false) == MOSQ_ERR_SUCCESS)
                        ++published_;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            done_ = true;
        });
    }
    ~Flood()
    {
        stop_ = true;
        thread_.join();
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, true);
        mosquitto_destroy(mosq_);
    }
    bool done() const { return done_; }
    long published() const { return published_; }

private:
    mosquitto* mosq_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false}, done_{false}, connected_{false};
    std::atomic<long> published_{0};
};

} // namespace monitortest
