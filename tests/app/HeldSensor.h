#pragma once
// The distance a window test measures, as the station gets it: ncdt-sim holding a value
// (its value switch, --hold at start and "value MM" on its control FIFO), the window's
// real browser connected to it. A value set is waited for until "Pomiar" on the browser
// page shows it, so the next measurement reads exactly that value.
#include "StepwiseConnection.h"

#include "app/TForm1.h"
#include "sim/PageProcess.h"
#include "support/Controls.h"

#include <QPushButton>
#include <QTest>

class HeldSensor {
public:
    // `value` as the page shows it, "12.345".
    explicit HeldSensor(const QString& value)
        // The page's own script fetches the value at a pace a busy machine keeps up
        // with, so its requests never queue behind each other.
        : sensor({QStringLiteral("--hold"), value, QStringLiteral("--refresh"), QStringLiteral("250")})
    {
    }

    // "Start" on the browser page with the simulated sensor's address, the sequence run
    // step by step; true when connected and `value` is read.
    bool connect(TForm1& form, const QString& value)
    {
        if (sensor.page.address.isEmpty())
            return false;
        // A browser never shown loads the page but does not run its script.
        form.show();
        return connectStepwise(form, sensor.page.address) && shown(form, value);
    }

    // The value from now on, "1.100"; true once the station reads it.
    bool set(TForm1& form, const QString& value)
    {
        return sensor.tell("value " + value.toUtf8()) && shown(form, value);
    }

private:
    // "Pomiar" pressed until its caption, the raw value read from the page, is `value`.
    static bool shown(TForm1& form, const QString& value)
    {
        auto* pomiar = control<QPushButton>(form, "Button2");
        return QTest::qWaitFor([&] {
            pomiar->click();
            return QTest::qWaitFor([&] { return pomiar->text() == value; }, 300);
        }, 15000);
    }

    simtest::ControlledPage sensor;
};
