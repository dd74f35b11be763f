// What the plot draws of a series: a few points per pixel column whatever the length,
// every peak kept, gaps wider than a pixel shown, narrower ones not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "reader/Decimate.h"
#include "reader/Ticks.h"

using namespace viewer;

namespace {

// Builds a group with one value column whose times are 0, 1, 2 and so on, so a time is also the
// index of its reading. `f` is a plain function pointer, so the lambdas passed here cannot capture
// anything.
Group series(std::size_t n, double (*f)(std::size_t))
{
    Group g;
    g.columns.push_back({"T1", Role::value, {}});
    for (std::size_t i = 0; i < n; ++i) {
        g.x.push_back(double(i));
        g.columns[0].y.push_back(f(i));
    }
    return g;
}

TEST(Decimate, AMillionPointsBecomeAFewPerPixelAndKeepTheirPeaks)
{
    Group g = series(1000000, [](std::size_t i) { return std::sin(i * 0.001); });
    // The sine stays within -1 and 1, so the two spikes are the extremes of the series. With about
    // 1250 readings to a pixel, a reduction that merely picked every n-th reading would lose them.
    g.columns[0].y[123457] = 50;  // a spike of one reading
    g.columns[0].y[654321] = -50;
    Polyline p;
    decimate(g, 0, 0, 999999, 800, p);
    // At most four points for each of 800 pixel columns, with one column to spare for the end of
    // the range.
    EXPECT_LE(p.x.size(), 4u * 801);
    EXPECT_GE(p.x.size(), 800u);
    EXPECT_EQ(*std::max_element(p.y.begin(), p.y.end()), 50);
    EXPECT_EQ(*std::min_element(p.y.begin(), p.y.end()), -50);
    EXPECT_EQ(p.starts, (std::vector<std::size_t>{0}));
    EXPECT_TRUE(std::is_sorted(p.x.begin(), p.x.end()));
}

TEST(Decimate, AZoomedRangeIsReducedAgainWithOnePointBeyondEachEnd)
{
    const Group g = series(1000000, [](std::size_t i) { return double(i % 7); });
    Polyline p;
    // The range holds 101 readings on 1000 pixels, so none needs to be dropped; the two neighbours
    // make 103 and let the line run on to the edges of the plot.
    decimate(g, 0, 500000, 500100, 1000, p);
    EXPECT_EQ(p.x.size(), 103u) << "every point of the range, one more on each side";
    EXPECT_EQ(p.x.front(), 499999);
    EXPECT_EQ(p.x.back(), 500101);
}

TEST(Decimate, GapsWiderThanAPixelBreakTheLine)
{
    Group g = series(100, [](std::size_t) { return 1.0; });
    g.columns[0].y[10] = std::nan("");  // one reading missing
    for (std::size_t i = 50; i < 60; ++i)
        g.columns[0].y[i] = std::nan(""); // ten readings missing
    Polyline fine, coarse;
    decimate(g, 0, 0, 99, 100, fine);   // a pixel per reading: both gaps show
    // Starts count drawn points, not readings. Readings 0 to 9 are points 0 to 9, so reading 11 is
    // point 10; readings 11 to 49 fill points 10 to 48, and reading 60 is point 49.
    EXPECT_EQ(fine.starts, (std::vector<std::size_t>{0, 10, 49}));
    decimate(g, 0, 0, 99, 5, coarse);  // 20 readings per pixel: both gaps lie inside a pixel column
    EXPECT_EQ(coarse.starts, (std::vector<std::size_t>{0}));
}

TEST(Decimate, AGroupResumedAfterAnotherLayoutIsNotJoined)
{
    Group g = series(6, [](std::size_t i) { return double(i); });
    // No value is missing here, so the break entry alone tells that reading 3 starts a new piece.
    g.breaks = {3};
    Polyline p;
    decimate(g, 0, 0, 5, 600, p);
    EXPECT_EQ(p.starts, (std::vector<std::size_t>{0, 3}));
}

TEST(Decimate, TimesOutOfOrderAreStillDrawn)
{
    Group g = series(4, [](std::size_t i) { return double(i); });
    g.x = {100, 200, 150, 300};
    // Set by hand, since the times were replaced after the group was built; the points must then
    // keep the order of the readings.
    g.sorted = false;
    Polyline p;
    decimate(g, 0, 0, 400, 400, p);
    EXPECT_EQ(p.x, (std::vector<double>{100, 200, 150, 300}));
}

TEST(Ticks, ClockHoursGoOnPast24AndDatedRangesOverDaysShowTheDate)
{
    const auto clock = timeTicks(TimeKind::clock, 20 * 3600, 30 * 3600, 600);
    ASSERT_FALSE(clock.empty());
    EXPECT_EQ(clock.back().label, "30:00");
    const double may1 = 45413.0 * 86400;
    const auto dated = timeTicks(TimeKind::dated, may1 + 20 * 3600, may1 + 30 * 3600, 600);
    EXPECT_EQ(dated.back().label, "05-02 06:00");
    const auto seconds = timeTicks(TimeKind::clock, 0, 60, 600);
    // A tick every 10 s needs seconds in its label; with minutes alone neighbouring ticks would
    // read the same, which the loop below rules out for all three ranges.
    EXPECT_EQ(seconds.at(1).label, "00:00:10");
    for (const auto& ticks : {clock, dated, seconds})
        for (std::size_t i = 1; i < ticks.size(); ++i)
            EXPECT_NE(ticks[i].label, ticks[i - 1].label);
}

} // namespace
