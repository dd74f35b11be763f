#pragma once
#include <QWidget>

struct MainControls;

// Page 3, "Przeglądarka.": the distance sensor's page in a browser, with the buttons
// that connect to it and read it once.
class BrowserPage : public QWidget {
    Q_OBJECT
public:
    BrowserPage(MainControls& controls, QWidget* parent);

    QWidget* stripSlot() const { return slot; }

private:
    QWidget* slot = nullptr;
};
