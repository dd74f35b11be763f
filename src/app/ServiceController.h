#pragma once
// The service console and the parser test bench of the "Serwis" page.
#include <string>

class ControllerLink;
class ModuleLineController;
class QComboBox;
class QLabel;
class Questions;
class TransmissionLog;

class ServiceController {
public:
    // The controls of the console and of the test bench.
    struct Controls {
        QComboBox* ComboBox2 = nullptr; // command box
        QLabel* Label4 = nullptr;       // the picked command's description
        QComboBox* ComboBox3 = nullptr; // test bench transmission
    };

    // Commands go through `link` and show in `log`; the test bench parses into the
    // module table of `moduleLines`; a line it cannot read is told through `questions`.
    ServiceController(const Controls& controls, ControllerLink& link, TransmissionLog& log,
                      ModuleLineController& moduleLines, Questions& questions);

    // Sends a command as the console does: the log echoes it or is cleared first.
    void sendCommand(const std::string& command);
    void sendTypedCommand();   // the command box's text
    void queryConfiguration(); // the unit's whole configuration
    void clearLog();
    // The description of the command picked in the box; typed text has none.
    void describeCommand();

    // The test bench: the transmission into the module table, or listed in the log.
    void parseTestTransmission();
    void listTestTransmission();

private:
    Controls c;
    ControllerLink& link;
    TransmissionLog& log;
    ModuleLineController& moduleLines;
    Questions& questions;
};
