// Files handlers of the main window.
#include "app/TForm1.h"

void TForm1::ToolButton1Click() {}

void TForm1::ToolButton3Click() {}

void TForm1::ToolButton6Click() {}

void TForm1::DirectoryListBox1Change() {}

void TForm1::FileListBox1DblClick() {}
