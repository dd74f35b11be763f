#pragma once
// The window's controls as the station is checked from outside: found by their
// objectName under the window, never through the window's members. Controls of the
// wait dialog (a child window) are found only when nothing else carries that name.
#include <QObject>
#include <QString>

#include <stdexcept>
#include <string>

template <class T = QObject>
T* control(const QObject& window, const char* name)
{
    const QList<QObject*> found = window.findChildren<QObject*>(QString::fromLatin1(name));
    QObject* chosen = nullptr;
    for (QObject* o : found) {
        bool inDialog = false;
        for (QObject* up = o->parent(); up && up != &window; up = up->parent())
            inDialog = inDialog || up->objectName() == QStringLiteral("TForm2");
        if (!chosen || !inDialog)
            chosen = o;
        if (!inDialog)
            break;
    }
    T* typed = dynamic_cast<T*>(chosen);
    if (!typed)
        throw std::runtime_error(std::string("no control named ") + name + " of the expected kind");
    return typed;
}
