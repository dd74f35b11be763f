#include "app/TForm1.h"

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("KELVARIO  2015"));
    resize(847, 647);
}
