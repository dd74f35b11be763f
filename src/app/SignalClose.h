#pragma once
// SIGTERM (a logout, a service stop), SIGINT (Ctrl-C) and SIGHUP (a closed terminal)
// close the station as its window's close does, so the settings are written and the
// exchange in progress ends whole, instead of ending the process where it stands. The
// signal handler only writes the signal's number into a pipe; the event loop reads it
// and closes the window on its own thread. Where there are no such signals this does
// nothing.
#include "app/Questions.h"

#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

class SignalClose : public QObject {
    Q_OBJECT
public:
    // `close` runs on this thread, with the signal's name, for the first of the signals;
    // from then on the signals have their default effect again, so a second one ends
    // the process at once.
    explicit SignalClose(std::function<void(const QString& signalName)> close, QObject* parent = nullptr);
    ~SignalClose() override;

private:
    void received();

    std::function<void(const QString&)> close_;
    QSocketNotifier* notifier_ = nullptr;
};

// The questions of a closing that nobody is there to answer: each is written to standard
// error with what was decided. A yes-or-no question is answered Yes, so the closing goes
// on (the process has been asked to end and will be ended anyway); a message does not
// hold the program open until it is read; a file is never chosen.
class UnattendedQuestions : public Questions {
public:
    explicit UnattendedQuestions(QString why)
        : why_(std::move(why))
    {
    }
    void ask(const Question& question, std::function<void(bool yes)> answer) override;
    void tell(const Question& question) override;
    void chooseFile(QFileDialog* dialog, const QString& folder, const QString& proposedName,
                    std::function<void(const QString& fileName)> answer) override;
    void withdraw(const QString&) override {}

private:
    void note(const Question& question, const char* decision) const;
    QString why_;
};
