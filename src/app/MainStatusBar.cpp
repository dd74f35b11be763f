#include "app/MainStatusBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

MainStatusBar::MainStatusBar(QWidget* parent)
    : QStatusBar(parent)
    , row(new QWidget(this))
{
    setObjectName(QStringLiteral("StatusBar"));
    setSizeGripEnabled(false);
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    for (int i = 0; i < panelCount; ++i) {
        panels[i] = new QLabel(row);
        panels[i]->setObjectName(QStringLiteral("StatusBarPanel%1").arg(i));
        panels[i]->setTextFormat(Qt::PlainText);
        panels[i]->setFrameShape(QFrame::StyledPanel);
        panels[i]->setFrameShadow(QFrame::Sunken);
        panels[i]->setMinimumWidth(1);
        box->addWidget(panels[i], i == messagePanel ? 1 : 0);
    }
    panels[0]->setFixedWidth(portPanelEdge);
    panels[1]->setFixedWidth(linkPanelWidth);
    addPermanentWidget(row, 1);
    // The bar keeps a small margin before its first widget; panel 0 gives it back.
    row->installEventFilter(this);
}

bool MainStatusBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == row && event->type() == QEvent::Move)
        panels[0]->setFixedWidth(std::max(1, portPanelEdge - row->x()));
    return QStatusBar::eventFilter(watched, event);
}

QLabel* MainStatusBar::panel(int index) const
{
    return index >= 0 && index < panelCount ? panels[index] : nullptr;
}

QString MainStatusBar::text(int index) const
{
    const QLabel* label = panel(index);
    return label ? label->text() : QString();
}

void MainStatusBar::setText(int index, const QString& text)
{
    if (QLabel* label = panel(index))
        label->setText(text);
}
