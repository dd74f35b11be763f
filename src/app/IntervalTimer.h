#pragma once
#include <QObject>
#include <QTimer>

// A timer driven like the window's designer timers: an enabled flag and an interval
// in milliseconds. It ticks only while enabled with an interval above 0; a plain QTimer
// with interval 0 would fire on every pass of the event loop instead of never.
class IntervalTimer : public QObject {
    Q_OBJECT
public:
    IntervalTimer(const QString& name, int intervalMs, bool enabled, QObject* parent,
                  Qt::TimerType type = Qt::CoarseTimer);

    bool isEnabled() const { return enabled; }
    // Switching on a running timer changes nothing; switching off stops it.
    void setEnabled(bool on);
    int interval() const { return intervalMs; }
    // A new interval restarts the count of a running timer.
    void setInterval(int ms);
    Qt::TimerType timerType() const { return timer.timerType(); }

signals:
    void timeout();

private:
    void apply();

    QTimer timer;
    bool enabled;
    int intervalMs;
};
