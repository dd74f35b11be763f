// Feeds arbitrary text to the taking-apart of reply lines: the input is cut into lines
// at CR as the reply collector cuts it, and each line is applied to the reply fields as
// the UI thread applies it during a poll. Checks what the window relies on: the fields
// hold no blanks where they are cut at blanks, the field count stays within the eight
// fields, and applying a line twice changes nothing more than applying it once.
#include "FuzzCheck.h"
#include "controller/PollReply.h"
#include "text/Text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using fuzzcheck::check;

bool sameFields(const ReplyFields& a, const ReplyFields& b)
{
    return a.lastReplyLine == b.lastReplyLine && a.systemTime == b.systemTime && a.replyValues == b.replyValues
        && a.replyFields == b.replyFields && a.replyFieldCount == b.replyFieldCount
        && a.systemError == b.systemError && a.ctrlOutput == b.ctrlOutput
        && a.setPointReported == b.setPointReported && a.compensationTemp == b.compensationTemp;
}

bool hasBlank(const std::string& s)
{
    return s.find(' ') != std::string::npos;
}

// A tag's field either kept its old value (tag absent) or holds one word.
void checkTagField(const std::string& before, const std::string& after)
{
    check(after == before || !hasBlank(after));
}

void checkPollReply(const std::string& line, const ReplyFields& before, const ReplyFields& f)
{
    check(f.lastReplyLine == text::trim(line));
    check(!hasBlank(f.systemTime));
    check(f.replyValues == text::trim(f.replyValues) && f.replyValues.size() <= 300);
    check(f.replyFieldCount >= 1 && f.replyFieldCount <= 8);
    for (int i = 0; i < f.replyFieldCount; ++i)
        check(!hasBlank(f.replyFields[static_cast<std::size_t>(i)]));
    checkTagField(before.systemError, f.systemError);
    checkTagField(before.compensationTemp, f.compensationTemp);
    checkTagField(before.ctrlOutput, f.ctrlOutput);
    checkTagField(before.setPointReported, f.setPointReported);
}

ReplyLineUse useInPoll(const std::string& line)
{
    if (IsTimeStampedLine(line))
        return ReplyLineUse::PollReply;
    return IsModuleLine(line) ? ReplyLineUse::ModuleLine : ReplyLineUse::Log;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    ReplyFields fields;
    fields.systemTime = "old time";
    fields.systemError = "old error";
    fields.compensationTemp = "old Tk";
    fields.ctrlOutput = "old CTRL";
    fields.setPointReported = "old Tn";
    fields.replyFields.fill("old field");

    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = input.find('\r', start);
        if (end == std::string_view::npos)
            end = input.size();
        const std::string line(input.substr(start, end - start));
        start = end + 1;

        // Every line is also taken apart as a poll reply, whatever its shape.
        ReplyFields taken = fields;
        TakeApartPollReply(line, taken);
        checkPollReply(line, fields, taken);
        ReplyFields again = taken;
        TakeApartPollReply(line, again);
        check(sameFields(again, taken));

        const ReplyLineUse use = useInPoll(line);
        ReplyFields applied = fields;
        ApplyReplyLine(line, use, applied);
        if (use == ReplyLineUse::PollReply) {
            check(sameFields(applied, taken));
        } else {
            check(sameFields(applied, fields));
            ApplyReplyLine(line, ReplyLineUse::TimeStamped, applied);
            ReplyFields expected = fields;
            expected.lastReplyLine = text::trim(line);
            check(sameFields(applied, expected));
        }
        fields = taken;
    }
    return 0;
}
