#pragma once
// Everything an exchange with the controller shows, in the order it happens. The
// worker thread forwards these to the UI thread; tests record them.
#include "controller/PollReply.h"

#include <string>

class ExchangeEvents {
public:
    virtual ~ExchangeEvents() = default;
    // The exchange has opened the port: lastReplyLine is emptied now.
    virtual void exchangeStarted() = 0;
    // Status bar panel 0: the port name.
    virtual void portPanel(const std::string& portName) = 0;
    // Status bar panel 1: the link state.
    virtual void linkStatePanel(const std::string& state) = 0;
    // Status bar panel 2, the message panel; an empty text clears it.
    virtual void messagePanel(const std::string& message) = 0;
    // One complete reply line and what to do with it.
    virtual void replyLine(const std::string& line, ReplyLineUse use) = 0;
    // The port is closed again; the next request may run.
    virtual void exchangeFinished() = 0;
};
