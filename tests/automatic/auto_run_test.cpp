// The automatic run against the simulated calibrator: every stop leaves the output in standby, nothing above
// 30 V goes out unconfirmed, each fault of the calibrator pauses with its own text and the point can be
// measured again, and the built-in template runs to the end with the verdicts the readings deserve.
#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "auto_rig.h"
#include "test_points.h"
#include "verify/limits.h"

namespace tavrel::automatic {
namespace {

using namespace std::chrono_literals;
using testing::TAutoRig;

using verify::test::Point;

// Short timeouts make the fault cases end well inside the pumps' 3 to 5 s limits: a refused
// operate gives up after 300 ms and a point that never settles after 400 ms, both checked every 10
// ms.
calibrator::TSafetyOptions FastSafety() {
    calibrator::TSafetyOptions options;
    options.OperateTimeoutMs = 300;
    options.SettleTimeoutMs = 400;
    options.PollMs = 10;
    return options;
}

// The simulator settles in 20 ms, far below the 400 ms settle time-out of FastSafety, so a healthy
// point settles within a few polls.
sim::TCalibratorSimOptions FastSim() {
    sim::TCalibratorSimOptions options;
    options.SettleMs = 20;
    return options;
}

// The plan on channel 1's 10 V range, started and held in measurement: the output on, no reading coming.
void StartHeld(TAutoRig& rig, std::vector<verify::TestPoint> points) {
    rig.Plan.points = std::move(points);
    // Puts the instrument on the points' 10 V range beforehand; RangeChangedWhileMeasuring relies
    // on this to make its change to 1 a real change.
    rig.Range[0] = 10;
    // With feeding off, Pump hands readings on only while preparing, never in phMeasuring, so the
    // point cannot be recorded and the run stays measuring with the output on.
    rig.Feeding = false;
    // ASSERT_ in a void helper returns only from the helper, so callers wrap StartHeld in
    // ASSERT_NO_FATAL_FAILURE to stop the test too.
    ASSERT_TRUE(rig.Run->Start(rig.Plan));
    ASSERT_TRUE(rig.PumpTo(TPhase::phMeasuring)) << rig.Run->Message();
}

verify::PointRecord::Status StatusOf(const TAutoRig& rig, std::size_t index) {
    // at() throws on an index past the records rather than reading beyond them.
    return rig.Session.sequence()->records().at(index).status;
}

// ---- Every way a point stops leaves the output in standby ----

struct TStopCase {
    const char* Name;
    std::function<void(TAutoRig&)> Cause;
    // The phase the run must be in once the output is off; it is not checked when Cause destroys
    // the run.
    TPhase After;
};

// Lets gtest print a case by its name instead of its bytes in failure messages.
std::ostream& operator<<(std::ostream& out, const TStopCase& c) {
    return out << c.Name;
}

class AutoRunStop : public ::testing::TestWithParam<TStopCase> {};

TEST_P(AutoRunStop, OutputInStandbyAfterwards) {
    TAutoRig rig(FastSim(), FastSafety());
    ASSERT_NO_FATAL_FAILURE(StartHeld(rig, {Point(1, 10, 5), Point(1, 10, 9)}));
    ASSERT_TRUE(rig.Operating());

    GetParam().Cause(rig);
    // The simulator's own state is checked first, since it is the output actually driven; for
    // WindowClosed it is the only thing left to check.
    EXPECT_TRUE(rig.Pump([&] { return !rig.Operating(); }, 3s)) << "the output stayed on";
    if (rig.Run) {
        // The run's own record of the output must also leave osOperate, not only the simulator's.
        EXPECT_TRUE(rig.Pump([&] { return rig.Run->Output() != calibrator::TOutputState::osOperate; }, 3s));
        EXPECT_EQ(rig.Run->Phase(), GetParam().After) << rig.Run->Message();
        // An empty measurer means no average is being built from readings taken in standby.
        EXPECT_FALSE(rig.Session.measurer().has_value()) << "readings in standby must not be averaged";
    }
}

// Case names become the test names, so each Name must stay a plain identifier.
INSTANTIATE_TEST_SUITE_P(
    Causes, AutoRunStop,
    ::testing::Values(TStopCase{"Pause", [](TAutoRig& r) { r.Run->Pause(); }, TPhase::phPaused},
                      TStopCase{"Stop", [](TAutoRig& r) { r.Run->Stop(); }, TPhase::phOff},
                      TStopCase{"SkipWhilePaused",
                                [](TAutoRig& r) {
                                    r.Run->Pause();
                                    // Skipping while paused must not turn the output back on: the
                                    // phase stays paused.
                                    r.Run->Skip("нет кабеля");
                                },
                                TPhase::phPaused},
                      TStopCase{"InstrumentLost", [](TAutoRig& r) { r.Run->InstrumentLost(); }, TPhase::phPaused},
                      TStopCase{"RangeChangedWhileMeasuring",
                                [](TAutoRig& r) {
                                    // The next reading carries range 1 while the point asks for
                                    // 10, so the run sees the instrument moved under it and
                                    // pauses.
                                    r.Range[0] = 1;
                                    r.FeedInstrument();
                                },
                                TPhase::phPaused},
                      TStopCase{"LastPointRecorded",
                                [](TAutoRig& r) {
                                    r.Feeding = true;
                                    r.Run->Skip("проверка");  // point 1 skipped: point 2 is measured and the plan ends
                                    EXPECT_TRUE(r.PumpTo(TPhase::phFinished)) << r.Run->Message();
                                },
                                TPhase::phFinished},
                      TStopCase{"WindowClosed", [](TAutoRig& r) { r.Run.reset(); }, TPhase::phOff}),
    [](const auto& Case) { return std::string(Case.param.Name); });

TEST(AutoRun, FoundInOperate_PutToStandbyAndSaid) {
    TAutoRig rig(FastSim(), FastSafety());
    ASSERT_NO_FATAL_FAILURE(StartHeld(rig, {Point(1, 10, 5)}));
    // The line drops with the output on (as after a crash of the tool): the next connection finds it in operate.
    rig.Sim.SetDropAtOperate(1);
    rig.Run->Repeat();  // nothing recorded yet: stays
    rig.Run->Pause();
    // Pausing puts the output in standby first, so the later Continue has to switch operate on
    // again and meets the drop.
    ASSERT_TRUE(rig.Pump([&] { return !rig.Operating(); }));
    rig.Run->Continue();
    ASSERT_TRUE(rig.PumpTo(TPhase::phPaused, 3s)) << rig.Run->Message();
    EXPECT_NE(rig.Run->Message().find("STBY"), std::string::npos) << rig.Run->Message();
    EXPECT_TRUE(rig.Operating()) << "the simulator keeps its output on when the line drops";
    rig.Run->Continue();  // reconnects: the output found on goes to standby first
    // Either outcome is accepted: measuring again, or a message reporting the output found in
    // OPER.
    ASSERT_TRUE(rig.Pump([&] {
        return rig.Run->Phase() == TPhase::phMeasuring ||
               rig.Run->Message().find("был в режиме OPER") != std::string::npos;
    }));
    const std::vector<std::string> received = rig.Sim.Received();
    // Searching from the end finds the latest *IDN?, which is the reconnection; STBY is then
    // looked for only among the lines after it.
    const auto reconnect = std::find(received.rbegin(), received.rend(), "*IDN?");
    ASSERT_NE(reconnect, received.rend());
    EXPECT_NE(std::find(received.rbegin(), reconnect, "STBY"), reconnect) << "STBY after the reconnection";
}

// ---- Above 30 V ----

TEST(AutoRun, AboveThirtyVolts_NothingPutOutWithoutConfirmation) {
    TAutoRig rig(FastSim(), FastSafety());
    // The highest output is 90 V, above 30 V; refusing the question must keep everything off.
    rig.Plan.points = {Point(1, 10, 9), Point(1, 100, 90), Point(1, 100, -50)};
    rig.Answer = false;
    // The question is asked inside Start itself, before any pumping, and refusing it makes Start
    // return false.
    EXPECT_FALSE(rig.Run->Start(rig.Plan));
    ASSERT_EQ(rig.Questions.size(), 1U);
    EXPECT_NE(rig.Questions[0].find("90 В"), std::string::npos) << rig.Questions[0];
    // A condition that is never true just runs posted work for 200 ms, giving the run time to send
    // anything it would; the false result is ignored.
    rig.Pump([] { return false; }, 200ms);
    EXPECT_TRUE(rig.OutValues().empty());
    EXPECT_EQ(rig.Run->Phase(), TPhase::phOff);
}

TEST(AutoRun, AboveThirtyVolts_ConfirmedOnceUpToThePlansHighest) {
    TAutoRig rig(FastSim(), FastSafety());
    rig.Plan.points = {Point(1, 100, 90), Point(1, 100, -50)};
    ASSERT_TRUE(rig.Run->Start(rig.Plan));
    ASSERT_TRUE(rig.PumpTo(TPhase::phFinished)) << rig.Run->Message();
    EXPECT_EQ(rig.Questions.size(), 1U) << "one question for the session, none per point";
    // Both points go out in plan order, 90 and then -50, with the single answer given at Start.
    EXPECT_EQ(rig.OutValues(), (std::vector<double>{90, -50}));
    const std::vector<std::string> received = rig.Sim.Received();
    // The limit sent covers the plan's highest and lowest outputs, 90 V and -50 V.
    EXPECT_NE(std::find(received.begin(), received.end(), "LIMIT 90 V, -50 V"), received.end())
        << "the calibrator's own limit at the plan's extremes";
}

// ---- Faults of the calibrator ----

struct TFaultCase {
    const char* Name;
    std::function<void(sim::CalibratorSimulator&)> Break;
    // Break is applied before Start and Mend before Continue, so only the first attempt meets the
    // fault.
    std::function<void(sim::CalibratorSimulator&)> Mend;
    const char* Said;  // in the message
};

std::ostream& operator<<(std::ostream& out, const TFaultCase& c) {
    return out << c.Name;
}

class AutoRunFault : public ::testing::TestWithParam<TFaultCase> {};

TEST_P(AutoRunFault, PausedInStandbyWithTheTextAndThePointMeasuredAgain) {
    TAutoRig rig(FastSim(), FastSafety());
    rig.Plan.points = {Point(1, 10, 5)};
    rig.Range[0] = 10;
    GetParam().Break(rig.Sim);
    ASSERT_TRUE(rig.Run->Start(rig.Plan));
    // The 5 s limit leaves room for the 300 ms operate time-out and the 400 ms settle time-out of
    // FastSafety.
    ASSERT_TRUE(rig.PumpTo(TPhase::phPaused, 5s)) << rig.Run->Message();
    EXPECT_TRUE(rig.Run->MessageIsError());
    EXPECT_NE(rig.Run->Message().find(GetParam().Said), std::string::npos) << rig.Run->Message();
    EXPECT_NE(rig.Run->Message().find("Продолжить"), std::string::npos) << rig.Run->Message();
    // Pending: the failed attempt records nothing, so Continue measures the same point again.
    EXPECT_EQ(StatusOf(rig, 0), verify::PointRecord::Status::Pending);

    GetParam().Mend(rig.Sim);
    rig.Run->Continue();
    ASSERT_TRUE(rig.PumpTo(TPhase::phFinished, 5s)) << rig.Run->Message();
    EXPECT_EQ(StatusOf(rig, 0), verify::PointRecord::Status::Accepted);
    // With gain 1 the instrument reads exactly the simulator's output, so the mean equals the
    // point's 5.
    EXPECT_NEAR(rig.Session.sequence()->records()[0].outcome.mean, 5, 1e-9);
    EXPECT_TRUE(rig.Pump([&] { return !rig.Operating(); })) << "standby once the plan is done";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, AutoRunFault,
    ::testing::Values(TFaultCase{"OperRefused", [](auto& s) { s.SetRefuseOperate(true); },
                                 [](auto& s) { s.SetRefuseOperate(false); }, "Can't enter operate"},
                      TFaultCase{"ErrorQueue", [](auto& s) { s.SetErrorOnOutput(1234); },
                                 [](auto& s) { s.SetErrorOnOutput(0); }, "1234 «Output overload"},
                      TFaultCase{"NeverSettles", [](auto& s) { s.SetSettleMs(-1); }, [](auto& s) { s.SetSettleMs(20); },
                                 "не установился"},
                      TFaultCase{"LineDropped", [](auto& s) { s.SetDropAtOperate(1); }, [](auto&) {}, "STBY"}),
    [](const auto& Case) { return std::string(Case.param.Name); });

// The calibrator is looked at while its output is measured: a line gone meanwhile pauses the point, and since
// STBY cannot reach it the message says to press it by hand.
TEST(AutoRun, CalibratorLineLostWhileMeasuring_PausedSayingToPressStby) {
    TAutoRig rig(FastSim(), FastSafety());
    ASSERT_NO_FATAL_FAILURE(StartHeld(rig, {Point(1, 10, 5)}));
    // The simulator goes away with the output on, so STBY can no longer be sent.
    rig.Sim.Stop();
    rig.FeedInstrument();
    ASSERT_TRUE(rig.PumpTo(TPhase::phPaused)) << rig.Run->Message();
    EXPECT_NE(rig.Run->Message().find(calibrator::ManualStandbyAdvice()), std::string::npos) << rig.Run->Message();
    // With the line gone the output state cannot be known, so it is reported as osUnknown, not as
    // standby.
    EXPECT_EQ(rig.Run->Output(), calibrator::TOutputState::osUnknown);
    EXPECT_FALSE(rig.Session.measurer().has_value()) << "readings of an output nobody watches must not count";
}

TEST(AutoRun, UnexpectedIdentity_NothingPutOut) {
    sim::TCalibratorSimOptions options = FastSim();
    options.Identity = "KEITHLEY INSTRUMENTS,MODEL 2400,1234567,C30";
    TAutoRig rig(options, FastSafety());
    rig.Plan.points = {Point(1, 10, 5)};
    // Start still succeeds; the identity check comes after connecting, and the run then pauses.
    ASSERT_TRUE(rig.Run->Start(rig.Plan));
    ASSERT_TRUE(rig.PumpTo(TPhase::phPaused));
    EXPECT_NE(rig.Run->Message().find("KEITHLEY"), std::string::npos) << rig.Run->Message();
    EXPECT_TRUE(rig.OutValues().empty());
    // The Begin hook never starts a session, so no standard is recorded for another instrument.
    EXPECT_FALSE(rig.Session.active()) << "no session begins with another instrument as the standard";
}

// ---- Wiring and the instrument ----

TEST(AutoRun, AnotherChannel_PausesForTheWiringInStandby) {
    TAutoRig rig(FastSim(), FastSafety());
    rig.Plan.points = {Point(1, 10, 5), Point(2, 10, 5)};
    // Both channels are on the points' range, so the only pause left is the rewiring between
    // channel 1 and channel 2.
    rig.Range[0] = rig.Range[1] = 10;
    ASSERT_TRUE(rig.Run->Start(rig.Plan));
    ASSERT_TRUE(rig.PumpTo(TPhase::phPaused)) << rig.Run->Message();
    EXPECT_EQ(rig.Run->Message(), "Переключите выход калибратора на канал 2 и нажмите «Продолжить».");
    // While waiting for the rewiring the output must be off.
    EXPECT_TRUE(rig.Pump([&] { return !rig.Operating(); }));
    rig.Run->Continue();
    ASSERT_TRUE(rig.PumpTo(TPhase::phFinished)) << rig.Run->Message();
}

TEST(AutoRun, InstrumentOnAnotherRange_SwitchedOnlyWhenAllowed) {
    // The same plan runs once with the switch allowed and once refused; SCOPED_TRACE tags failures
    // with the answer.
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed);
        TAutoRig rig(FastSim(), FastSafety());
        // The instrument starts on range 1 while the first point needs 10, so the switch question
        // comes up at Start.
        rig.Plan.points = {Point(1, 10, 5), Point(1, 1, 0.5)};
        rig.Answer = allowed;
        ASSERT_TRUE(rig.Run->Start(rig.Plan));
        ASSERT_EQ(rig.Questions.size(), 1U);
        if (allowed) {
            EXPECT_TRUE(rig.PumpTo(TPhase::phFinished)) << rig.Run->Message();
            // The switch hook runs once per point: to 10 for the first and to 1 for the second.
            EXPECT_EQ(rig.Switches, 2);
        } else {
            ASSERT_TRUE(rig.PumpTo(TPhase::phPaused)) << rig.Run->Message();
            EXPECT_NE(rig.Run->Message().find("Переключить"), std::string::npos) << rig.Run->Message();
            // Refused, the hook is never called and the run pauses asking for the switch by hand.
            EXPECT_EQ(rig.Switches, 0);
            EXPECT_TRUE(rig.OutValues().empty()) << "nothing goes out before the instrument is on the range";
        }
    }
}

// ---- The built-in template to the end ----

TEST(AutoRun, BuiltInTemplate_RunsToTheEndWithVerdictsOfTheReadings) {
    TAutoRig rig(FastSim(), FastSafety());
    rig.Plan = verify::BuiltInTemplate();
    rig.Gain[1] = 1.02;  // channel 2 reads 2 % high: outside every limit below; the others exact
    verify::LimitStore limits;
    for (const verify::TestPoint& point : rig.Plan.points) {
        limits.Set(verify::KeyOf(point), verify::Limit{verify::Limit::Form::Relative, 0.1, 0.05, 0});
    }
    rig.Session.SetLimits(limits);
    ASSERT_TRUE(rig.Run->Start(rig.Plan));
    int rewirings = 0;
    // Each pause must be a rewiring prompt; it is counted and continued until the plan finishes.
    while (rig.Run->Phase() != TPhase::phFinished) {
        ASSERT_TRUE(rig.Pump(
            [&] { return rig.Run->Phase() == TPhase::phPaused || rig.Run->Phase() == TPhase::phFinished; }, 20s));
        if (rig.Run->Phase() == TPhase::phPaused) {
            // rfind at position 0 tests that the message starts with the prompt.
            ASSERT_EQ(rig.Run->Message().rfind("Переключите", 0), 0U) << rig.Run->Message();
            ++rewirings;
            rig.Run->Continue();
        }
    }
    const verify::Sequence& sequence = *rig.Session.sequence();
    ASSERT_TRUE(sequence.complete());
    for (std::size_t i = 0; i < sequence.plan().points.size(); ++i) {
        const verify::TestPoint& point = sequence.plan().points[i];
        SCOPED_TRACE(i);
        ASSERT_EQ(sequence.records()[i].status, verify::PointRecord::Status::Accepted);
        EXPECT_EQ(sequence.records()[i].outcome.verdict,
                  point.channel == 2 ? verify::Verdict::Fail : verify::Verdict::Pass);
        // The output the run programmed for point i must carry the nominal that OutputOf derives
        // from the point.
        const calibrator::TPointOutput programmed = rig.Run->Programmed().at(i);
        EXPECT_EQ(programmed.Nominal, OutputOf(point).Nominal);
        EXPECT_EQ(sequence.records()[i].source, calibrator::QuantityText(programmed.Quantity, programmed.Nominal));
        EXPECT_NE(verify::BuildProtocol(rig.Session.info(), sequence).rows[i].note.find("калибратор: "),
                  std::string::npos);
    }
    EXPECT_EQ(rig.Questions.size(), 2U) << "above 30 V and the instrument's switching, each asked once";
    EXPECT_GT(rewirings, 0);
    const std::vector<double> out = rig.OutValues();
    // Nothing sent exceeds 90 V, the highest the template asks for.
    EXPECT_LE(*std::max_element(out.begin(), out.end()), 90);
    EXPECT_TRUE(rig.Pump([&] { return !rig.Operating(); })) << "standby once the plan is done";
    // The serial comes from the simulator's identity reply, not from the rig's own Identify call.
    EXPECT_EQ(rig.Session.info().calibratorSerial, "9876543") << "the identity as *IDN? gave it";
}

TEST(AutoRun, StandardMismatch_AskedOnlyWhenNoChosenStandardIsTheCalibrator) {
    const calibrator::TIdentity identity{"FLUKE,5522A,4711,1.0", "FLUKE", "5522A", "4711", "1.0"};
    EXPECT_EQ(StandardMismatch(identity, {}), "") << "nothing expected, nothing to ask";
    EXPECT_EQ(StandardMismatch(identity, {"4711"}), "");
    EXPECT_EQ(StandardMismatch(identity, {"C-17", "4711"}), "") << "the calibrator is one of the standards";
    const std::string question = StandardMismatch(identity, {"4712", "C-17"});
    // The question lists the expected standards in the order given, each after "№".
    EXPECT_NE(question.find("№ 4712, № C-17"), std::string::npos) << question;
    EXPECT_NE(question.find("FLUKE,5522A,4711,1.0"), std::string::npos) << question;
}

}  // namespace
}  // namespace tavrel::automatic
