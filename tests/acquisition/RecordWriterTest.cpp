// The every-N-th rules of the record writer. The measurement file and the module
// records count differently: they part only when N changes between records, which is
// where a merge of the two rules would show.
#include <gtest/gtest.h>

#include "acquisition/RecordWriter.h"

#include <vector>

namespace {

// The records kept (1-based) when record i is counted with n[i-1].
std::vector<int> kept(bool (*count)(int&, int), const std::vector<int>& n)
{
    std::vector<int> result;
    int state = 0;
    for (size_t i = 0; i < n.size(); ++i)
        if (count(state, n[i]))
            result.push_back(int(i) + 1);
    return result;
}

} // namespace

TEST(RecordWriter, EachFileKeepsItsOwnEveryNthRule)
{
    const struct {
        const char* what;
        std::vector<int> n;
        std::vector<int> measurement; // countDownToNth
        std::vector<int> module;      // countUpToNth
    } cases[] = {
        {"N = 1", {1, 1, 1}, {1, 2, 3}, {1, 2, 3}},
        {"N = 3: the measurement file keeps the first", {3, 3, 3, 3, 3, 3, 3}, {1, 4, 7}, {3, 6}},
        {"N lowered after the first record", {3, 1, 1, 1, 1}, {1, 4, 5}, {2, 3, 4, 5}},
        {"N raised after the first record", {1, 3, 3, 3, 3}, {1, 2, 5}, {1, 4}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kept(records::countDownToNth, c.n), c.measurement) << c.what;
        EXPECT_EQ(kept(records::countUpToNth, c.n), c.module) << c.what;
    }
}
