#include "app/Questions.h"

#include <QFileDialog>
#include <QStringList>

namespace questions {

QMessageBox* openBox(QWidget* parent, const QString& objectName, QMessageBox::Icon icon, const QString& title,
                     const QString& text, QMessageBox::StandardButtons buttons, std::function<void(bool yes)> answer)
{
    auto* box = new QMessageBox(icon, title, text, buttons, parent);
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [answer = std::move(answer)](int result) {
        if (answer)
            answer(result == QMessageBox::Yes);
    });
    box->open();
    return box;
}

void askOverwrite(QWidget* parent, const QString& objectName, std::function<void(bool overwrite)> answer)
{
    openBox(parent, objectName, QMessageBox::Warning, QStringLiteral("Uwaga!"),
            QStringLiteral("Plik istnieje czy nadpisać?"), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
            std::move(answer));
}

void askFileName(QFileDialog* dialog, QObject* context, const QString& folder, const QString& proposedName,
                 std::function<void(const QString& fileName)> answer)
{
    if (dialog->isVisible())
        return;
    dialog->setDirectory(folder);
    dialog->selectFile(proposedName);
    QObject::connect(
        dialog, &QDialog::finished, context,
        [dialog, answer = std::move(answer)](int result) {
            const QStringList chosen = dialog->selectedFiles();
            answer(result == QDialog::Accepted && !chosen.isEmpty() ? chosen.first() : QString());
        },
        Qt::SingleShotConnection);
    dialog->open();
}

} // namespace questions
