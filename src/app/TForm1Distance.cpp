// Distance handlers of the main window: the browser page's buttons and the sensor
// sequence's timer go to the distance controller; the zeroing of the distance.
#include "app/TForm1.h"

#include "app/MainStatusBar.h"
#include "app/PressButton.h"
#include "distance/DistancePage.h"

#include <QCheckBox>

DistanceController& TForm1::distance()
{
    return *distance_;
}

void TForm1::Timer3Timer()
{
    distance_->tick();
}

void TForm1::Button5Click()
{
    distance_->startConnection();
}

void TForm1::Button2Click()
{
    distance_->showRawValue();
}

void TForm1::Button6Click()
{
    distance_->toggleBrowserTab();
}

void TForm1::CheckBox6Click()
{
    ToolButton21->setEnabled(CheckBox6->isChecked() && !CheckBox7->isChecked());
}

void TForm1::CheckBox7Click()
{
    CheckBox6Click();
}

void TForm1::ToolButton21Click()
{
    distance_->readValue([this](std::optional<std::string> value) {
        // Without a number nothing changes, the button's state included.
        if (distance_->zeroOn(value, zeroingDown))
            ToolButton21->setChecked(zeroingDown);
        else
            StatusBar->setText(MainStatusBar::messagePanel, QString::fromUtf8(distance::noReadingToZeroMessage));
    });
}
