/*
 * Opens message boxes and file dialogs that return at once and hand their answer to a callback
 * later. BoxQuestions turns a Question into such a box, and QuestionsDoor passes each call to the
 * installed object or, without one, to its own BoxQuestions. The object name is a box's identity:
 * a repeated question finds the open box by it, and so does a withdrawal.
 */
#include "app/Questions.h"

#include <QFileDialog>
#include <QStringList>

namespace questions {

void show(QDialog* dialog)
{
    // Not modal: the window behind keeps taking presses and timer ticks (the operator
    // must be able to stop a series while a question waits). A parent keeps the box
    // above its window.
    dialog->setWindowModality(Qt::NonModal);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

QMessageBox* openBox(QWidget* parent, const QString& objectName, QMessageBox::Icon icon, const QString& title,
                     const QString& text, QMessageBox::StandardButtons buttons, std::function<void(bool yes)> answer)
{
    // The same question asked again while it waits: the operator gets the box that is
    // already there, and its first answer stands.
    if (parent) {
        // A closed box can remain a child until its deferred deletion runs, so only a visible one
        // counts as still waiting. Without a parent there is nowhere to search, and each call
        // opens a new box.
        for (auto* open : parent->findChildren<QMessageBox*>(objectName, Qt::FindDirectChildrenOnly)) {
            if (open->isVisible()) {
                open->raise();
                open->activateWindow();
                return open;
            }
        }
    }
    auto* box = new QMessageBox(icon, title, text, buttons, parent);
    box->setObjectName(objectName);
    // The box deletes itself after closing, so a caller must not keep the returned pointer beyond
    // that.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Any result but Yes, Cancel included, is heard as false. The check for an empty callback is
    // needed because tell() passes none, and calling an empty std::function throws.
    QObject::connect(box, &QMessageBox::finished, box, [answer = std::move(answer)](int result) {
        if (answer)
            answer(result == QMessageBox::Yes);
    });
    show(box);
    return box;
}

Question overwrite(const QString& name, const QString& fileName)
{
    return {name, QStringLiteral("Uwaga!"), QStringLiteral("Plik istnieje czy nadpisać?"), QMessageBox::Warning,
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, fileName};
}

Question error(const QString& message)
{
    return {QStringLiteral("errorBox"), QStringLiteral("KELVARIO"), message, QMessageBox::Critical, QMessageBox::Ok};
}

void askFileName(QFileDialog* dialog, QObject* context, const QString& folder, const QString& proposedName,
                 std::function<void(const QString& fileName)> answer)
{
    // Leaving before the connect keeps a second callback off the open dialog, and its folder and
    // name unchanged.
    if (dialog->isVisible())
        return;
    dialog->setDirectory(folder);
    dialog->selectFile(proposedName);
    // The dialog is the caller's and can be used again, so the connection ends after one answer;
    // otherwise earlier callbacks would run again with each later choice. If `context` is
    // destroyed first, the callback does not run.
    QObject::connect(
        dialog, &QDialog::finished, context,
        [dialog, answer = std::move(answer)](int result) {
            const QStringList chosen = dialog->selectedFiles();
            // The result is checked first because selectedFiles() may name something even after a
            // cancel.
            answer(result == QDialog::Accepted && !chosen.isEmpty() ? chosen.first() : QString());
        },
        Qt::SingleShotConnection);
    dialog->open();
}

} // namespace questions

void BoxQuestions::ask(const Question& q, std::function<void(bool yes)> answer)
{
    // A box without owner is not destroyed with the window. Not being the window's child, it is
    // also out of reach of withdraw() and of the search for a box already open.
    questions::openBox(q.withoutOwner ? nullptr : window_, q.name, q.icon, q.title, q.text, q.buttons,
                       std::move(answer));
}

void BoxQuestions::tell(const Question& q)
{
    ask(q, {});
}

void BoxQuestions::chooseFile(QFileDialog* dialog, const QString& folder, const QString& proposedName,
                              std::function<void(const QString& fileName)> answer)
{
    questions::askFileName(dialog, window_, folder, proposedName, std::move(answer));
}

void BoxQuestions::withdraw(const QString& name)
{
    // Closing only schedules the deletion, so the pointers in this list stay valid through the
    // loop.
    for (auto* open : window_->findChildren<QMessageBox*>(name, Qt::FindDirectChildrenOnly))
        open->close();
}

QuestionsDoor::QuestionsDoor(QWidget* window)
    : boxes_(window)
{
}

QuestionsDoor::~QuestionsDoor() = default;

void QuestionsDoor::install(std::unique_ptr<Questions> questions)
{
    // The object installed before is destroyed here. The choice is made anew at each call, so
    // holders of the door need no notice.
    installed_ = std::move(questions);
}

void QuestionsDoor::ask(const Question& question, std::function<void(bool yes)> answer)
{
    current().ask(question, std::move(answer));
}

void QuestionsDoor::tell(const Question& question)
{
    current().tell(question);
}

void QuestionsDoor::chooseFile(QFileDialog* dialog, const QString& folder, const QString& proposedName,
                               std::function<void(const QString& fileName)> answer)
{
    current().chooseFile(dialog, folder, proposedName, std::move(answer));
}

void QuestionsDoor::withdraw(const QString& name)
{
    current().withdraw(name);
}
