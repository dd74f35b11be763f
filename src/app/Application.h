#pragma once
#include <QApplication>
#include <QPointer>

class QMessageBox;

// The one catch point for errors that escape an event handler: the message is shown
// in a box and the program goes on. Boxes do not pile up: while one is open, further
// errors (from timer ticks, say) are dropped.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Shows an error message in a box that does not block the event loop; nothing
    // when a box is open already.
    static void showError(const QString& message);
    // The same, waiting until the operator closes it: for the entry point, after the
    // event loop has ended.
    static void showErrorAndWait(const QString& message);

private:
    static QPointer<QMessageBox> openBox;
};
