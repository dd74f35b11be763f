// Distance handlers of the main window.
#include "app/TForm1.h"

void TForm1::Timer3Timer() {}

void TForm1::Button2Click() {}

void TForm1::Button5Click() {}

void TForm1::Button6Click() {}

void TForm1::CheckBox6Click() {}

void TForm1::ToolButton21Click() {}

void TForm1::CheckBox7Click() {}

void TForm1::readDistancePage(std::function<void()> then)
{
    // No page is loaded yet: both distance texts keep their values.
    then();
}
