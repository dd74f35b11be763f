#pragma once
// The shapes of the controller's reply lines and the taking apart of the "?DAT  &"
// reply into the reply fields of the main window.
#include "controller/ReplyFields.h"

#include <string>

// What the UI thread does with one complete reply line.
enum class ReplyLineUse {
    Log,         // append to the transmission log
    TimeStamped, // lastReplyLine becomes the trimmed line, then append to the log
    ModuleLine,  // run the module-line handler with the line, then append to the log
    PollReply,   // take apart into the reply fields; not logged
};

// A blank, the unit's clock "hh:mm:ss" (":" at the 4th and 7th character), more text.
bool IsTimeStampedLine(const std::string& line);
// A time-stamped poll reply the line has garbled: the clock is not "hh:mm:ss" in
// digits, a byte is not printable ASCII (the unit sends nothing else), or a measured
// value (between the clock and the first "<") is not a number. Taken apart, it would
// put its noise into the measurement lines; it is logged instead, and the reply fields
// keep the last values.
bool IsGarbledPollReply(const std::string& line);
// A sensor-module transmission relayed by the unit.
bool IsModuleLine(const std::string& line);

// Takes a time-stamped poll reply apart into fields. A tag missing from the reply
// leaves its field as it was.
void TakeApartPollReply(const std::string& line, ReplyFields& fields);

// Applies a reply line's effect on the reply fields (TimeStamped and PollReply lines);
// the other uses leave the fields alone.
void ApplyReplyLine(const std::string& line, ReplyLineUse use, ReplyFields& fields);
