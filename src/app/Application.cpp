#include "app/Application.h"

#include <QMessageBox>
#include <exception>

bool Application::showing = false;

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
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
    if (showing)
        return;
    showing = true;
    QMessageBox::critical(nullptr, QStringLiteral("KELVARIO"), message);
    showing = false;
}
