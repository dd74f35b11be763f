#include "acquisition/MeasurementCycle.h"

#include <utility>

namespace measurement {

bool Cycle::start(Steps steps)
{
    if (running_)
        return false;
    running_ = true;
    ++id_;
    stage_ = pollStage;
    steps_ = std::move(steps);
    advance(id_, pollStage);
    return true;
}

Cycle::Next Cycle::nextFor(unsigned id, Stage stage)
{
    return [this, id, stage] { advance(id, stage); };
}

void Cycle::advance(unsigned id, Stage stage)
{
    if (!running_ || id != id_ || stage != stage_)
        return;
    try {
        for (;;) {
            // Each step is called through a copy: a step that continues at once may end
            // this cycle and start the next, which replaces steps_.
            if (stage_ == pollStage) {
                stage_ = distanceStage;
                if (Step poll = steps_.poll) {
                    poll(nextFor(id, distanceStage));
                    return;
                }
            } else if (stage_ == distanceStage) {
                stage_ = finishStage;
                if (Step read = steps_.readDistance) {
                    read(nextFor(id, finishStage));
                    return;
                }
            } else {
                if (auto finish = steps_.finish)
                    finish();
                end();
                return;
            }
        }
    } catch (...) {
        // A failing step ends its cycle; the next tick or press starts afresh.
        if (running_ && id == id_)
            end();
        throw;
    }
}

void Cycle::end()
{
    running_ = false;
    runWaiting();
}

void Cycle::whenIdle(std::function<void()> action)
{
    waiting_.push_back(std::move(action));
    if (!running_)
        runWaiting();
}

void Cycle::runWaiting()
{
    // A waiting action whose cycle ends at once would come back here; the loop of the
    // outer call goes on with the rest instead of nesting deeper.
    if (draining_)
        return;
    draining_ = true;
    while (!running_ && !waiting_.empty()) {
        std::function<void()> action = std::move(waiting_.front());
        waiting_.pop_front();
        try {
            action();
        } catch (...) {
            draining_ = false;
            throw;
        }
    }
    draining_ = false;
}

} // namespace measurement
