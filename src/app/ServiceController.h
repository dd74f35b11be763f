#pragma once
// The service console and the parser test bench of the "Serwis" page. It also keeps
// what the unit's last replies said: the link fills those fields as replies arrive,
// and the measurement reads them when it composes its line.
#include <memory>
#include <string>

#include "controller/ReplyFields.h"

class ControllerLink;
class LineMemo;
class ModuleLineController;
class QCheckBox;
class QComboBox;
class QLabel;

class ServiceController {
public:
    // The controls of the console and of the test bench.
    struct Controls {
        QComboBox* ComboBox2 = nullptr; // command box
        QLabel* Label4 = nullptr;       // the picked command's description
        QComboBox* ComboBox3 = nullptr; // test bench transmission
        QCheckBox* CheckBox2 = nullptr; // echo commands, else clear the log
        LineMemo* Memo4 = nullptr;      // the transmission log
    };

    // `link` is the window's link, made once the reply fields it fills exist here;
    // `moduleLines` keeps the module table the test bench parses into. Both are the
    // window's, as they stand when used.
    ServiceController(const Controls& controls, const std::unique_ptr<ControllerLink>& link,
                      const std::unique_ptr<ModuleLineController>& moduleLines);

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

    // What the unit's last replies said.
    const ReplyFields& replies() const { return replies_; }
    // For the link alone, which writes the replies into these fields.
    ReplyFields& repliesToFill() { return replies_; }

private:
    Controls c;
    const std::unique_ptr<ControllerLink>& link_;
    const std::unique_ptr<ModuleLineController>& moduleLines_;
    ReplyFields replies_;
};
