/*
 * Lays out the browser page: a panel with a strip slot and two buttons, above a web view that
 * takes the remaining height. The controls are put into the shared MainControls, while the slot
 * stays in this class and is handed out empty through stripSlot().
 */
#include "app/BrowserPage.h"

#include "app/MainControls.h"
#include "app/Make.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWebEngineView>

BrowserPage::BrowserPage(MainControls& c, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TabSheet4"));
    c.TabSheet4 = this;

    c.Panel10 = make::panel(QStringLiteral("Panel10"), this);
    slot = make::panel(QStringLiteral("browserStripSlot"), c.Panel10);
    c.Button5 = make::button(QStringLiteral("Button5"), QStringLiteral("Start"), c.Panel10);
    c.Button2 = make::button(QStringLiteral("Button2"), QStringLiteral("Pomiar"), c.Panel10);
    for (QPushButton* b : {c.Button5, c.Button2})
        b->setMinimumWidth(75);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    buttons->addWidget(c.Button5);
    buttons->addStretch(1);
    buttons->addWidget(c.Button2);
    // The stretches share the spare width 1 : 1 : 6, so 80 spare pixels become 10, 10 and 60.
    buttons->addStretch(6);

    auto* top = new QVBoxLayout(c.Panel10);
    top->setContentsMargins(6, 0, 6, 6);
    top->setSpacing(6);
    top->addWidget(slot);
    top->addLayout(buttons);

    c.WebBrowser1 = new QWebEngineView(this);
    c.WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(c.Panel10);
    page->addWidget(c.WebBrowser1, 1);
}
