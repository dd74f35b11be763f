#include "app/Application.h"

#include "app/Questions.h"
#include "distance/SensorBrowser.h"

#include <QLoggingCategory>
#include <QMessageBox>
#include <QThread>
#include <exception>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

QPointer<QMessageBox> Application::openBox;
Questions* Application::errorQuestions = nullptr;

namespace {
// What has to be in place before the application object, which starts the browser
// engine's ground work; gives back `argc` for the base class.
int& beforeStart(int& argc)
{
    SensorBrowser::keepHiddenPagesRunning();
    // The browser engine's report of its graphics set-up and switches, some 25 lines at
    // every start, is for whoever looks into the engine:
    // QT_LOGGING_RULES="qt.webenginecontext.info=true" brings it back.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    return argc;
}
} // namespace

Application::Application(int& argc, char** argv)
    : QApplication(beforeStart(argc), argv)
{
#if defined(__GLIBC__)
    // The line boxes rebuild their text buffers (megabytes) now and then as their oldest
    // lines go. glibc raises its threshold for giving large blocks back to the system
    // each time one is freed, so over days those buffers stay in its free pool and
    // resident memory creeps up although the memory in use does not. A fixed threshold
    // (glibc's own starting value) hands them back.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        showError(QString::fromUtf8(e.what()));
    } catch (...) {
        showError(QString());
    }
    return false;
}

void Application::showError(const QString& message)
{
    // Boxes belong to the user-interface thread; an error caught elsewhere goes there.
    if (QThread::currentThread() != qApp->thread()) {
        QMetaObject::invokeMethod(qApp, [message] { showError(message); }, Qt::QueuedConnection);
        return;
    }
    if (errorQuestions) {
        errorQuestions->tell(questions::error(message));
        return;
    }
    // A closed box lingers until its deferred deletion; only one still shown counts.
    if (openBox && openBox->isVisible()) {
        openBox->raise();
        return;
    }
    const Question q = questions::error(message);
    auto* box = new QMessageBox(q.icon, q.title, q.text, q.buttons);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(q.name);
    openBox = box;
    questions::show(box);
}

void Application::showErrorsThrough(Questions* questions)
{
    errorQuestions = questions;
}

void Application::showErrorAndWait(const QString& message)
{
    QMessageBox::critical(nullptr, QStringLiteral("KELVARIO"), message);
}
