// The trend keeps one minute of readings and spans its axis over readings and band.
#include "app/trend_chart.h"

#include <gtest/gtest.h>

namespace {

using tavrel::app::TTrendChart;

TEST(TrendChart, KeepsTheLastMinuteOnly) {
    TTrendChart chart;
    for (int t = 0; t <= 100; ++t) {
        chart.AddReading(1000.0 + t, 0.9);
    }
    // Readings at 40 … 100 s lie within a minute of the newest.
    EXPECT_EQ(chart.PointCount(), 61);
    chart.Clear();
    EXPECT_EQ(chart.PointCount(), 0);
}

TEST(TrendChart, AxisHoldsReadingsAndBand) {
    TTrendChart chart;
    chart.AddReading(0, 5.2);
    chart.AddReading(1, 5.21);
    chart.SetBand(5.2, 0.05);
    EXPECT_LE(chart.AxisLow(), 5.15);
    EXPECT_GE(chart.AxisHigh(), 5.25);
    // A flat line far from zero still gets a visible span around it.
    TTrendChart flat;
    flat.AddReading(0, 100);
    flat.AddReading(1, 100);
    EXPECT_LT(flat.AxisLow(), 100);
    EXPECT_GT(flat.AxisHigh(), 100);
}

}  // namespace
