#pragma once
#include <QApplication>
#include <QPointer>

class QMessageBox;
class Questions;

// The one catch point for errors that escape an event handler: the message is shown
// in a box and the program goes on. Boxes do not pile up: while one is open, further
// errors (from timer ticks, say) are dropped.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Shows an error message in a box that does not block the event loop; nothing
    // when a box is open already. With a window's questions given, the box is theirs
    // (above that window); without, a box of its own.
    static void showError(const QString& message);
    // The questions errors are told through from now on; nullptr: none.
    static void showErrorsThrough(Questions* questions);
    // The same, waiting until the operator closes it: for the entry point, after the
    // event loop has ended.
    static void showErrorAndWait(const QString& message);

private:
    static QPointer<QMessageBox> openBox;
    static Questions* errorQuestions;
};
