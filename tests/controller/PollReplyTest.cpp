#include "controller/PollReply.h"

#include <gtest/gtest.h>

namespace {
ReplyFields previous()
{
    ReplyFields f;
    f.systemTime = "old";
    f.replyValues = "old";
    f.replyFields = {"o1", "o2", "o3", "o4", "o5", "o6", "o7", "o8"};
    f.replyFieldCount = 5;
    f.systemError = "oldErr";
    f.compensationTemp = "oldTk";
    f.ctrlOutput = "oldCtrl";
    f.setPointReported = "oldTn";
    return f;
}
} // namespace

TEST(TakeApartPollReply, FieldsOfTheReplyShapes)
{
    struct Case {
        const char* name;
        std::string line;
        std::string time, values;
        std::vector<std::string> fields; // the first replyFieldCount entries
        std::string err, tk, ctrl, tn;
    };
    const Case cases[] = {
        {"example", " 12:30:05 22.4  23.1 < Err0 Tk 21.5 CTRL 255 Tn 300.0 >", "12:30:05", "22.4  23.1",
         {"22.4", "23.1"}, "0", "21.5", "255", "300.0"},
        {"single blanks", " 12:30:05 22.4 23.1 < Err0 Tk 21.5 CTRL 255 Tn 300.0 >", "12:30:05", "22.4 23.1",
         {"22.4", "23.1"}, "0", "21.5", "255", "300.0"},
        {"tags in another order", " 01:02:03 1 < Tn 50.0 CTRL 10 Tk 20.0 Err2 >", "01:02:03", "1",
         {"1"}, "2", "20.0", "10", "50.0"},
        // Without "<" everything after the clock is the tagged part.
        {"no <", " 12:30:05 22.4 Err0 Tk 21.5 >", "12:30:05", "", {""}, "0", "21.5", "oldCtrl", "oldTn"},
        // A tag missing keeps its field; a value right against ">" empties it.
        {"missing and closing tags", " 12:30:05 7 < Err1 Tn300.0>", "12:30:05", "7", {"7"}, "1", "oldTk",
         "oldCtrl", ""},
        {"no >", " 12:30:05 7 < Err1 Tk 3 ", "12:30:05", "7", {"7"}, "oldErr", "oldTk", "oldCtrl", "oldTn"},
        {"eight values and more", " 12:30:05 1 2 3 4 5 6 7 8 9 10 < Err0 >", "12:30:05",
         "1 2 3 4 5 6 7 8 9 10", {"1", "2", "3", "4", "5", "6", "7", "8"}, "0", "oldTk", "oldCtrl", "oldTn"},
        {"exactly eight", " 12:30:05 1 2 3 4 5 6 7 8 < >", "12:30:05", "1 2 3 4 5 6 7 8",
         {"1", "2", "3", "4", "5", "6", "7", "8"}, "oldErr", "oldTk", "oldCtrl", "oldTn"},
        {"clock only", " 12:30:05", "", "", {""}, "oldErr", "oldTk", "oldCtrl", "oldTn"},
        {"long value cut at 20", " 12:30:05 " + std::string(25, '9') + " <>", "12:30:05", std::string(25, '9'),
         {std::string(20, '9')}, "oldErr", "oldTk", "oldCtrl", "oldTn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyFields f = previous();
        TakeApartPollReply(c.line + "\r", f);
        EXPECT_EQ(f.lastReplyLine, c.line.substr(1, c.line.find_last_not_of(' ')));
        EXPECT_EQ(f.systemTime, c.time);
        EXPECT_EQ(f.replyValues, c.values);
        ASSERT_EQ(f.replyFieldCount, static_cast<int>(c.fields.size()));
        for (size_t i = 0; i < c.fields.size(); ++i)
            EXPECT_EQ(f.replyFields[i], c.fields[i]) << i;
        EXPECT_EQ(f.systemError, c.err);
        EXPECT_EQ(f.compensationTemp, c.tk);
        EXPECT_EQ(f.ctrlOutput, c.ctrl);
        EXPECT_EQ(f.setPointReported, c.tn);
    }
}

TEST(ReplyLineShapes, TimeStampedAndModuleLines)
{
    EXPECT_TRUE(IsTimeStampedLine(" 12:30:05 x"));
    EXPECT_TRUE(IsTimeStampedLine(" ab:cd:ef"));
    EXPECT_FALSE(IsTimeStampedLine("12:30:05 x"));
    EXPECT_FALSE(IsTimeStampedLine("\n 12:30:05 x")); // a LF left in front of the line
    EXPECT_FALSE(IsTimeStampedLine(" 12:30"));
    EXPECT_TRUE(IsModuleLine("WS72 1 2"));
    EXPECT_FALSE(IsModuleLine("WS7"));
    EXPECT_FALSE(IsModuleLine(" WS72"));
}

// A garbled reply whose clock came through: taken apart, its noise went into the
// measurement lines (seen in a long run with a garbling line). Only a reply as the
// unit sends it is taken apart.
TEST(ReplyLineShapes, GarbledPollReplies)
{
    const struct {
        std::string line;
        bool garbled;
    } cases[] = {
        {" 12:30:05 352.4  341.0  67.1  33.9 < Err0 Tk 23.9 CTRL 181 Tn 350.0 >", false},
        {" 12:30:05 -2.5 1e3 < Err2 >", false},
        {" 12:30:05", false},
        {" 12:30:05 22.4 <", false},
        // No "<": the whole rest is the tagged part, and its words are no values.
        {" 12:30:05 Err0 Tk 21.5 CTRL 255 Tn 300.0 >", false},
        {" 12:30:05 2\xe0\xd6" "9\xb0" "2\xb9\x82\xe1 2f. < Err0 Tk 23.9 CTRL 181 Tn 20.0 >", true},
        {" 12:30:05 22.4  2x.1 < Err0 >", true},
        {std::string(" 12:30:05 22.4  23.1 < Err0 Tk 2") + '\0' + "3.9 >", true},
        {" 12:30:05 22.4\x1a < Err0 >", true},
        {" ab:cd:ef 22.4 < Err0 >", true},
        {" 12:3O:05 22.4 < Err0 >", true},
        {" 12:30:0", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsGarbledPollReply(c.line), c.garbled) << c.line;
}
