// Distance handlers of the main window: the browser page's buttons and the sensor
// sequence's timer, each forwarded to the distance controller.
#include "app/TForm1.h"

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
