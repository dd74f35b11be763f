// Service handlers of the main window.
#include "app/TForm1.h"

#include "app/Application.h"
#include "app/LineMemo.h"
#include "acquisition/LocalClock.h"
#include "controller/ControllerLink.h"
#include "controller/ServiceCommands.h"
#include "sensors/ParserTestListing.h"
#include "text/QtText.h"

#include <QComboBox>
#include <QCheckBox>
#include <QLabel>

void TForm1::sendServiceCommand(const std::string& command)
{
    // The echo or the clearing belongs to this exchange: it happens when the exchange
    // starts, so the log shows each command right before its own reply.
    controllerLink->runTransaction(command, [this, command] {
        if (CheckBox2->isChecked())
            Memo4->addLine(text::toQt(command));
        else
            Memo4->clear();
    });
}

void TForm1::Button4Click()
{
    sendServiceCommand(text::fromQt(ComboBox2->currentText()));
}

void TForm1::Button10Click()
{
    sendServiceCommand(configurationQuery);
}

void TForm1::Button11Click()
{
    Memo4->clear();
}

void TForm1::ComboBox2Change()
{
    // The description follows the picked position; typed text that is no item has none.
    int position = ComboBox2->currentIndex();
    if (position >= 0 && ComboBox2->itemText(position) != ComboBox2->currentText())
        position = -1;
    Label4->setText(text::toQt(ServiceCommandDescription(position)));
}

void TForm1::Button8Click()
{
    moduleLines().data().ParseTransmission(text::fromQt(ComboBox3->currentText()), true, localNow());
}

void TForm1::Button9Click()
{
    const ParserTestListing listing = listParserTest(moduleLines().data(), text::fromQt(ComboBox3->currentText()), localNow());
    for (const std::string& line : listing.lines)
        Memo4->addLine(text::toQt(line));
    if (!listing.error.empty())
        Application::showError(text::toQt(listing.error));
}
