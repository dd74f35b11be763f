/*
 * Shows tool tips after a delay of its own, through an event filter on the attached widgets.
 * Entering a widget starts a single-shot timer, and the tip appears at the pointer when it runs
 * out. One timer and one pending widget are shared, so entering another widget restarts the wait.
 */
#include "app/BalloonHint.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QToolTip>
#include <QWidget>

namespace {

class HintBlocker : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override
    {
        return event->type() == QEvent::ToolTip;
    }
};

} // namespace

BalloonHint::BalloonHint(const QString& name, QObject* parent)
    : QObject(parent)
{
    setObjectName(name);
    wait.setSingleShot(true);
    connect(&wait, &QTimer::timeout, this, &BalloonHint::showPending);
}

void BalloonHint::setDelays(int delay, int hide)
{
    delayMs = delay;
    hideAfterMs = hide;
}

void BalloonHint::attach(QWidget* widget)
{
    widget->installEventFilter(this);
}

void BalloonHint::suppress(QWidget* widget)
{
    // One blocker, made at the first call and owned by qApp, serves every suppressed widget.
    static HintBlocker* blocker = nullptr;
    if (!blocker)
        blocker = new HintBlocker(qApp);
    widget->installEventFilter(blocker);
}

bool BalloonHint::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::ToolTip:
        return true; // the style's own, quicker tool tip is replaced by ours
    case QEvent::Enter:
        pending = widget;
        wait.start(delayMs);
        break;
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::Hide:
        // A late leave from an earlier widget must not cancel the wait a newer one has begun.
        if (pending == widget) {
            wait.stop();
            pending = nullptr;
            QToolTip::hideText();
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void BalloonHint::showPending()
{
    // During the wait the widget may have been deleted, which nulls the QPointer, or hidden.
    if (pending && pending->isVisible() && !pending->toolTip().isEmpty())
        QToolTip::showText(QCursor::pos(), pending->toolTip(), pending, {}, hideAfterMs);
}
