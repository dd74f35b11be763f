#include "controller/PollReply.h"

#include "text/Number.h"
#include "text/Text.h"

#include <algorithm>

using text::find;
using text::piece;
using text::trim;

bool IsTimeStampedLine(const std::string& line)
{
    return line.size() >= 7 && line[0] == ' ' && line[3] == ':' && line[6] == ':';
}

bool IsGarbledPollReply(const std::string& line)
{
    for (const int at : {1, 2, 4, 5, 7, 8})
        if (static_cast<std::size_t>(at) >= line.size() || line[static_cast<std::size_t>(at)] < '0'
            || line[static_cast<std::size_t>(at)] > '9')
            return true;
    for (const char c : line)
        if (c < ' ' || c > '~')
            return true;
    // The measured values stand between the clock and the first "<"; a reply without
    // "<" has none (all of it is the tagged part), so there is nothing to look at.
    const std::size_t tags = line.find('<');
    if (tags == std::string::npos)
        return false;
    const std::string values = line.substr(9, tags < 9 ? 0 : tags - 9);
    std::size_t p = 0;
    while ((p = values.find_first_not_of(' ', p)) != std::string::npos) {
        const std::size_t end = std::min(values.find(' ', p), values.size());
        double v = 0;
        if (!text::parseNumber(values.substr(p, end - p), v))
            return true;
        p = end;
    }
    return false;
}

bool IsModuleLine(const std::string& line)
{
    return text::startsWith(line, "WS72");
}

void TakeApartPollReply(const std::string& line, ReplyFields& f)
{
    const std::string a = trim(line);
    f.lastReplyLine = a;

    const long p = find(a, " ");
    f.systemTime = p == 0 ? std::string() : trim(piece(a, 1, p));

    std::string r = trim(piece(a, p == 0 ? 1 : p, 300));
    const long q = find(r, "<");
    std::string t = trim(q == 0 ? piece(r, 1, 200) : piece(r, q + 1, 200));
    r = q <= 1 ? std::string() : trim(piece(r, 1, q - 1));

    const long gt = find(t, ">");
    t = gt == 0 ? std::string() : trim(piece(t, 1, gt));

    struct Tag {
        const char* name;
        long offset;
        std::string ReplyFields::*field;
    };
    static const Tag tags[] = {
        {"Err", 3, &ReplyFields::systemError},
        {"Tk", 3, &ReplyFields::compensationTemp},
        {"CTRL", 4, &ReplyFields::ctrlOutput},
        {"Tn", 2, &ReplyFields::setPointReported},
    };
    for (const auto& tag : tags) {
        const long at = find(t, tag.name);
        if (at == 0)
            continue;
        const std::string x = trim(piece(t, at + tag.offset, 200));
        const long s = find(x, " ");
        f.*tag.field = s == 0 ? std::string() : trim(piece(x, 1, s - 1));
    }

    f.replyValues = r;
    for (int i = 0; i < 8; ++i) {
        const long s = find(r, " ");
        if (s > 0) {
            f.replyFields[static_cast<size_t>(i)] = trim(piece(r, 1, s - 1));
            r = trim(piece(r, s + 1, 300));
            f.replyFieldCount = i + 1; // eight values with text left over count 8
        } else {
            f.replyFields[static_cast<size_t>(i)] = trim(piece(r, 1, 20));
            f.replyFieldCount = i + 1;
            break;
        }
    }
}

void ApplyReplyLine(const std::string& line, ReplyLineUse use, ReplyFields& fields)
{
    if (use == ReplyLineUse::TimeStamped)
        fields.lastReplyLine = trim(line);
    else if (use == ReplyLineUse::PollReply)
        TakeApartPollReply(line, fields);
}
