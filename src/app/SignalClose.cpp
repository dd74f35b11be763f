/*
 * Turns the first closing signal into a call made from the event loop, and answers a closing's
 * questions without an operator. The handler sends one byte through a socket pair; the notifier at
 * the other end wakes received(), which restores the default signal effects and runs the callback.
 * The pair is global because a signal handler is given no object, so one SignalClose at a time is
 * active.
 */
#include "app/SignalClose.h"

#include <QSocketNotifier>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX
namespace {

constexpr int closingSignals[] = {SIGTERM, SIGINT, SIGHUP};
int pipeEnds[2] = {-1, -1}; // [0] written by the handler, [1] read by the event loop

void onSignal(int number)
{
    // write may change errno, and the signal can land between a system call and the interrupted
    // code's check of errno.
    const int saved = errno;
    const char byte = char(number);
    [[maybe_unused]] const ssize_t n = ::write(pipeEnds[0], &byte, 1);
    errno = saved;
}

void handleWith(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : closingSignals)
        ::sigaction(s, &action, nullptr);
}

QString nameOf(int number)
{
    switch (number) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QStringLiteral("signal %1").arg(number);
    }
}

} // namespace
#endif

SignalClose::SignalClose(std::function<void(const QString&)> close, QObject* parent)
    : QObject(parent)
    , close_(std::move(close))
{
#ifdef Q_OS_UNIX
    // An object made while the pair is open gets no notifier, so its destructor leaves the first
    // one's handlers and descriptors alone. Non-blocking ends keep the handler from hanging on a
    // full buffer.
    if (pipeEnds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pipeEnds) != 0)
        return;
    notifier_ = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalClose::received);
    handleWith(onSignal);
#endif
}

SignalClose::~SignalClose()
{
#ifdef Q_OS_UNIX
    if (!notifier_)
        return;
    // Handlers go first, so that no signal writes to a closed descriptor; the notifier goes before
    // the descriptor it watches.
    handleWith(SIG_DFL);
    delete notifier_;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
#endif
}

void SignalClose::received()
{
#ifdef Q_OS_UNIX
    char byte = 0;
    if (::read(pipeEnds[1], &byte, 1) != 1)
        return;
    // Done before close_, so that a signal arriving during the closing has its default effect.
    notifier_->setEnabled(false);
    handleWith(SIG_DFL);
    const QString name = nameOf(byte);
    std::fprintf(stderr, "kelvario: %s: closing as the window's close does (a second signal ends it at once).\n",
                 qPrintable(name));
    std::fflush(stderr);
    close_(name);
#endif
}

void UnattendedQuestions::note(const Question& question, const char* decision) const
{
    std::fprintf(stderr, "kelvario: closing on %s: \"%s\" (%s): %s\n", qPrintable(why_),
                 question.text.toLocal8Bit().constData(), qPrintable(question.name), decision);
    std::fflush(stderr);
}

// The answer runs before this returns, inside the asker's own call.
void UnattendedQuestions::ask(const Question& question, std::function<void(bool yes)> answer)
{
    note(question, "answered Yes, the closing goes on");
    if (answer)
        answer(true);
}

void UnattendedQuestions::tell(const Question& question)
{
    note(question, "written here, not shown");
}

void UnattendedQuestions::chooseFile(QFileDialog*, const QString&, const QString&,
                                     std::function<void(const QString&)> answer)
{
    std::fprintf(stderr, "kelvario: closing on %s: no file chosen\n", qPrintable(why_));
    if (answer)
        answer(QString());
}
