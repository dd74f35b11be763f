#pragma once
#include <QWidget>

struct MainControls;

// Page 0, "Ustawienia": the connection settings of the regulator and of the distance
// sensor, the measurement log options, the user, the page toggles, and below them the
// regulation: program files, parameters and program, and the send buttons.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    SettingsPage(MainControls& controls, QWidget* parent);

    // The band at the top over which the file strip lies.
    QWidget* stripSlot() const { return slot; }

private:
    QWidget* buildUpperPanel();
    QWidget* buildSensorGroup();
    QWidget* buildRegulatorGroup();
    QWidget* buildLogGroup();
    QWidget* buildRegulation();

    MainControls& c;
    QWidget* slot = nullptr;
};
