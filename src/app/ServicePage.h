#pragma once
#include <QWidget>

struct MainControls;

// Page 2, "Serwis": the service console (command box, send, clear, configuration
// query, log switch) over the transmission log, plus the hidden parser test bench.
class ServicePage : public QWidget {
    Q_OBJECT
public:
    ServicePage(MainControls& controls, QWidget* parent);

    QWidget* stripSlot() const { return slot; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MainControls& c;
    QWidget* slot = nullptr;
};
