#pragma once
// The sensor connection sequence run by Timer3's ticks: show the wait dialog and the
// browser page, send the browser to the sensor, give the page 100 ticks of 10 ms
// while the progress bar fills, then look whether it is still loading. Loaded: back to
// the measurement page with the zero reset. Still loading: ask whether to try again;
// No (or Cancel) shows the local page.
#include "sensors/TPomiar.h"

#include <functional>

namespace distance {

// What the sequence does to the window; the window implements it.
class ConnectionWindow {
public:
    virtual ~ConnectionWindow() = default;
    virtual void showWaitDialog() = 0;
    virtual void hideWaitDialog() = 0;
    // The progress bar shows the sequence's count.
    virtual void setProgress(int position) = 0;
    // The browser page becomes the shown page, whether its tab shows or not.
    virtual void showBrowserPage() = 0;
    // "Pomiary." shown, the browser tab hidden, the main window shown.
    virtual void showMeasurementPage() = 0;
    virtual void navigateToSensor() = 0;
    virtual void showLocalPage() = 0;
    // Still loading (busy).
    virtual bool pageLoading() = 0;
    virtual void setTimerEnabled(bool on) = 0;
    virtual void setTimerInterval(int ms) = 0;
    // The question whether to try again; the answer comes later, true only for Yes.
    virtual void askRetry(std::function<void(bool yes)> answer) = 0;
    // The sequence has ended, its last step done: the page loaded (`connected`), or
    // the operator said not to try again.
    virtual void ended(bool connected) = 0;
};

class ConnectionSequence {
public:
    static constexpr int startState = 0;
    static constexpr int waitState = 999;
    static constexpr int checkState = 1;
    static constexpr int tickMs = 10;
    // The ticks the page is given, one step of the progress bar each.
    static constexpr int waitTicks = 100;

    // `state` is the window's sensorConnectState; `quantity` its distance quantity.
    ConnectionSequence(ConnectionWindow& window, int& state, TPomiar& quantity);

    // Enters state 0 with Timer3 on. "Start" puts the count back to 0 first; start-up
    // does not. A question still open from an earlier run no longer counts.
    void start(bool resetProgress);
    // One tick of Timer3.
    void tick();
    // Started and not yet ended: ticking, or waiting for the answer to its question.
    bool running() const { return running_; }

private:
    void answer(unsigned question, bool yes);
    void setProgress(int position);

    ConnectionWindow& w;
    int& state;
    TPomiar& quantity;
    int progress = 0;            // what the progress bar shows
    unsigned questionNumber = 0; // the question an answer belongs to
    bool questionOpen = false;
    bool running_ = false;
};

} // namespace distance
