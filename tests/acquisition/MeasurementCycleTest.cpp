// The cycle's order of steps, with steps that continue at once or later, one cycle at
// a time, and presses that wait for the running cycle.
#include <gtest/gtest.h>

#include "acquisition/MeasurementCycle.h"

#include <stdexcept>
#include <string>
#include <vector>

using measurement::Cycle;

namespace {

// Steps that record their order and either continue at once or keep their
// continuation for the test to call.
struct Recorder {
    std::vector<std::string> order;
    Cycle::Next pendingPoll, pendingRead;
    bool pollAtOnce = true, readAtOnce = true;

    Cycle::Steps steps(bool poll = true, bool read = true, std::string name = "")
    {
        Cycle::Steps s;
        if (poll)
            s.poll = step("poll" + name, pollAtOnce, pendingPoll);
        if (read)
            s.readDistance = step("read" + name, readAtOnce, pendingRead);
        s.finish = [this, name] { order.push_back("finish" + name); };
        return s;
    }

    Cycle::Step step(std::string what, const bool& atOnce, Cycle::Next& pending)
    {
        return [this, what, &atOnce, &pending](Cycle::Next next) {
            order.push_back(what);
            if (atOnce)
                next();
            else
                pending = next;
        };
    }
};

using Order = std::vector<std::string>;

// Calls a kept continuation through a copy: the cycle it resumes may start the next
// one, whose step keeps its own continuation in the same place.
void resume(const Cycle::Next& pending)
{
    Cycle::Next next = pending;
    next();
}

} // namespace

TEST(MeasurementCycle, StepsRunInOrderWhetherTheyContinueAtOnceOrLater)
{
    Recorder r;
    Cycle cycle;
    ASSERT_TRUE(cycle.start(r.steps()));
    EXPECT_EQ(r.order, (Order{"poll", "read", "finish"}));
    EXPECT_FALSE(cycle.running());

    r.order.clear();
    r.pollAtOnce = r.readAtOnce = false;
    ASSERT_TRUE(cycle.start(r.steps()));
    EXPECT_EQ(r.order, Order{"poll"});
    EXPECT_TRUE(cycle.running());
    resume(r.pendingPoll);
    EXPECT_EQ(r.order, (Order{"poll", "read"}));
    resume(r.pendingRead);
    EXPECT_EQ(r.order, (Order{"poll", "read", "finish"}));
    EXPECT_FALSE(cycle.running());
}

TEST(MeasurementCycle, StepsSwitchedOffAreSkipped)
{
    Recorder r;
    Cycle cycle;
    cycle.start(r.steps(false, false));
    EXPECT_EQ(r.order, Order{"finish"});
    r.order.clear();
    cycle.start(r.steps(false, true));
    EXPECT_EQ(r.order, (Order{"read", "finish"}));
}

TEST(MeasurementCycle, OneCycleAtATime)
{
    Recorder r;
    r.pollAtOnce = false;
    Cycle cycle;
    ASSERT_TRUE(cycle.start(r.steps(true, false, "1")));
    EXPECT_FALSE(cycle.start(r.steps(true, false, "2"))); // a tick while it runs: skipped
    resume(r.pendingPoll);
    EXPECT_EQ(r.order, (Order{"poll1", "finish1"}));
    // A continuation called again, or one of an earlier cycle, changes nothing.
    resume(r.pendingPoll);
    ASSERT_TRUE(cycle.start(r.steps(true, false, "3")));
    Cycle::Next stale = r.pendingPoll;
    stale();
    stale();
    EXPECT_EQ(r.order, (Order{"poll1", "finish1", "poll3", "finish3"}));
}

// In a 1 s series each measurement's guard may go on without the unit; the unit's late
// answer then comes while the next cycle waits at the very same step.
TEST(MeasurementCycle, AContinuationOfAnEarlierCycleLeavesTheWaitingOneAlone)
{
    Recorder r;
    r.pollAtOnce = r.readAtOnce = false;
    Cycle cycle;
    ASSERT_TRUE(cycle.start(r.steps(true, true, "1")));
    const Cycle::Next late = r.pendingPoll;
    resume(late); // the guard
    resume(r.pendingRead);
    ASSERT_FALSE(cycle.running());

    ASSERT_TRUE(cycle.start(r.steps(true, true, "2")));
    resume(late); // the unit's answer to the first cycle
    EXPECT_EQ(r.order, (Order{"poll1", "read1", "finish1", "poll2"}));
    EXPECT_TRUE(cycle.running());

    resume(r.pendingPoll);
    resume(r.pendingRead);
    EXPECT_EQ(r.order, (Order{"poll1", "read1", "finish1", "poll2", "read2", "finish2"}));
}

TEST(MeasurementCycle, PressesWaitForTheRunningCycleAndKeepTheirOrder)
{
    Recorder r;
    r.pollAtOnce = false;
    Cycle cycle;
    cycle.whenIdle([&] { r.order.push_back("at once"); });
    EXPECT_EQ(r.order, Order{"at once"});

    r.order.clear();
    cycle.start(r.steps(true, false, "A"));
    // Two presses during the cycle, each taking a measurement of its own.
    cycle.whenIdle([&] { cycle.start(r.steps(true, false, "B")); });
    cycle.whenIdle([&] { cycle.start(r.steps(true, false, "C")); });
    EXPECT_EQ(r.order, Order{"pollA"});
    resume(r.pendingPoll);
    EXPECT_EQ(r.order, (Order{"pollA", "finishA", "pollB"}));
    EXPECT_TRUE(cycle.hasWaiting());
    resume(r.pendingPoll);
    resume(r.pendingPoll);
    EXPECT_EQ(r.order, (Order{"pollA", "finishA", "pollB", "finishB", "pollC", "finishC"}));
    EXPECT_FALSE(cycle.running());
    EXPECT_FALSE(cycle.hasWaiting());
}

TEST(MeasurementCycle, WaitingPressesWhoseCyclesEndAtOnceAllRun)
{
    Recorder r;
    r.pollAtOnce = false;
    Cycle cycle;
    cycle.start(r.steps(true, false, "A"));
    for (const char* name : {"B", "C", "D"})
        cycle.whenIdle([&, name] { cycle.start(r.steps(false, false, name)); });
    resume(r.pendingPoll);
    EXPECT_EQ(r.order, (Order{"pollA", "finishA", "finishB", "finishC", "finishD"}));
}

TEST(MeasurementCycle, DroppedPressesDoNotRun)
{
    Recorder r;
    r.pollAtOnce = false;
    Cycle cycle;
    cycle.start(r.steps(true, false));
    cycle.whenIdle([&] { r.order.push_back("press"); });
    cycle.dropWaiting();
    resume(r.pendingPoll);
    EXPECT_EQ(r.order, (Order{"poll", "finish"}));
}

TEST(MeasurementCycle, AFailingStepEndsItsCycle)
{
    Cycle cycle;
    Cycle::Steps s;
    s.poll = [](Cycle::Next) { throw std::runtime_error("no port"); };
    EXPECT_THROW(cycle.start(s), std::runtime_error);
    EXPECT_FALSE(cycle.running());
    Recorder r;
    EXPECT_TRUE(cycle.start(r.steps()));
}
