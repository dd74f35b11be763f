#pragma once
// The window's controls as the station is checked from outside: found by their
// objectName under the window, never through the window's members. Controls of the
// wait dialog (a child window) are found only when nothing else carries that name.
#include <QObject>
#include <QString>

#include <stdexcept>
#include <string>

// True for the wait dialog's own controls (the dialog itself is not one of them).
inline bool inWaitDialog(const QObject* o, const QObject& window)
{
    for (const QObject* up = o->parent(); up && up != &window; up = up->parent())
        if (up->objectName() == QStringLiteral("TForm2"))
            return true;
    return false;
}

template <class T = QObject>
T* control(const QObject& window, const char* name)
{
    const QList<QObject*> found = window.findChildren<QObject*>(QString::fromLatin1(name));
    QObject* chosen = found.isEmpty() ? nullptr : found.first();
    for (QObject* o : found) {
        if (!inWaitDialog(o, window)) {
            chosen = o;
            break;
        }
    }
    T* typed = dynamic_cast<T*>(chosen);
    if (!typed)
        throw std::runtime_error(std::string("no control named ") + name + " of the expected kind");
    return typed;
}
