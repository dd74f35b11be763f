/*
 * Keeps the inner timer in step with the enabled flag and the interval: a changed value is stored,
 * then apply() starts or stops the timer.
 */
#include "app/IntervalTimer.h"

IntervalTimer::IntervalTimer(const QString& name, int ms, bool on, QObject* parent,
                             Qt::TimerType type)
    : QObject(parent)
    , enabled(on)
    , intervalMs(ms)
{
    setObjectName(name);
    timer.setTimerType(type);
    connect(&timer, &QTimer::timeout, this, &IntervalTimer::timeout);
    apply();
}

void IntervalTimer::setEnabled(bool on)
{
    // Without this return, switching on again would restart the count and delay the next tick.
    if (on == enabled)
        return;
    enabled = on;
    apply();
}

void IntervalTimer::setInterval(int ms)
{
    if (ms == intervalMs)
        return;
    intervalMs = ms;
    apply();
}

void IntervalTimer::apply()
{
    if (enabled && intervalMs > 0)
        timer.start(intervalMs);
    else
        timer.stop();
}
