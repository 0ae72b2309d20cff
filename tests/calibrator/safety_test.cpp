/*
 * Checks the safe-output layer against a simulated calibrator reached over a pseudo-terminal, over
 * TCP or over the in-process loopback line. The SafeOutputLine fixture first builds the simulator
 * line, then builds a TSafeOutput on top of it, connects, and requires standby before any test
 * body runs. Tests then call Apply, Standby, Connect and SetPlanLimits and check two things: the
 * returned status, and what the simulator received or reports about its output. Fault cases and
 * voltage-limit cases live in tables that feed parameterized suites. The fault table is crossed
 * with every link kind and both terminal modes.
 */
#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "calibrator/safe_output.h"
#include "sim_line.h"

namespace tavrel::calibrator {
namespace {

using testing::FastOptions;
using testing::TLink;
using testing::TSimLine;

// Keeps the simulator's defaults but settles in 30 ms, well inside the 1000 ms settle time-out of
// FastOptions.
sim::TCalibratorSimOptions QuickSim() {
    sim::TCalibratorSimOptions options;
    options.SettleMs = 30;
    return options;
}

bool Contains(const std::string& Text, const std::string& Part) {
    return Text.find(Part) != std::string::npos;
}

// Matches by prefix, so "OUT " finds a programmed point whatever its value and unit.
bool SentAny(const sim::CalibratorSimulator& Sim, const std::string& Prefix) {
    const std::vector<std::string> lines = Sim.Received();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(Prefix); });
}

class SafeOutputLine : public ::testing::Test {
  protected:
    // The line is built before the output because the transport is made from the line's Where or
    // Port. An empty Where means the simulator could not open that link, and LastError says why.
    // The calibrator driver gets a 1000 ms answer time-out.
    void Connect(TLink Link = TLink::lPty, sim::TCalibratorSimOptions Sim = QuickSim()) {
        Line = std::make_unique<TSimLine>(Link, Sim);
        ASSERT_FALSE(Line->Where.empty()) << Line->Sim.LastError();
        Output = std::make_unique<TSafeOutput>(Line->Fluke(1000), FastOptions());
        const TResult<TConnectInfo> connected = Output->Connect();
        ASSERT_TRUE(connected) << connected.Fault().Text;
        ASSERT_EQ(Output->State(), TOutputState::osStandby);
    }

    std::unique_ptr<TSafeOutput> Output;  // destroyed first: it still sends STBY on the line
    std::unique_ptr<TSimLine> Line;

    // Members are destroyed in reverse order, Line before Output. Resetting Output here lets its
    // final standby still reach a running simulator.
    void TearDown() override { Output.reset(); }
};

// A voltage point followed by a current point: the second Apply must switch off, reprogram and
// switch on again, and Standby must turn the simulated output off.
TEST_F(SafeOutputLine, PointPutOutAndSettledThenStandby) {
    Connect();
    ASSERT_TRUE(Output->Apply({TQuantity::qVoltage, 5}));
    EXPECT_EQ(Output->State(), TOutputState::osOperate);
    EXPECT_TRUE(Line->Sim.Operating());
    EXPECT_DOUBLE_EQ(Line->Sim.Output().Value, 5);
    // The next point passes through standby before the new value is programmed.
    ASSERT_TRUE(Output->Apply({TQuantity::qCurrent, -0.01}));
    const std::vector<std::string> lines = Line->Sim.Received();
    // Searching from the back finds the last STBY and the last OUT for the current point in the
    // copied command log.
    const auto stby = std::find(lines.rbegin(), lines.rend(), "STBY");
    const auto out = std::find(lines.rbegin(), lines.rend(), "OUT -0.01 A, 0 HZ");
    ASSERT_NE(out, lines.rend());
    // Reverse-iterator distances count from the end, so a smaller distance means a later command.
    // With the log ending STBY then OUT, the OUT sits at distance 0 and the STBY at 1.
    EXPECT_LT(out - lines.rbegin(), stby - lines.rbegin()) << "STBY must come before the new OUT";
    ASSERT_TRUE(Output->Standby());
    EXPECT_FALSE(Line->Sim.Operating());
    EXPECT_EQ(Output->State(), TOutputState::osStandby);
}

// A 250 ms settling time lies inside the 1000 ms settle time-out, so Apply must keep polling
// rather than fail. Elapsed time of at least 250 ms shows it really waited; this case runs over
// TCP.
TEST_F(SafeOutputLine, SlowSettlingWithinTheTimeOutIsWaitedFor) {
    sim::TCalibratorSimOptions sim = QuickSim();
    sim.SettleMs = 250;
    Connect(TLink::lTcp, sim);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Output->Apply({TQuantity::qVoltage, 1}));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_TRUE(Line->Sim.Operating());
}

// A calibrator fault during a point: standby at once, and a message that says what failed.
struct TFaultCase {
    // Used by the parameter printer and, joined with the link and mode, as the test name.
    const char* Name;
    // Arms the fault on the simulator after Connect, so the connection itself runs normally.
    std::function<void(sim::CalibratorSimulator&)> Arrange;
    TFaultKind Kind;
    // Substrings that must all appear in the fault text.
    std::vector<std::string> MessageParts;
    // The output state expected once Apply has failed.
    TOutputState After;
};

void PrintTo(const TFaultCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// Each case arms one simulator fault. The case named NeverSettles passes -1 as the settle time.
// SettlesTooSlowly passes 5000 ms, five times the 1000 ms settle time-out of FastOptions. Only
// LineDroppedMidPoint expects osUnknown; every other case expects standby.
const TFaultCase kFaults[] = {
    {"OperRefused", [](sim::CalibratorSimulator& s) { s.SetRefuseOperate(true); }, TFaultKind::fkOperateRefused,
     {"не включил выход", "Can't enter operate: output interlock"}, TOutputState::osStandby},
    {"ErrorInQueue", [](sim::CalibratorSimulator& s) { s.SetErrorOnOutput(1234); },
     TFaultKind::fkCalibratorError, {"при установке 5 В", "1234", "Output overload: check the connections"},
     TOutputState::osStandby},
    {"NeverSettles", [](sim::CalibratorSimulator& s) { s.SetSettleMs(-1); }, TFaultKind::fkNotSettled,
     {"не установился", "5 В"}, TOutputState::osStandby},
    {"SettlesTooSlowly", [](sim::CalibratorSimulator& s) { s.SetSettleMs(5000); }, TFaultKind::fkNotSettled,
     {"не установился"}, TOutputState::osStandby},
    // The line drops right after OPER took: STBY cannot be sent, the output stays on.
    {"LineDroppedMidPoint", [](sim::CalibratorSimulator& s) { s.SetDropAtOperate(1); }, TFaultKind::fkLine,
     {"нажмите STBY на калибраторе"}, TOutputState::osUnknown},
};

// The parameter is a tuple of fault case, link kind, and a flag that sets the simulator's
// TerminalMode.
class SafeOutputFaults : public SafeOutputLine,
                         public ::testing::WithParamInterface<std::tuple<TFaultCase, TLink, bool>> {};

TEST_P(SafeOutputFaults, StandbyAtOnceAndTheReason) {
    const auto& [fault, link, terminal] = GetParam();
    sim::TCalibratorSimOptions sim = QuickSim();
    sim.TerminalMode = terminal;
    Connect(link, sim);
    // Armed after Connect, so only the point itself meets the fault.
    fault.Arrange(Line->Sim);
    const TStatus applied = Output->Apply({TQuantity::qVoltage, 5});
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.Fault().Kind, fault.Kind) << applied.Fault().Text;
    for (const std::string& part : fault.MessageParts) {
        EXPECT_TRUE(Contains(applied.Fault().Text, part)) << "«" << part << "» not in: " << applied.Fault().Text;
    }
    EXPECT_EQ(Output->State(), fault.After);
    // Only a standby outcome can be checked on the line; after a drop the simulator is still
    // operating.
    if (fault.After == TOutputState::osStandby) {
        EXPECT_FALSE(Line->Sim.Operating());
        // Requiring the status query to be the very last command means nothing was sent after
        // standby was confirmed.
        EXPECT_EQ(Line->Sim.Received().back(), "ISR?") << "standby is checked in the status register";
    } else {
        EXPECT_TRUE(Line->Sim.Operating()) << "the simulated crash leaves the output on";
        // Once the line has dropped, the output refuses further points with fkNotConnected instead
        // of sending on the dead line.
        const TStatus again = Output->Apply({TQuantity::qVoltage, 5});
        ASSERT_FALSE(again);
        EXPECT_EQ(again.Fault().Kind, TFaultKind::fkNotConnected);
    }
}

// Five faults times three links times two modes gives 30 cases. The name generator joins the
// parts, for example OperRefused_Pty_Computer or NeverSettles_Tcp_Terminal.
INSTANTIATE_TEST_SUITE_P(Fluke55xx, SafeOutputFaults,
                         ::testing::Combine(::testing::ValuesIn(kFaults),
                                            ::testing::Values(TLink::lPty, TLink::lTcp, TLink::lLoopback),
                                            ::testing::Bool()),
                         [](const auto& param) {
                             return std::string(std::get<0>(param.param).Name) + "_" +
                                    testing::LinkName(std::get<1>(param.param)) +
                                    (std::get<2>(param.param) ? "_Terminal" : "_Computer");
                         });

// A refusal leaves nothing sticky: once the simulator accepts operate again, the same point
// succeeds on the same connection.
TEST_F(SafeOutputLine, PointRepeatedOnceTheFaultIsGone) {
    Connect();
    Line->Sim.SetRefuseOperate(true);
    ASSERT_FALSE(Output->Apply({TQuantity::qVoltage, 2}));
    Line->Sim.SetRefuseOperate(false);
    ASSERT_TRUE(Output->Apply({TQuantity::qVoltage, 2}));
    EXPECT_TRUE(Line->Sim.Operating());
}

// DropAtOperate is set to 1, as in the LineDroppedMidPoint case, which leaves the simulated output
// on and the state unknown. A fresh Connect must report WasOperating and bring the calibrator to
// standby.
TEST_F(SafeOutputLine, ReconnectAfterADroppedLineFindsOperateAndStandsBy) {
    sim::TCalibratorSimOptions sim = QuickSim();
    sim.DropAtOperate = 1;
    Connect(TLink::lTcp, sim);
    ASSERT_FALSE(Output->Apply({TQuantity::qVoltage, 3}));
    ASSERT_EQ(Output->State(), TOutputState::osUnknown);
    ASSERT_TRUE(Line->Sim.Operating());
    const TResult<TConnectInfo> again = Output->Connect();
    ASSERT_TRUE(again) << again.Fault().Text;
    EXPECT_TRUE(again.Value().WasOperating);
    EXPECT_FALSE(Line->Sim.Operating());
    EXPECT_EQ(Output->State(), TOutputState::osStandby);
}

// Built without the fixture, whose Connect asserts success. output is declared after line, so it
// is destroyed first, as TearDown arranges in the fixture.
TEST(SafeOutputIdentity, UnexpectedCalibratorStandsByAndIsLeft) {
    sim::TCalibratorSimOptions sim = QuickSim();
    sim.Identity = "FLUKE,5720A,1,1.0";
    TSimLine line(TLink::lPty, sim);
    TSafeOutput output(line.Fluke(1000), FastOptions());
    const TResult<TConnectInfo> connected = output.Connect();
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.Fault().Kind, TFaultKind::fkUnexpectedIdentity);
    EXPECT_TRUE(Contains(connected.Fault().Text, "FLUKE,5720A,1,1.0")) << connected.Fault().Text;
    // The exact list shows that an unexpected calibrator is still sent STBY and confirmed with
    // *OPC?, and that no OPER or OUT reached it.
    EXPECT_EQ(line.Sim.Received(), (std::vector<std::string>{"*IDN?", "STBY", "*OPC?"}));
    EXPECT_EQ(output.State(), TOutputState::osDisconnected);
}

// Nothing above 30 V unless the engineer confirmed it for the session, and never beyond the plan.
struct TVoltageCase {
    const char* Name;
    double Confirmed;  // 0: no confirmation
    // A voltage or a current; the voltage rule below applies only to qVoltage.
    TPointOutput Point;
    bool Allowed;
};

void PrintTo(const TVoltageCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// The test sets plan limits of -100..100 V and -1..1 A. Exactly ±30 V passes unconfirmed, while
// 30.001 V does not. A confirmation covers magnitudes up to its value: 90 allows -90, and 50
// refuses 90. It never lifts the plan: 200 confirmed still refuses 110 V. Current ignores the
// voltage rule, but -1.5 A is outside its plan.
const TVoltageCase kVoltages[] = {
    {"ThirtyVoltsNeedsNothing", 0, {TQuantity::qVoltage, 30}, true},
    {"MinusThirtyVoltsNeedsNothing", 0, {TQuantity::qVoltage, -30}, true},
    {"AboveThirtyUnconfirmed", 0, {TQuantity::qVoltage, 30.001}, false},
    {"NegativeAboveThirtyUnconfirmed", 0, {TQuantity::qVoltage, -90}, false},
    {"ConfirmedBelowThePoint", 50, {TQuantity::qVoltage, 90}, false},
    {"ConfirmedUpToThePoint", 90, {TQuantity::qVoltage, -90}, true},
    {"CurrentIsNoVoltage", 0, {TQuantity::qCurrent, 0.9}, true},
    {"BeyondThePlan", 200, {TQuantity::qVoltage, 110}, false},
    {"CurrentBeyondThePlan", 0, {TQuantity::qCurrent, -1.5}, false},
};

class SafeOutputVoltage : public SafeOutputLine, public ::testing::WithParamInterface<TVoltageCase> {};

// A refused point must leave no trace on the line: no OUT command and the output still off. An
// allowed point must have been programmed and switched on.
TEST_P(SafeOutputVoltage, RefusedWithoutSendingAnything) {
    const TVoltageCase& voltage = GetParam();
    Connect();
    // The order is voltage low, voltage high, current low, current high, as the LIMIT commands in
    // the next test show.
    ASSERT_TRUE(Output->SetPlanLimits({-100, 100, -1, 1}));
    if (voltage.Confirmed > 0) {
        Output->ConfirmHighVoltage(voltage.Confirmed);
    }
    const TStatus applied = Output->Apply(voltage.Point);
    EXPECT_EQ(bool(applied), voltage.Allowed) << (applied ? "" : applied.Fault().Text);
    EXPECT_EQ(SentAny(Line->Sim, "OUT "), voltage.Allowed);
    EXPECT_EQ(Line->Sim.Operating(), voltage.Allowed);
    if (!voltage.Allowed) {
        EXPECT_TRUE(applied.Fault().Kind == TFaultKind::fkUnconfirmed ||
                    applied.Fault().Kind == TFaultKind::fkOutOfPlan);
    }
}

INSTANTIATE_TEST_SUITE_P(Safety, SafeOutputVoltage, ::testing::ValuesIn(kVoltages),
                         [](const auto& param) { return std::string(param.param.Name); });

// The limits sent always span zero. A plan of 0.5..10 V goes out as 10 V high and 0 V low, and
// 0..0.02 A as 0.02 A and 0 A, with the high limit first.
TEST_F(SafeOutputLine, PlanLimitsReachTheCalibratorAndHoldZero) {
    Connect();
    ASSERT_TRUE(Output->SetPlanLimits({0.5, 10, 0, 0.02}));
    const std::vector<std::string> lines = Line->Sim.Received();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "LIMIT 10 V, 0 V"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "LIMIT 0.02 A, 0 A"), lines.end());
}

}  // namespace
}  // namespace tavrel::calibrator
