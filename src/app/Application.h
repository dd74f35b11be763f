#pragma once
#include <QApplication>

// The one catch point for errors that escape an event handler: the message is shown
// in a box and the program goes on. Boxes do not pile up: while one is shown, further
// errors (from timer ticks, say) are dropped.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Shows an error message once; used by notify and by the entry point.
    static void showError(const QString& message);

private:
    static bool showing;
};
