/*
 * Pairs two arrow buttons with an optional line edit and keeps one bounded integer between them.
 * Arrow clicks and the Up and Down keys caught in the edit both end in step(), which reads
 * position(), moves by the increment, stores through setPosition() and then emits clicked. The
 * edit's text wins over the stored number while it is a valid one.
 */
#include "app/UpDown.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

UpDown::UpDown(const QString& name, QWidget* parent)
    : QWidget(parent)
    , up(new QToolButton(this))
    , down(new QToolButton(this))
{
    setObjectName(name);
    up->setObjectName(name + QStringLiteral("Up"));
    down->setObjectName(name + QStringLiteral("Down"));
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up, down}) {
        b->setAutoRepeat(true);
        // A click on an arrow leaves the keyboard focus where it was, so typing in the edit can go
        // on.
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        b->setFixedWidth(16);
        b->setIconSize(QSize(7, 7));
    }
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(up);
    box->addWidget(down);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(up, &QToolButton::clicked, this, [this] { step(Up); });
    connect(down, &QToolButton::clicked, this, [this] { step(Down); });
}

// A maximum below the minimum is raised to it, as std::clamp needs ordered bounds. The edit is not
// rewritten: after setRange(10, 50) a shown 0 stays, but position() rejects it and gives 10.
void UpDown::setRange(int minimum, int maximum)
{
    min = minimum;
    max = std::max(minimum, maximum);
    pos = std::clamp(pos, min, max);
}

void UpDown::setAssociate(QLineEdit* edit)
{
    if (buddy)
        buddy->removeEventFilter(this);
    buddy = edit;
    if (buddy) {
        buddy->installEventFilter(this);
        buddy->setText(QString::number(pos));
    }
    updateGeometry();
}

// With range 0 to 100 and a stored 5, the text " 42 " gives 42, while "250", "abc" or an empty
// edit gives 5. The stored number itself is not changed here.
int UpDown::position() const
{
    if (buddy) {
        bool ok = false;
        const int typed = buddy->text().trimmed().toInt(&ok);
        if (ok && typed >= min && typed <= max)
            return typed;
    }
    return pos;
}

void UpDown::setPosition(int value)
{
    pos = std::clamp(value, min, max);
    if (buddy)
        buddy->setText(QString::number(pos));
}

void UpDown::step(Button button)
{
    const int from = position();
    // Added in long long because an int sum could overflow near its limits before the clamp. From
    // 98 with increment 5 and maximum 100, 103 becomes 100.
    const long long to = button == Up ? static_cast<long long>(from) + increment
                                      : static_cast<long long>(from) - increment;
    setPosition(static_cast<int>(std::clamp<long long>(to, min, max)));
    emit clicked(button);
}

QSize UpDown::sizeHint() const
{
    const int height = buddy ? buddy->sizeHint().height() : 22;
    return {16, height};
}

bool UpDown::eventFilter(QObject* watched, QEvent* event)
{
    // The arrow keys in the associate work the arrows, as they do on the control.
    // The type is checked first: a dying associate still sends events from ~QWidget,
    // when it is no longer a QLineEdit, and reading the buddy casts it to one.
    if (event->type() == QEvent::KeyPress && watched == buddy && isEnabled()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            step(key->key() == Qt::Key_Up ? Up : Down);
            // Consumes the key, so the edit does not handle it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
