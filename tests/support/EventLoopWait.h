#pragma once
// Waiting the way the station's own loop runs: the event loop turns until `done` holds
// or the time is up, checked every few milliseconds. (A wait that slept between passes
// would deliver the window's ticks late and show as a stall of its own.)
#include <QEventLoop>
#include <QTimer>

#include <functional>

inline bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}
