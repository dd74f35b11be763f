#pragma once
#include <QToolButton>

// A tool button whose pressed state (isChecked) only the program sets: a click reports
// itself and leaves the state alone, so the handler decides what the state becomes.
class PressButton : public QToolButton {
    Q_OBJECT
public:
    explicit PressButton(const QString& name, QWidget* parent = nullptr)
        : QToolButton(parent)
    {
        setObjectName(name);
        setCheckable(true);
    }

protected:
    void nextCheckState() override {}
};
