/*
 * Builds the service page's widgets in code and hands them out through the shared `MainControls`,
 * so that other classes can reach them without knowing the page. The constructor makes the widgets
 * first, then arranges them in rows on an upper panel, and puts the log below, where it takes the
 * spare height. No button or box is connected to an action here. After construction the page's own
 * part at run time is the event filter, which sees the log's key presses before the log does.
 */
#include "app/ServicePage.h"

#include "app/BalloonHint.h"
#include "app/LineMemo.h"
#include "controller/ServiceCommands.h"
#include "text/QtText.h"
#include "app/Look.h"
#include "app/MainControls.h"
#include "app/Make.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

// Keeps a reference to `controls`, which must therefore outlive the page. The loop over tooltips
// has to stay last: `findChildren` returns only the widgets that exist when it runs, so one added
// after it would be missed.
ServicePage::ServicePage(MainControls& controls, QWidget* parent)
    : QWidget(parent)
    , c(controls)
{
    setObjectName(QStringLiteral("TabSheet3"));
    // `RegulationController::readProgramBack` looks up the tab by this pointer before bringing the
    // page to the front.
    c.TabSheet3 = this;

    c.Panel8 = make::panel(QStringLiteral("Panel8"), this);
    QWidget* p = c.Panel8;
    // Left empty here; `stripSlot()` gives it to whoever fills it.
    slot = make::panel(QStringLiteral("serviceStripSlot"), p);

    // The parser test bench: present, never shown.
    c.ComboBox3 = make::textBox(QStringLiteral("ComboBox3"), {
        QStringLiteral("WS72L4N7609  00:01:12 L1 -2.34 L2 -12.5 L10 -00 L7  -9.21  < Err777707 NeTx 00:00:59  T  22.5 Bat  3.9 >"),
        QStringLiteral("WS72L4N7608  00:09:13  L1  -29.89 L2  -30.57 L3  -30.61 L4  -30.30 < Err000077 NeTx 00:00:59  T 22.2 Bat  4.0 >"),
        QStringLiteral("WS72L4N7610  00:09:23  L7  -29.89 L8  -30.57 L9  -30.61 L10  -30.30 < Err000077 NeTx 00:00:59  T 22.2 Bat  4.0 >"),
    }, QStringLiteral("Dodaj.."), p);
    c.Button8 = make::button(QStringLiteral("Button8"), QStringLiteral("Dodaj"), p);
    c.Button9 = make::button(QStringLiteral("Button9"), QStringLiteral("Testuj"), p);
    // An explicit `hide()` holds when the parent is shown later. The widgets still exist, so the
    // text of `ComboBox3` can be read, and their row takes no height.
    for (QWidget* w : {static_cast<QWidget*>(c.ComboBox3), static_cast<QWidget*>(c.Button8),
                       static_cast<QWidget*>(c.Button9)})
        w->hide();

    c.Label4 = make::label(QStringLiteral("Label4"), QStringLiteral("...."), p);

    QStringList commands;
    // The order matters: `ServiceController::describeCommand` passes the box's index to
    // `ServiceCommandDescription`, so sorting or filtering the items here would pair commands with
    // the wrong descriptions.
    for (const std::string& command : ServiceCommands())
        commands << text::toQt(command);
    c.ComboBox2 = make::textBox(QStringLiteral("ComboBox2"), commands, QStringLiteral("  &"), p);
    c.ComboBox2->setMaxVisibleItems(15);
    c.ComboBox2->setMinimumWidth(160);

    c.Button4 = make::button(QStringLiteral("Button4"), QStringLiteral("Wyslij"), p);
    c.Button4->setToolTip(QStringLiteral("Wyślij ustawienia do systemu KX350"));
    c.Button11 = make::button(QStringLiteral("Button11"), QStringLiteral("Kasuj."), p);
    c.Button10 = make::button(QStringLiteral("Button10"), QStringLiteral("Sprawdź konfiguracje."), p);
    c.CheckBox2 = make::checkBox(QStringLiteral("CheckBox2"), QStringLiteral("Wyświetl transmisję."), false, p);
    c.Label8 = make::label(QStringLiteral("Label8"), QStringLiteral("Ostatnia transmisja: "), p);
    c.Label9 = make::label(QStringLiteral("Label9"), QStringLiteral("..."), p);

    auto* bench = new QHBoxLayout;
    bench->setContentsMargins(0, 0, 0, 0);
    bench->addWidget(c.ComboBox3, 1);
    bench->addWidget(c.Button8);
    bench->addWidget(c.Button9);

    auto* command = new QHBoxLayout;
    command->setContentsMargins(0, 0, 0, 0);
    command->setSpacing(6);
    command->addWidget(c.ComboBox2, 1);
    command->addWidget(c.Button4);
    command->addWidget(c.Button11);
    command->addWidget(c.Button10);

    auto* status = new QHBoxLayout;
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(6);
    status->addWidget(c.CheckBox2);
    status->addSpacing(24);
    status->addWidget(c.Label8);
    status->addWidget(c.Label9, 1);

    auto* box = new QVBoxLayout(p);
    box->setContentsMargins(6, 0, 6, 6);
    box->setSpacing(4);
    box->addWidget(slot);
    box->addLayout(bench);
    box->addWidget(c.Label4);
    box->addLayout(command);
    box->addLayout(status);

    c.Memo4 = new LineMemo(QStringLiteral("Memo4"), this);
    c.Memo4->setFont(look::fixed(QStringLiteral("Courier"), 8));
    c.Memo4->setLineWrapMode(QPlainTextEdit::NoWrap);
    c.Memo4->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Days of module lines beside an oven must not grow the log without end.
    c.Memo4->setBound(10000, 3);
    // Without this the page's `eventFilter` would not be called for the log's keys.
    c.Memo4->installEventFilter(this);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(p);
    page->addWidget(c.Memo4, 1);

    // Hints are off on this page: the texts are kept, never shown.
    for (QWidget* w : findChildren<QWidget*>())
        if (!w->toolTip().isEmpty())
            BalloonHint::suppress(w);
}

bool ServicePage::eventFilter(QObject* watched, QEvent* event)
{
    // The log does not take a plain Enter as input.
    if (watched == c.Memo4 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Qt reports the main key as `Key_Return` and the keypad's as `Key_Enter`. Only Ctrl lets
        // them through: Shift+Enter is swallowed, Ctrl+Enter reaches the log.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && !(key->modifiers() & Qt::ControlModifier))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}
