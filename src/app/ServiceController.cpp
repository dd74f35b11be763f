#include "app/ServiceController.h"

#include "app/ModuleLineController.h"
#include "app/Questions.h"
#include "app/Sinks.h"
#include "controller/ControllerLink.h"
#include "controller/ServiceCommands.h"
#include "text/QtText.h"

#include <QComboBox>
#include <QLabel>

ServiceController::ServiceController(const Controls& controls, ControllerLink& link, TransmissionLog& log,
                                     ModuleLineController& moduleLines, Questions& questions)
    : c(controls)
    , link(link)
    , log(log)
    , moduleLines(moduleLines)
    , questions(questions)
{
}

void ServiceController::sendCommand(const std::string& command)
{
    // The echo or the clearing belongs to this exchange: it happens when the exchange
    // starts, so the log shows each command right before its own reply.
    link.runTransaction(command, [this, command] { log.echoOrClear(command); });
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
    log.clear();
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
    moduleLines.parseTestLine(text::fromQt(c.ComboBox3->currentText()));
}

void ServiceController::listTestTransmission()
{
    const ParserTestListing listing = moduleLines.listTestLine(text::fromQt(c.ComboBox3->currentText()));
    for (const std::string& line : listing.lines)
        log.addLine(line);
    if (!listing.error.empty())
        questions.tell(questions::error(text::toQt(listing.error)));
}
