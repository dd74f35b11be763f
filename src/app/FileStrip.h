#pragma once
#include <QWidget>

struct MainControls;

// The strip of file and interval controls that stays in view over every page: write
// switch, file name, "every N-th measurement", measurement interval, close button.
class FileStrip : public QWidget {
    Q_OBJECT
public:
    FileStrip(MainControls& controls, QWidget* parent);
};
