#pragma once
// The window's measurements as an outside check sees them: the lines they log (the
// window's measurementTaken) and the link to the unit. A measurement in flight either
// waits for the unit, and the link is busy, or reads the sensor page, which takes a
// few milliseconds and ends with its line; so once the link is free and no line has
// come for a while, no measurement runs and none is about to log.
#include "app/TForm1.h"
#include "controller/ControllerLink.h"

#include <QElapsedTimer>
#include <QObject>

class MeasurementWatch {
public:
    explicit MeasurementWatch(TForm1& form)
        : form(form)
    {
        sinceLine.start();
        taken = QObject::connect(&form, &TForm1::measurementTaken, &form, [this] {
            ++lines;
            sinceLine.restart();
        });
    }
    ~MeasurementWatch() { QObject::disconnect(taken); }
    MeasurementWatch(const MeasurementWatch&) = delete;
    MeasurementWatch& operator=(const MeasurementWatch&) = delete;

    // `n` lines logged in all since the watch began, and no exchange waits.
    bool logged(int n) const { return lines >= n && !form.link().busy(); }
    // The link free and no line for `quietMs`.
    bool settled(int quietMs = 200) const { return !form.link().busy() && sinceLine.elapsed() >= quietMs; }

    int lines = 0;

private:
    TForm1& form;
    QElapsedTimer sinceLine;
    QMetaObject::Connection taken;
};
