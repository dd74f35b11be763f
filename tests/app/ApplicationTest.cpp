/*
 * Checks that an exception escaping an event handler is shown to the user as one error box while
 * the event loop goes on. The tests post events to a handler that throws, or report an error from
 * a worker thread, then run the loop until the result appears. They find it among the visible
 * message boxes or, when errors are routed to a ScriptedQuestions, in its list. Boxes and routing
 * outlast a single test, so each test closes its boxes and the routing is taken back.
 */
#include "app/Application.h"
#include "support/ScriptedQuestions.h"

#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include "support/QtTestApp.h"

#include <memory>
#include <stdexcept>

namespace {


// Runs before main, so the environment is registered before the tests start; googletest owns and
// deletes it. The variable exists for that side effect alone.
[[maybe_unused]] auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<Application>);

// A handler that fails half-way, after writing part of its work.
class FailingHandler : public QObject {
public:
    int written = 0;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        // Counted before the throw, so the count shows the handler was entered even though it
        // never returns normally.
        ++written;
        throw std::runtime_error("'abc' is not a valid floating point value");
    }
};

QList<QMessageBox*> errorBoxes()
{
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            boxes << box;
    return boxes;
}

TEST(Application, AnErrorEscapingAHandlerShowsOneBoxAndTheLoopGoesOn)
{
    FailingHandler handler;
    for (int i = 0; i < 3; ++i) // as from three timer ticks in a row
        QCoreApplication::postEvent(&handler, new QEvent(QEvent::User));
    bool loopRan = false;
    // Fires only if the loop is still running after the three errors.
    QTimer::singleShot(20, [&] { loopRan = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return loopRan; }, 2000));

    EXPECT_EQ(handler.written, 3) << "each handler ran up to its error";
    const QList<QMessageBox*> boxes = errorBoxes();
    // An ASSERT, because front() on an empty list is undefined.
    ASSERT_EQ(boxes.size(), 1) << "boxes do not pile up";
    EXPECT_EQ(boxes.front()->text(), QStringLiteral("'abc' is not a valid floating point value"));
    EXPECT_EQ(boxes.front()->windowModality(), Qt::NonModal) << "the window behind goes on taking input";

    boxes.front()->accept();
    ASSERT_TRUE(QTest::qWaitFor([] { return errorBoxes().isEmpty(); }, 2000));
    QCoreApplication::postEvent(&handler, new QEvent(QEvent::User));
    ASSERT_TRUE(QTest::qWaitFor([] { return errorBoxes().size() == 1; }, 2000)) << "the next error shows again";
    errorBoxes().front()->accept();
}

} // namespace

namespace {

TEST(Application, AnErrorCaughtOnAnotherThreadIsShownOnTheWindowThread)
{
    std::unique_ptr<QThread> worker(QThread::create([] { Application::showError(QStringLiteral("z wątku")); }));
    worker->start();
    // This thread handles no events while it waits, so showError has to return without waiting for
    // the box. The box comes up once qWaitFor runs the loop.
    ASSERT_TRUE(worker->wait(5000));
    ASSERT_TRUE(QTest::qWaitFor([] { return errorBoxes().size() == 1; }, 2000));
    QMessageBox* box = errorBoxes().front();
    EXPECT_EQ(box->thread(), qApp->thread());
    EXPECT_EQ(box->text(), QStringLiteral("z wątku"));
    box->accept();
    ASSERT_TRUE(QTest::qWaitFor([] { return errorBoxes().isEmpty(); }, 2000));
}

} // namespace

namespace {

// With a window's questions given (as the program's entry point gives its window's),
// an error escaping a handler, on this thread or another, is told through them as the
// one error box; without them again, it has a box of its own.
TEST(Application, ErrorsAreToldThroughTheWindowsQuestionsWhenGiven)
{
    ScriptedQuestions questions;
    Application::showErrorsThrough(&questions);
    FailingHandler handler;
    QCoreApplication::postEvent(&handler, new QEvent(QEvent::User));
    std::unique_ptr<QThread> worker(QThread::create([] { Application::showError(QStringLiteral("z wątku")); }));
    worker->start();
    ASSERT_TRUE(worker->wait(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return questions.told.size() == 2; }, 2000));
    // Taken back before `questions` goes out of scope, and because the last part needs a box of
    // its own.
    Application::showErrorsThrough(nullptr);
    QStringList texts;
    for (const Question& q : questions.told) {
        EXPECT_EQ(q.name, QStringLiteral("errorBox"));
        EXPECT_EQ(q.title, QStringLiteral("KELVARIO"));
        EXPECT_EQ(q.icon, QMessageBox::Critical);
        texts << q.text;
    }
    // The order in which the two threads' errors arrive is not fixed, so the texts are sorted
    // before they are compared.
    texts.sort();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("'abc' is not a valid floating point value"), QStringLiteral("z wątku")}));
    EXPECT_TRUE(errorBoxes().isEmpty());

    Application::showError(QStringLiteral("bez okna"));
    // Called on the window thread, showError has the box up when it returns, so no waiting is
    // needed.
    ASSERT_EQ(errorBoxes().size(), 1);
    EXPECT_EQ(errorBoxes().front()->text(), QStringLiteral("bez okna"));
    errorBoxes().front()->accept();
    ASSERT_TRUE(QTest::qWaitFor([] { return errorBoxes().isEmpty(); }, 2000));
}

} // namespace
