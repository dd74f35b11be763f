// Measurement handlers of the main window.
#include "app/TForm1.h"

void TForm1::ComboBox4Change() {}

void TForm1::Edit2Change() {}

void TForm1::CheckBox1Click() {}

void TForm1::ToolButton14Click() {}

void TForm1::ToolButton10Click() {}

void TForm1::ToolButton12Click() {}

void TForm1::ToolButton17Click() {}

void TForm1::Timer1Timer() {}

void TForm1::Timer2Timer() {}
