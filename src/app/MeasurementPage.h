#pragma once
#include <QWidget>

struct MainControls;

// Page 1, "Pomiary.": the name of the measurement file, the value grid and summary on
// the left, and on the right the acquisition tool bar, the channel values of the
// sensor modules and the measurement editor.
class MeasurementPage : public QWidget {
    Q_OBJECT
public:
    MeasurementPage(MainControls& controls, QWidget* parent);

    QWidget* stripSlot() const { return slot; }

private:
    QWidget* buildReadouts();
    QWidget* buildEditorSide();

    MainControls& c;
    QWidget* slot = nullptr;
};
