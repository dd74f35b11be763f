#include "controller/ControllerExchange.h"

#include "link/SerialLink.h"
#include "text/Cp1250.h"
#include "text/Text.h"

#include <chrono>
#include <exception>

namespace LinkTexts {
// Written as they read; the link and the panels take Windows-1250.
const std::string connected = text::utf8ToCp1250("Polączony");
const std::string disconnected = text::utf8ToCp1250("Rozlączony");
const std::string openError = text::utf8ToCp1250("Błąd otwarcia com..");
const std::string readError = text::utf8ToCp1250("Błąd com..");
const std::string noCommunication = "Brak komunikacji z systemem!";
const std::string commandTooLong = text::utf8ToCp1250("Komenda za długa (5000 znaków lub więcej): nie wysłano.");
const std::string endlessReply = text::utf8ToCp1250("Odpowiedź nie ma końca: odbiór przerwany.");
const std::string pollCommand = "?DAT  &";
} // namespace LinkTexts

ControllerExchange::ControllerExchange(SerialLink& link, ExchangeEvents& events)
    : clock([] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); })
    , link_(link)
    , events_(events)
{
}

void ControllerExchange::RunTransaction()
{
    run(false);
}

void ControllerExchange::PollController()
{
    run(true);
}

void ControllerExchange::ShowLinkState()
{
    events_.portPanel(link_.portName);
    // A port that could not be opened must not look idle once the exchange is over.
    events_.linkStatePanel(link_.portOpen ? LinkTexts::connected
                           : openFailed_  ? LinkTexts::openError
                                          : LinkTexts::disconnected);
}

void ControllerExchange::run(bool poll)
{
    if (link_.commandText.size() >= SerialLink::commandTextCapacity) {
        // It would not fit the link's buffer; sending part of a command is worse than
        // sending none.
        events_.messagePanel(LinkTexts::commandTooLong);
        events_.exchangeFinished();
        return;
    }
    // However the exchange ends, the port is closed, the state shown and the end told;
    // an error escaping it is also told on the message panel, and then goes on to the
    // caller.
    struct EndOfExchange {
        ControllerExchange& x;
        const int unwinding = std::uncaught_exceptions();
        ~EndOfExchange()
        {
            x.link_.ClosePort();
            if (std::uncaught_exceptions() > unwinding)
                x.events_.messagePanel(LinkTexts::readError);
            x.ShowLinkState();
            x.events_.exchangeFinished();
        }
    } end{*this};

    link_.baudRate = 4800;
    link_.readStatus = 0;
    link_.ConnectPort();
    openFailed_ = !link_.portOpen;
    ShowLinkState();
    events_.exchangeStarted();
    if (poll && openFailed_)
        events_.messagePanel(LinkTexts::openError);
    const std::string command = link_.commandText;
    if (!link_.commandText.empty())
        link_.WriteCommand();
    ShowLinkState();
    if (!poll && text::find(command, "?") == 0) {
        // Not a query: the unit does not answer it.
    } else if (link_.writeStatus != 0) {
        events_.linkStatePanel(LinkTexts::openError);
    } else {
        link_.transferActive = 1;
        collect(poll);
    }
}

void ControllerExchange::collect(bool poll)
{
    std::string pending; // chunks collect here until their lines are complete
    bool dataSeen = false;
    std::size_t scanned = 0; // the pending text before this holds no CR
    const double start = clock();
    while (link_.transferActive) {
        if (clock() - start > longestReplySeconds) {
            events_.messagePanel(LinkTexts::endlessReply);
            break;
        }
        link_.receiveText.clear();
        try {
            link_.ReadChunk();
        } catch (...) {
            events_.messagePanel(LinkTexts::readError);
            link_.receiveText.clear();
            link_.transferActive = 0; // never read again at once after a failure
        }
        pending += link_.receiveText;
        if (link_.readStatus == 0 && !pending.empty()) {
            dataSeen = true;
            const std::size_t end = pending.size();
            std::size_t lineStart = 0;
            for (std::size_t i = scanned; i < end; ++i) {
                if (pending[i] != '\r')
                    continue;
                std::size_t lineEnd = i;
                if (i > 0 && pending[i - 1] == '\n') {
                    // LF CR ends the reply; the LF is not part of the line.
                    lineEnd = i - 1;
                    link_.transferActive = 0;
                }
                handleLine(pending.substr(lineStart, lineEnd - lineStart), poll);
                lineStart = i + 1;
                if (link_.mode == SerialLink::singleReplyMode)
                    link_.transferActive = 0;
            }
            // The pending text grows as needed: a line is never cut.
            pending.erase(0, lineStart);
            scanned = pending.size();
            if (poll)
                events_.messagePanel(std::string());
        } else {
            if (dataSeen)
                break;
            if (poll)
                events_.messagePanel(LinkTexts::noCommunication);
        }
    }
}

void ControllerExchange::handleLine(const std::string& line, bool poll)
{
    ReplyLineUse use = ReplyLineUse::Log;
    if (IsTimeStampedLine(line)) {
        // A poll reply the line has garbled stays a logged line: taken apart, it would
        // put its noise into the measurement.
        if (!poll)
            use = ReplyLineUse::TimeStamped;
        else if (!IsGarbledPollReply(line))
            use = ReplyLineUse::PollReply;
    } else if (IsModuleLine(line)) {
        use = ReplyLineUse::ModuleLine;
    }
    events_.replyLine(line, use);
}
