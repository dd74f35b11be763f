// Measurement handlers of the main window: the measurement cycle, the measurement log
// and the controls that take single and periodic measurements, each forwarded to the
// measurement controller.
#include "app/TForm1.h"

MeasurementController& TForm1::measurement()
{
    return *measurement_;
}

// --- Measurement cycle -------------------------------------------------------------------

// The format is read when a measurement starts.
void TForm1::ComboBox4Change() {}

// --- Measurement log -----------------------------------------------------------------------

void TForm1::Edit2Change()
{
    fileSettingsTouched = true;
    measurement_->followFileName();
}

void TForm1::CheckBox1Click()
{
    fileSettingsTouched = true;
}

void TForm1::ToolButton14Click()
{
    measurement_->askToClearEditor();
}

// --- Acquisition controls ------------------------------------------------------------------

void TForm1::ToolButton12Click()
{
    measurement_->measureOnce();
}

void TForm1::ToolButton17Click()
{
    measurement_->startOrEndSeries();
}

void TForm1::ToolButton10Click()
{
    measurement_->endSeries();
}

void TForm1::Timer1Timer() {}

void TForm1::Timer2Timer()
{
    measurement_->tick();
}

void TForm1::ToolButton21Click()
{
    measurement_->zeroDistance();
}

void TForm1::CheckBox6Click()
{
    measurement_->enableZeroing();
}

void TForm1::CheckBox7Click()
{
    measurement_->enableZeroing();
}
