#pragma once
// The exchanges with the controller unit over the serial link: the operator's
// transaction (mode 5) and the poll of the measurement cycle (mode 7).
#include "controller/ExchangeEvents.h"

#include <functional>
#include <string>

class SerialLink;

// The fixed texts of the exchanges (Windows-1250).
namespace LinkTexts {
extern const std::string connected;      // "Polączony"
extern const std::string disconnected;   // "Rozlączony"
extern const std::string openError;      // "Błąd otwarcia com.."
extern const std::string readError;      // "Błąd com.."
extern const std::string noCommunication; // "Brak komunikacji z systemem!"
extern const std::string commandTooLong; // a command too long for the link is not sent
extern const std::string endlessReply;   // a reply that would not end was cut off
extern const std::string pollCommand;    // "?DAT  &"
} // namespace LinkTexts

class ControllerExchange {
public:
    ControllerExchange(SerialLink& link, ExchangeEvents& events);

    // The caller sets link.mode to 5 and link.commandText first. Returns with the port
    // closed again.
    void RunTransaction();
    // The caller sets link.mode to 7 and link.commandText to "?DAT  &" first.
    void PollController();
    // Port name on panel 0, the link state on panel 1: "Błąd otwarcia com.." while the
    // port is closed after an exchange that could not open it.
    void ShowLinkState();

    // A device that never falls silent (a wrong device on the port, say) would keep a
    // reply open for ever and every request behind it waiting: collecting ends after
    // this long, with a message. No reply of the unit comes near it at 4800 baud.
    static constexpr double longestReplySeconds = 30;
    // Seconds on a steady clock; tests let time pass through it.
    std::function<double()> clock;

private:
    void run(bool poll);
    void collect(bool poll);
    void handleLine(const std::string& line, bool poll);

    SerialLink& link_;
    ExchangeEvents& events_;
    bool openFailed_ = false; // the last exchange could not open the port
};
