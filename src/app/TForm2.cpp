/*
 * Builds a small fixed-size, non-modal wait dialog, a label above a progress bar, and keeps the
 * operator from dismissing it. The bar starts at 0 of 100 and nothing here advances it; both
 * widgets are public for the code that shows the dialog.
 */
#include "app/TForm2.h"

#include "app/Look.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

TForm2::TForm2(QWidget* mainWindow)
    : QDialog(mainWindow,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
    , Label1(new QLabel(QStringLiteral("Czekaj,  synchronizacja..."), this))
    , ProgressBar1(new QProgressBar(this))
{
    setObjectName(QStringLiteral("TForm2"));
    setWindowTitle(QStringLiteral("Uwaga !"));
    setFont(look::sans(8));
    setModal(false);

    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFixedHeight(17);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(16, 8, 16, 14);
    box->addWidget(Label1, 0, Qt::AlignHCenter);
    box->addStretch(1);
    box->addWidget(ProgressBar1);
    setFixedSize(283, 88);
}

void TForm2::showEvent(QShowEvent* event)
{
    // Repeated on each show, so the dialog follows a main window that has moved since. window()
    // climbs to the top-level window, so the parent may also be a nested widget.
    if (QWidget* owner = parentWidget()) {
        const QRect frame = owner->window()->frameGeometry();
        QRect own = frameGeometry();
        own.moveCenter(frame.center());
        move(own.topLeft());
    }
    QDialog::showEvent(event);
}

// spontaneous() is true for a close that comes from the window system and false for one made by
// close() in the program.
void TForm2::closeEvent(QCloseEvent* event)
{
    // The operator cannot close it: the connection sequence hides it.
    if (event->spontaneous())
        event->ignore();
    else
        event->accept();
}

void TForm2::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) // would reject, that is hide, the dialog
        return;
    QDialog::keyPressEvent(event);
}
