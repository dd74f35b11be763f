/*
 * Turns the callbacks of an exchange into tagged strings in one list, so that a test can compare
 * their order across panels, lines, start and end. Reply lines also go through ApplyReplyLine into
 * the fields, and into the log unless they belong to a poll reply. messages() and lastLinkState()
 * find their answers in the event list by tag, so the tags written and searched must stay the
 * same.
 */
#pragma once
// Records what an exchange shows and applies reply lines as the UI thread does.
#include "controller/ExchangeEvents.h"
#include "controller/ReplyFields.h"

#include <string>
#include <vector>

struct RecordingEvents : ExchangeEvents {
    std::vector<std::string> events; // "port:..", "link:..", "msg:..", "line:<use>:..", "start", "end"
    std::vector<std::string> log;    // Memo4
    std::vector<std::string> moduleLines;
    ReplyFields fields;

    void exchangeStarted() override
    {
        fields.lastReplyLine.clear();
        events.push_back("start");
    }
    void portPanel(const std::string& t) override { events.push_back("port:" + t); }
    void linkStatePanel(const std::string& t) override { events.push_back("link:" + t); }
    void messagePanel(const std::string& t) override { events.push_back("msg:" + t); }
    void replyLine(const std::string& line, ReplyLineUse use) override
    {
        events.push_back("line:" + std::to_string(static_cast<int>(use)) + ":" + line);
        ApplyReplyLine(line, use, fields);
        // Has to run before the line is logged: the size noted excludes the line itself, so a
        // first module line gives "log size 0".
        if (use == ReplyLineUse::ModuleLine)
            moduleLines.push_back(line + " | log size " + std::to_string(log.size()));
        if (use != ReplyLineUse::PollReply)
            log.push_back(line);
    }
    void exchangeFinished() override { events.push_back("end"); }

    std::vector<std::string> messages() const
    {
        std::vector<std::string> m;
        for (const auto& e : events)
            if (e.rfind("msg:", 0) == 0)
                m.push_back(e.substr(4));
        return m;
    }
    std::string lastLinkState() const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->rfind("link:", 0) == 0)
                return it->substr(5);
        return {};
    }
};
