#pragma once
// The distance sensor's connection sequence with its ticks given by the test, each
// through the window's real handler: the first sends the browser to the address, the
// rest follow once that load has ended, so that the outcome does not hang on how busy
// this machine is.
#include "app/IntervalTimer.h"
#include "app/LabeledEdit.h"
#include "app/TForm1.h"
#include "support/Controls.h"

#include <QObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QString>
#include <QTest>
#include <QWebEngineView>

#include <functional>

// "Start" on the browser page with `address`; `afterFirstTick` looks at the window while
// the page loads. True when the sequence has ended.
inline bool connectStepwise(TForm1& form, const QString& address, const std::function<void()>& afterFirstTick = {})
{
    auto* timer = control<IntervalTimer>(form, "Timer3");
    QObject::disconnect(timer, &IntervalTimer::timeout, &form, &TForm1::Timer3Timer);
    control<LabeledEdit>(form, "LabeledEdit3")->setText(address);
    QSignalSpy loaded(control<QWebEngineView>(form, "WebBrowser1"), &QWebEngineView::loadFinished);
    control<QPushButton>(form, "Button5")->click();
    if (!timer->isEnabled())
        return false;
    form.Timer3Timer();
    if (afterFirstTick)
        afterFirstTick();
    if (!QTest::qWaitFor([&] { return loaded.count() > 0; }, 30000))
        return false;
    for (int n = 0; n < 1000 && timer->isEnabled(); ++n)
        form.Timer3Timer();
    return !timer->isEnabled();
}
