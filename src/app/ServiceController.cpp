#include "app/ServiceController.h"

#include "app/Application.h"
#include "app/LineMemo.h"
#include "app/ModuleLineController.h"
#include "acquisition/LocalClock.h"
#include "controller/ControllerLink.h"
#include "controller/ServiceCommands.h"
#include "sensors/ParserTestListing.h"
#include "text/QtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

ServiceController::ServiceController(const Controls& controls, const std::unique_ptr<ControllerLink>& link,
                                     const std::unique_ptr<ModuleLineController>& moduleLines)
    : c(controls)
    , link_(link)
    , moduleLines_(moduleLines)
{
}

void ServiceController::sendCommand(const std::string& command)
{
    // The echo or the clearing belongs to this exchange: it happens when the exchange
    // starts, so the log shows each command right before its own reply.
    link_->runTransaction(command, [this, command] {
        if (c.CheckBox2->isChecked())
            c.Memo4->addLine(text::toQt(command));
        else
            c.Memo4->clear();
    });
}

void ServiceController::sendTypedCommand()
{
    sendCommand(text::fromQt(c.ComboBox2->currentText()));
}

void ServiceController::queryConfiguration()
{
    sendCommand(configurationQuery);
}

void ServiceController::clearLog()
{
    c.Memo4->clear();
}

void ServiceController::describeCommand()
{
    // The description follows the picked position; typed text that is no item has none.
    int position = c.ComboBox2->currentIndex();
    if (position >= 0 && c.ComboBox2->itemText(position) != c.ComboBox2->currentText())
        position = -1;
    c.Label4->setText(text::toQt(ServiceCommandDescription(position)));
}

void ServiceController::parseTestTransmission()
{
    moduleLines_->data().ParseTransmission(text::fromQt(c.ComboBox3->currentText()), true, localNow());
}

void ServiceController::listTestTransmission()
{
    const ParserTestListing listing = listParserTest(moduleLines_->data(), text::fromQt(c.ComboBox3->currentText()), localNow());
    for (const std::string& line : listing.lines)
        c.Memo4->addLine(text::toQt(line));
    if (!listing.error.empty())
        Application::showError(text::toQt(listing.error));
}
