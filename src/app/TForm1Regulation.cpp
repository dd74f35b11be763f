// Regulation handlers of the main window.
#include "app/TForm1.h"

void TForm1::ToolButton8Click() {}

void TForm1::Button12Click() {}

void TForm1::Button13Click() {}

void TForm1::Button14Click() {}

void TForm1::Button15Click() {}

void TForm1::ToolButton24Click() {}

void TForm1::ToolButton7Click() {}

void TForm1::Button1Click() {}

void TForm1::FileListBox2Click() {}

void TForm1::TabSheet6Show() {}

void TForm1::StringGrid2GetEditMask(int, int, QString&) {}

void TForm1::UpDown4Click() {}

void TForm1::Button16Click() {}

void TForm1::Button17Click() {}
