/*
 * Drives PointMeasurer through the life of one test point. It covers readings of another channel,
 * range or layout, waiting until the latest readings sit inside the band, collecting the set
 * number of readings, restarting when one leaves the band, and dropping or keeping the result on a
 * disconnect. The Measurer fixture gives each test a new measurer for its fixed point. It stamps
 * every reading one second after the last on both the host and the instrument clocks, so each
 * reading counts as new and none follows a gap. Later tests cover Matches and ToPointUnit for
 * shunt and current readings, and which repeated or late readings are counted.
 */
#include "verify/measurement.h"

#include <vector>

#include <gtest/gtest.h>

#include "test_points.h"
#include "verify/arithmetic.h"

namespace tavrel::verify {
namespace {

// Channel 1, 1 V, nominal 0.9 V, three readings averaged, band ±0.0002 V.
class Measurer : public testing::Test {
  protected:
    static TestPoint Point() {
        TestPoint p;
        p.channel = 1;
        p.range = 1;
        p.nominal = 0.9;
        p.readings = 3;
        p.band = 0.0002;
        return p;
    }

    // Host time and instrument clock both take t_, which goes up by one on each call, so no two
    // readings share a clock value and each comes one second after the last. The Counted cases
    // show that one second is not a gap. The field passed as 0 is the reported shunt, which
    // matches a point that has none.
    Reading At(double value, double range = 1, Layout layout = Layout::Registrator, int channel = 1) {
        t_ += 1;
        return Reading{t_, channel, value, range, layout, 0, t_};
    }

    // gtest builds a new fixture for each test, so no window or average carries over from one test
    // to the next.
    PointMeasurer m_{Point()};
    double t_ = 0;
};

TEST_F(Measurer, WaitsForStabilityThenAveragesTheNextReadings) {
    EXPECT_EQ(m_.Feed(At(0.95)), PointMeasurer::Fed::Waiting);
    EXPECT_EQ(m_.Feed(At(0.9001)), PointMeasurer::Fed::Waiting);
    EXPECT_EQ(m_.Feed(At(0.9003)), PointMeasurer::Fed::Waiting);
    EXPECT_EQ(m_.state(), PointMeasurer::State::WaitingStable) << "0.95 is still in the last three";
    // The window now holds 0.9001, 0.9003 and 0.9002, which all lie within ±0.0002 of the centre
    // 0.9002, so the point becomes stable. The reading that made it stable is not itself averaged.
    EXPECT_EQ(m_.Feed(At(0.9002)), PointMeasurer::Fed::Waiting);
    ASSERT_EQ(m_.state(), PointMeasurer::State::Averaging);
    EXPECT_NEAR(*m_.bandCentre(), 0.9002, 1e-12);
    // 0.9004 and 0.9000 each lie exactly 0.0002 from the centre, so a reading on the band's edge
    // still counts as inside.
    EXPECT_EQ(m_.Feed(At(0.9004)), PointMeasurer::Fed::Averaged);
    EXPECT_EQ(m_.Feed(At(0.9000)), PointMeasurer::Fed::Averaged);
    // The third averaged reading reaches readings = 3 and ends the point; after Done, further
    // readings are refused and the average does not grow.
    EXPECT_EQ(m_.Feed(At(0.9002)), PointMeasurer::Fed::Complete);
    EXPECT_EQ(m_.state(), PointMeasurer::State::Done);
    EXPECT_EQ(m_.averaged(), (std::vector<double>{0.9004, 0.9000, 0.9002}));
    EXPECT_EQ(m_.Feed(At(0.8)), PointMeasurer::Fed::AlreadyDone);
    EXPECT_EQ(m_.averaged().size(), 3u);
}

TEST_F(Measurer, NeverStableWhileDrifting) {
    for (int i = 0; i < 20; ++i) {
        // Each step adds 0.0003, so any three consecutive readings span 0.0006, wider than the
        // 0.0004 that ±0.0002 around one centre allows.
        EXPECT_EQ(m_.Feed(At(0.9 + 0.0003 * i)), PointMeasurer::Fed::Waiting);
    }
    EXPECT_EQ(m_.state(), PointMeasurer::State::WaitingStable);
}

TEST_F(Measurer, OtherChannelsAreIgnored) {
    for (int i = 0; i < 3; ++i) {
        m_.Feed(At(0.9));
    }
    ASSERT_EQ(m_.state(), PointMeasurer::State::Averaging);
    // Channel 2 at 10 V would also differ in range, yet it is reported as OtherChannel rather than
    // Mismatch, and the point is left as it was.
    EXPECT_EQ(m_.Feed(At(5.0, 10, Layout::Registrator, 2)), PointMeasurer::Fed::OtherChannel);
    EXPECT_EQ(m_.state(), PointMeasurer::State::Averaging);
    EXPECT_TRUE(m_.averaged().empty());
}

struct MismatchCase {
    const char* name;
    double range;
    Layout layout;
};

class MeasurerMismatch : public Measurer, public testing::WithParamInterface<MismatchCase> {};

TEST_P(MeasurerMismatch, ReadingUnderAnotherRangeOrLayoutIsNotUsed) {
    // Three equal readings make the window stable and the fourth is the first averaged one, so the
    // mismatch has progress to throw away.
    for (int i = 0; i < 4; ++i) {
        m_.Feed(At(0.9));
    }
    ASSERT_EQ(m_.averaged().size(), 1u);
    EXPECT_EQ(m_.Feed(At(0.9, GetParam().range, GetParam().layout)), PointMeasurer::Fed::Mismatch);
    EXPECT_EQ(m_.state(), PointMeasurer::State::WaitingStable);
    EXPECT_TRUE(m_.averaged().empty());
    // Unlike a reading that leaves the band, the mismatching reading is not kept to open the next
    // window.
    EXPECT_TRUE(m_.window().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, MeasurerMismatch,
                         testing::Values(MismatchCase{"Range10V", 10, Layout::Registrator},
                                         MismatchCase{"ChannelOff", 0, Layout::Registrator},
                                         MismatchCase{"IppVoltage", 1, Layout::IppVoltage}),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(Measurer, NoConfirmedLayoutIsAMismatch) {
    Reading r = At(0.9);
    // A reading with no layout is refused in the same way as a reading under a wrong layout.
    r.layout.reset();
    EXPECT_EQ(m_.Feed(r), PointMeasurer::Fed::Mismatch);
}

TEST_F(Measurer, LeavingTheBandWhileAveragingStartsAgain) {
    for (int i = 0; i < 4; ++i) {
        m_.Feed(At(0.9));
    }
    // 0.9003 lies 0.0003 from the centre 0.9, outside ±0.0002, so the one averaged reading is
    // dropped.
    EXPECT_EQ(m_.Feed(At(0.9003)), PointMeasurer::Fed::Restarted);
    EXPECT_EQ(m_.state(), PointMeasurer::State::WaitingStable);
    EXPECT_TRUE(m_.averaged().empty());
    EXPECT_EQ(m_.window(), std::vector<double>{0.9003}) << "the reading that left opens the next run";
}

TEST_F(Measurer, DisconnectDiscardsAnIncompleteAverage) {
    for (int i = 0; i < 5; ++i) {
        // Three readings go to stability, then two of the three needed for the average.
        m_.Feed(At(0.9));
    }
    ASSERT_EQ(m_.averaged().size(), 2u);
    // Returns true only when there was an unfinished average to drop.
    EXPECT_TRUE(m_.Disconnect());
    EXPECT_EQ(m_.state(), PointMeasurer::State::WaitingStable);
    EXPECT_TRUE(m_.averaged().empty());
    EXPECT_FALSE(m_.Disconnect()) << "nothing left to discard";
    // Measured again from scratch after the line is back.
    for (int i = 0; i < 6; ++i) {
        // Six readings are three to become stable again and three to average, since the disconnect
        // cleared the window as well.
        m_.Feed(At(0.9001));
    }
    EXPECT_EQ(m_.state(), PointMeasurer::State::Done);
}

TEST_F(Measurer, DisconnectKeepsACompletedPoint) {
    for (int i = 0; i < 6; ++i) {
        m_.Feed(At(0.9));
    }
    ASSERT_EQ(m_.state(), PointMeasurer::State::Done);
    // A finished point is not discarded, so Disconnect reports that nothing was dropped.
    EXPECT_FALSE(m_.Disconnect());
    EXPECT_EQ(m_.averaged().size(), 3u);
}

// ---- Matching what the instrument reports ----------------------------------------------------------------

TEST(Matches, ShuntIsPartOfChannelThreesLowRange) {
    TestPoint p = test::Shunt(5, Unit::A);
    // Shunt(5, Unit::A) gives a channel 3 point behind the 5 A shunt. A reported shunt of 5.0004
    // still matches it within rounding, while 10 does not.
    EXPECT_TRUE(Matches(p, Reading{0, 3, 0.03, 0.1, Layout::Registrator, 5.0004, {}}));
    EXPECT_FALSE(Matches(p, Reading{0, 3, 0.03, 0.1, Layout::Registrator, 10, {}}));
    EXPECT_FALSE(Matches(p, Reading{0, 3, 0.03, 0.1, Layout::Registrator, 0, {}})) << "shows volts, not amperes";
    // Without a shunt the point is in volts and matches only a reading that reports no shunt.
    p.shunt = 0;
    p.unit = Unit::V;
    EXPECT_TRUE(Matches(p, Reading{0, 3, 0.03, 0.1, Layout::Registrator, 0, {}}));
    EXPECT_FALSE(Matches(p, Reading{0, 3, 0.03, 0.1, Layout::Registrator, 0.075, {}}));
}

TEST(Matches, CurrentRangeIsReportedAs255) {
    const TestPoint p = test::IppCurrent(0);
    // Under the current layout the range is reported as 255, so only that value together with
    // Layout::IppCurrent matches. For this point ToPointUnit returns 12.5 unchanged.
    EXPECT_TRUE(Matches(p, Reading{0, 3, 12.5, 255, Layout::IppCurrent, 0, {}}));
    EXPECT_FALSE(Matches(p, Reading{0, 3, 12.5, 255, Layout::Registrator, 0, {}}));
    EXPECT_FALSE(Matches(p, Reading{0, 3, 12.5, 1, Layout::IppCurrent, 0, {}}));
    EXPECT_DOUBLE_EQ(ToPointUnit(p, 12.5), 12.5);
}

TEST(Matches, ShuntReadingsAreAveragedAsCurrents) {
    TestPoint p = test::Shunt(5, Unit::A);
    p.readings = 2;
    p.band = 0.001;
    PointMeasurer m(p);
    // 0.0375 V across a 5 A shunt is 2.5 A.
    for (int i = 0; i < 5; ++i) {
        // No instrument clock is given, so each reading counts by its host time, one second apart.
        m.Feed(Reading{static_cast<double>(i), 3, 0.0375, 0.1, Layout::Registrator, 5, {}});
    }
    ASSERT_EQ(m.state(), PointMeasurer::State::Done);
    // The average is kept in amperes, the point's unit, not in the volts the instrument showed.
    EXPECT_NEAR(m.averaged()[0], 2.5, 1e-12);
}


// ---- Which readings count: new on the instrument's clock, and no gap before them ---------------------------

struct CountCase {
    const char* name;
    double dt;                    // host seconds after the first reading
    std::optional<double> clock;  // instrument seconds after the first reading; empty: the answer had none
    PointMeasurer::Fed fed;
    std::size_t window;  // readings in the stability window afterwards
};

class Counted : public testing::TestWithParam<CountCase> {};

TEST_P(Counted, SecondReading) {
    TestPoint p;
    p.band = 0.001;
    p.nominal = 0.5;
    PointMeasurer m(p);
    // The first reading sits at instrument clock 100 s, and each case's clock is offset from it.
    // Both readings use channel 1, 1 V and the registrator layout, so the default TestPoint must
    // match those for either reading to reach the window.
    m.Feed(Reading{0, 1, 0.5, 1, Layout::Registrator, 0, 100.0});
    const CountCase& c = GetParam();
    const std::optional<double> clock = c.clock ? std::optional(100.0 + *c.clock) : std::nullopt;
    // A copy with the same instrument clock is Repeated however late it arrives on the host. A
    // host delay over kMaxReadingGap still counts the reading but clears the window before it,
    // which leaves a size of 1.
    EXPECT_EQ(m.Feed(Reading{c.dt, 1, 0.5, 1, Layout::Registrator, 0, clock}), c.fed);
    EXPECT_EQ(m.window().size(), c.window);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Counted,
    testing::Values(CountCase{"NextSecond", 1, 1.0, PointMeasurer::Fed::Waiting, 2},
                    CountCase{"SameSecondQueuedCopy", 0.05, 0.0, PointMeasurer::Fed::Repeated, 1},
                    CountCase{"SameSecondLate", 2, 0.0, PointMeasurer::Fed::Repeated, 1},
                    CountCase{"NoClockCountsByTheHost", 1, std::nullopt, PointMeasurer::Fed::Waiting, 2},
                    CountCase{"AfterAGap", kMaxReadingGap + 0.5, 4.0, PointMeasurer::Fed::AfterGap, 1}),
    [](const testing::TestParamInfo<CountCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tavrel::verify
