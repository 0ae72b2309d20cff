// The calibrator simulator on the in-process line that --simulate uses on every system, reached as the
// automatic run reaches a calibrator on a serial port. Built on Windows too, where it is the only line.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim_line.h"

namespace tavrel::calibrator {
namespace {

// Runs each test with the simulator in terminal mode and in computer mode, over the loopback line.
// Each test gets a fresh line and a TSafeOutput holding the Fluke driver.
class CalibratorLoopback : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        sim::TCalibratorSimOptions options;
        // A 100 ms settle time makes the settled check wait visibly but briefly.
        options.SettleMs = 100;
        options.TerminalMode = GetParam();
        Line = std::make_unique<testing::TSimLine>(testing::TLink::lLoopback, options);
        // An empty Where means the loopback line was not set up, and LastError says why.
        ASSERT_FALSE(Line->Where.empty()) << Line->Sim.LastError();
        Output = std::make_unique<TSafeOutput>(Line->Fluke(), testing::FastOptions());
    }

    void TearDown() override { Output.reset(); }  // first: it still sends STBY on the line

    std::unique_ptr<testing::TSimLine> Line;
    std::unique_ptr<TSafeOutput> Output;
};

TEST_P(CalibratorLoopback, PointOperatesSettlesAndGoesToStandby) {
    const TResult<TConnectInfo> connected = Output->Connect();
    ASSERT_TRUE(connected) << connected.Fault().Text;
    EXPECT_EQ(connected.Value().Identity.Serial, "9876543");
    const TStatus applied = Output->Apply({TQuantity::qVoltage, 5});
    ASSERT_TRUE(applied) << applied.Fault().Text;
    EXPECT_EQ(Output->State(), TOutputState::osOperate);
    EXPECT_TRUE(Line->Sim.Operating());
    EXPECT_DOUBLE_EQ(Line->Sim.Output().Value, 5);
    const std::vector<std::string> lines = Line->Sim.Received();
    // This returns an iterator to the first matching line, so comparing two results checks the
    // order in which lines were sent.
    const auto at = [&lines](const std::string& line) { return std::find(lines.begin(), lines.end(), line); };
    ASSERT_NE(at("*IDN?"), lines.end());
    ASSERT_NE(at("OUT 5 V, 0 HZ"), lines.end());
    ASSERT_NE(at("OPER"), lines.end());
    EXPECT_LT(at("*IDN?"), at("OUT 5 V, 0 HZ"));
    EXPECT_LT(at("OUT 5 V, 0 HZ"), at("OPER"));
    // The ISR? search starts at OPER, so a status read before operating does not count as the
    // settle check.
    EXPECT_NE(std::find(at("OPER"), lines.end(), "ISR?"), lines.end()) << "settled is read in the status register";

    ASSERT_TRUE(Output->Standby());
    EXPECT_FALSE(Line->Sim.Operating());
    EXPECT_EQ(Output->State(), TOutputState::osStandby);
    EXPECT_NE(at("STBY"), Line->Sim.Received().end());
}

TEST_P(CalibratorLoopback, LineDroppedMidPointIsALineFaultNamingThePort) {
    ASSERT_TRUE(Output->Connect());
    // The simulator is told to drop the line at operate, so the failure hits in the middle of
    // Apply, after the output is already set.
    Line->Sim.SetDropAtOperate(1);
    const TStatus applied = Output->Apply({TQuantity::qVoltage, 5});
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.Fault().Kind, TFaultKind::fkLine) << applied.Fault().Text;
    EXPECT_NE(applied.Fault().Text.find(Line->Where), std::string::npos) << applied.Fault().Text;
    // With the line gone, standby cannot be confirmed. The state must become osUnknown, not
    // osStandby.
    EXPECT_EQ(Output->State(), TOutputState::osUnknown) << "STBY could not be sent";
    EXPECT_TRUE(Line->Sim.Operating()) << "the dropped line leaves the output on";
}

INSTANTIATE_TEST_SUITE_P(Fluke55xx, CalibratorLoopback, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "Terminal" : "Computer"; });

}  // namespace
}  // namespace tavrel::calibrator
