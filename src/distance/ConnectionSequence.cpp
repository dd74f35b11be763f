#include "distance/ConnectionSequence.h"

namespace distance {

ConnectionSequence::ConnectionSequence(ConnectionWindow& window, int& state, TPomiar& quantity)
    : w(window)
    , state(state)
    , quantity(quantity)
{
}

void ConnectionSequence::setProgress(int position)
{
    progress = position;
    w.setProgress(position);
}

void ConnectionSequence::start(bool resetProgress)
{
    ++questionNumber;
    questionOpen = false;
    running_ = true;
    if (resetProgress)
        setProgress(0);
    state = startState;
    w.setTimerEnabled(true);
}

void ConnectionSequence::tick()
{
    switch (state) {
    case startState:
        w.showWaitDialog();
        w.showBrowserPage();
        w.navigateToSensor();
        state = waitState;
        w.setTimerInterval(tickMs);
        break;
    case waitState:
        setProgress(progress + 1);
        if (progress >= waitTicks)
            state = checkState;
        break;
    case checkState:
        if (!w.pageLoading()) {
            w.showMeasurementPage();
            w.hideWaitDialog();
            w.setTimerEnabled(false);
            quantity.zero = 0;
            quantity.zeroText = "0.0";
            if (running_) {
                running_ = false;
                w.ended(true);
            }
        } else {
            w.setTimerEnabled(false);
            w.hideWaitDialog();
            questionOpen = true;
            const unsigned question = ++questionNumber;
            w.askRetry([this, question](bool yes) { answer(question, yes); });
        }
        break;
    default:
        // A state no step knows: nothing to do but stop ticking.
        w.setTimerEnabled(false);
        break;
    }
}

void ConnectionSequence::answer(unsigned question, bool yes)
{
    // An answer to a question of a run that "Start" has since replaced changes nothing.
    if (question != questionNumber || !questionOpen)
        return;
    questionOpen = false;
    if (yes) {
        setProgress(0);
        state = startState;
        w.setTimerEnabled(true);
    } else {
        w.showLocalPage();
        running_ = false;
        w.ended(false);
    }
}

} // namespace distance
