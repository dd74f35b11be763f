#pragma once
// What the station keeps of the controller's last replies. The main window holds one
// of these as part of its state; the poll reply is taken apart into it.
#include <array>
#include <string>

struct ReplyFields {
    std::string lastReplyLine;    // last time-stamped reply line, trimmed; emptied at each exchange
    std::string systemTime;       // controller clock "hh:mm:ss" of the last poll reply
    std::string replyValues;      // measured values between the clock and the first "<", trimmed
    std::array<std::string, 8> replyFields; // replyValues split at blanks
    int replyFieldCount = 0;      // filled entries of replyFields
    std::string systemError;      // text after "Err"
    std::string ctrlOutput;       // text after "CTRL"
    std::string setPointReported; // text after "Tn"
    std::string compensationTemp; // text after "Tk"
};
