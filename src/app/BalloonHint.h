#pragma once
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

// The slow hint style of some controls: their tool tip shows only after the pointer has
// rested on them for `delay` ms, and goes away after `hideAfter` ms.
class BalloonHint : public QObject {
    Q_OBJECT
public:
    BalloonHint(const QString& name, QObject* parent);

    int delay() const { return delayMs; }
    int hideAfter() const { return hideAfterMs; }
    void setDelays(int delayMs, int hideAfterMs);

    // The widget's tool tip is shown with this hint's timing.
    void attach(QWidget* widget);
    // The widget keeps its tool tip text but never shows it.
    static void suppress(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPending();

    int delayMs = 3000;
    int hideAfterMs = 5000;
    QTimer wait;
    QPointer<QWidget> pending;
};
