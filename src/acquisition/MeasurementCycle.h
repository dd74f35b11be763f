#pragma once
// The measurement cycle as a small state machine: poll the unit, read the distance,
// finish (compose, log, show). The steps that wait for the unit or the sensor page are
// handed a continuation and the cycle goes on when they call it, later or at once; the
// caller's thread is never held. Only one cycle runs at a time.
#include <deque>
#include <functional>

namespace measurement {

class Cycle {
public:
    using Next = std::function<void()>;
    // A step that waits: it calls its Next once when done. An empty step is skipped.
    using Step = std::function<void(Next next)>;

    struct Steps {
        Step poll;                    // ask the unit for its values
        Step readDistance;            // read the sensor page
        std::function<void()> finish; // compose, log and show the measurement
    };

    // Starts a cycle and runs it as far as its steps allow; false, with nothing done,
    // when a cycle runs already.
    bool start(Steps steps);
    bool running() const { return running_; }

    // Runs `action` at once when no cycle runs and nothing waits; otherwise when the
    // running cycle and the actions asked before this one are done.
    void whenIdle(std::function<void()> action);
    bool hasWaiting() const { return !waiting_.empty(); }
    // Forgets the actions not yet run.
    void dropWaiting() { waiting_.clear(); }

private:
    enum Stage { pollStage, distanceStage, finishStage };

    void advance(unsigned id, Stage stage);
    Next nextFor(unsigned id, Stage stage);
    void end();
    void runWaiting();

    unsigned id_ = 0; // a continuation of an earlier cycle, or called twice, is ignored
    Stage stage_ = pollStage;
    bool running_ = false;
    bool draining_ = false;
    Steps steps_;
    std::deque<std::function<void()>> waiting_;
};

} // namespace measurement
