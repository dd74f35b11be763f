#pragma once
#include <QEvent>
#include <QLabel>
#include <QLineEdit>

// An edit with its own caption label. The label follows the edit's enabled and visible
// state; where it stands (above, below, to the left) is up to the page's layout.
class LabeledEdit : public QLineEdit {
    Q_OBJECT
public:
    LabeledEdit(const QString& name, const QString& caption, QWidget* parent = nullptr)
        : QLineEdit(parent)
        , EditLabel(new QLabel(caption, parent))
    {
        setObjectName(name);
        EditLabel->setObjectName(name + QStringLiteral("Label"));
        EditLabel->setTextFormat(Qt::PlainText);
        EditLabel->setBuddy(this);
    }

    void setVisible(bool visible) override
    {
        QLineEdit::setVisible(visible);
        EditLabel->setVisible(visible);
    }

    QLabel* const EditLabel;

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange)
            EditLabel->setEnabled(isEnabled());
        QLineEdit::changeEvent(event);
    }
};
