// Settings handlers of the main window.
#include "app/TForm1.h"

#include "controller/ControllerLink.h"
#include "app/IntervalTimer.h"
#include "text/QtText.h"
#include "text/TextFile.h"

#include <QComboBox>
#include <QDir>

void TForm1::FormCreate()
{
    startDirectory = text::fromQt(QDir::currentPath());
    // The unit's port is the first line of the program settings file.
    std::vector<std::string> settings;
    if (text::readLines(text::pathFromCp1250(startDirectory) / "kelvprogconfig.txt", settings) && !settings.empty())
        ComboBox1->setEditText(text::toQt(settings.front()));
    ComboBox1Change();
    Timer1->setEnabled(false);
}

void TForm1::FormClose() {}

void TForm1::Button7Click() {}

void TForm1::ComboBox1Change()
{
    // Takes effect at the next exchange: the port is opened afresh for each one.
    controllerLink->setPortName(text::fromQt(ComboBox1->currentText()));
}
