#include "app/MainStatusBar.h"

#include <QEvent>
#include <QLabel>

#include <algorithm>

MainStatusBar::MainStatusBar(QWidget* parent)
    : QStatusBar(parent)
    , row(new QWidget(this))
{
    setObjectName(QStringLiteral("StatusBar"));
    setSizeGripEnabled(false);
    int height = 0;
    for (int i = 0; i < panelCount; ++i) {
        panels[i] = new QLabel(row);
        panels[i]->setObjectName(QStringLiteral("StatusBarPanel%1").arg(i));
        panels[i]->setTextFormat(Qt::PlainText);
        panels[i]->setFrameShape(QFrame::StyledPanel);
        panels[i]->setFrameShadow(QFrame::Sunken);
        panels[i]->setMinimumWidth(1);
        // One line of the bar's font, whatever a text will hold.
        panels[i]->setText(QStringLiteral("Ąg"));
        height = std::max(height, panels[i]->sizeHint().height());
        panels[i]->clear();
    }
    // The panels are placed by hand, not by a layout, and the row keeps one height: a
    // new text then repaints its panel alone. Through a layout, every text that changes
    // a panel's size hint would lay out and repaint the whole bar, and a text of
    // another height the window around it.
    row->setFixedHeight(height);
    addPermanentWidget(row, 1);
    row->installEventFilter(this);
}

bool MainStatusBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == row && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placePanels();
    return QStatusBar::eventFilter(watched, event);
}

void MainStatusBar::placePanels()
{
    // The bar keeps a small margin before its first widget; panel 0 gives it back.
    const int first = std::max(1, portPanelEdge - row->x());
    const int height = row->height();
    panels[portPanel]->setGeometry(0, 0, first, height);
    panels[linkStatePanel]->setGeometry(first, 0, linkPanelWidth, height);
    const int rest = first + linkPanelWidth;
    panels[messagePanel]->setGeometry(rest, 0, std::max(1, row->width() - rest), height);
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
