#pragma once
#include <QDialog>

class QLabel;
class QProgressBar;

// The wait dialog shown while the distance sensor's page loads. It has no close
// button and no system menu, stays on top, opens centred on the main window and does
// not block it. Only the program hides it.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* mainWindow);

    QLabel* Label1;
    QProgressBar* ProgressBar1;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
