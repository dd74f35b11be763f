#pragma once
// The window's questions to the operator. None holds the event loop: each box or dialog
// opens and answers later through its callback, so timers and exchanges go on.
#include <QMessageBox>
#include <QString>

#include <functional>

class QDialog;
class QFileDialog;
class QObject;
class QWidget;

namespace questions {

// Shows a dialog without modality, above its parent window.
void show(QDialog* dialog);

// A box named `objectName`, deleted once answered; `answer` (may be empty) hears true
// only for Yes. While a box of that name under `parent` is still open, that one is
// raised instead and `answer` is dropped.
QMessageBox* openBox(QWidget* parent, const QString& objectName, QMessageBox::Icon icon, const QString& title,
                     const QString& text, QMessageBox::StandardButtons buttons, std::function<void(bool yes)> answer);

// "Plik istnieje czy nadpisać?" with Yes, No, Cancel; true only for Yes.
void askOverwrite(QWidget* parent, const QString& objectName, std::function<void(bool overwrite)> answer);

// `dialog` opened on `folder` with `proposedName`; the full name chosen, or empty when
// cancelled. A dialog that is already open is left to its first question.
void askFileName(QFileDialog* dialog, QObject* context, const QString& folder, const QString& proposedName,
                 std::function<void(const QString& fileName)> answer);

} // namespace questions
