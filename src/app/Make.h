#pragma once
// Small constructors for the window's controls: each gets its name as objectName and
// its designed text, so the page code reads like the list of controls it lays out.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QToolButton>

#include <algorithm>

namespace make {

inline QLabel* label(const QString& name, const QString& text, QWidget* parent = nullptr)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    return l;
}

inline QPushButton* button(const QString& name, const QString& text, QWidget* parent = nullptr)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

inline QCheckBox* checkBox(const QString& name, const QString& text, bool checked,
                           QWidget* parent = nullptr)
{
    auto* b = new QCheckBox(text, parent);
    b->setObjectName(name);
    b->setChecked(checked);
    return b;
}

// A check box with its text on the left of the box.
inline QCheckBox* leftCheckBox(const QString& name, const QString& text, bool checked,
                               QWidget* parent = nullptr)
{
    QCheckBox* b = checkBox(name, text, checked, parent);
    b->setLayoutDirection(Qt::RightToLeft);
    return b;
}

inline QRadioButton* radio(const QString& name, const QString& text, QWidget* parent = nullptr)
{
    auto* b = new QRadioButton(text, parent);
    b->setObjectName(name);
    return b;
}

inline QLineEdit* edit(const QString& name, const QString& text, QWidget* parent = nullptr)
{
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(name);
    return e;
}

// A read-only edit without border that serves as a label.
inline QLineEdit* labelEdit(const QString& name, const QString& text, QWidget* parent = nullptr)
{
    QLineEdit* e = edit(name, text, parent);
    e->setReadOnly(true);
    e->setFrame(false);
    e->setFocusPolicy(Qt::NoFocus);
    QPalette palette = e->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    e->setPalette(palette);
    e->setTextMargins(0, 0, 0, 0);
    e->setFixedWidth(e->fontMetrics().horizontalAdvance(text) + 8);
    return e;
}

inline QWidget* panel(const QString& name, QWidget* parent = nullptr)
{
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    return w;
}

inline QToolButton* toolButton(const QString& name, const QIcon& icon, const QString& hint,
                               QWidget* parent = nullptr)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(icon);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

// An editable drop-down whose text is the value: no item picked at first, and what is
// typed stays as typed (no completion to an item, nothing added to the list).
inline QComboBox* textBox(const QString& name, const QStringList& items, const QString& text,
                          QWidget* parent = nullptr)
{
    auto* b = new QComboBox(parent);
    b->setObjectName(name);
    b->setEditable(true);
    b->setCompleter(nullptr);
    b->setInsertPolicy(QComboBox::NoInsert);
    b->addItems(items);
    b->setCurrentIndex(-1);
    b->setEditText(text);
    return b;
}

// A splitter between two parts: the first keeps its size, the second takes what the
// window gains; neither can be dragged shut.
inline QSplitter* splitter(const QString& name, Qt::Orientation orientation, QWidget* first, QWidget* second,
                           int firstSize, int secondSize, QWidget* parent)
{
    auto* s = new QSplitter(orientation, parent);
    s->setObjectName(name);
    s->setHandleWidth(3);
    s->setChildrenCollapsible(false);
    s->addWidget(first);
    s->addWidget(second);
    s->setStretchFactor(0, 0);
    s->setStretchFactor(1, 1);
    s->setSizes({firstSize, secondSize});
    return s;
}

// Sets a width that fits the given sample text, for edits that hold short values.
inline void fitWidth(QLineEdit* e, const QString& sample, int atLeast)
{
    const int textWidth = e->fontMetrics().horizontalAdvance(sample) + 14;
    e->setFixedWidth(std::max(textWidth, atLeast));
}

} // namespace make
