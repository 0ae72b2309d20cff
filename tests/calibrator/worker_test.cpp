/*
 * Tests TCalibratorWorker, which runs calibrator jobs on its own thread and reports each result
 * through a callback. TReports collects those reports under a lock and lets the test thread wait
 * for the next report of a given job kind. Tests queue Connect and Apply calls, then wait for
 * jkConnect, jkApply or jkStandby. The stop cases check that every stop cause, whether the output
 * is idle in operate or a point is still settling, returns quickly, ends in standby, drops the
 * queued point and leaves the worker usable.
 */
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calibrator/worker.h"
#include "hang_guard.h"
#include "sim_line.h"

namespace tavrel::calibrator {
namespace {

using namespace std::chrono_literals;
using testing::TLink;
using testing::TSimLine;

// Collects the worker's reports (they arrive on its thread) for the test's thread.
class TReports {
  public:
    // Notifies after releasing the lock so a woken waiter can take it at once. FTaken grows
    // together with FReports, so every report index has a taken flag.
    void Add(const TReport& Report) {
        {
            const std::lock_guard guard(FLock);
            FReports.push_back(Report);
            FTaken.push_back(false);
        }
        FArrived.notify_all();
    }

    // The earliest report of that kind not taken yet; fails the test on a time-out.
    TReport Next(TJobKind Kind, std::chrono::milliseconds Limit = 5s) {
        std::unique_lock guard(FLock);
        TReport found;
        // The predicate runs under the lock at each wake-up and scans from the oldest report. It
        // marks the first untaken match, so two calls never return the same report, and reports of
        // other kinds wait for their own Next call.
        const bool arrived = FArrived.wait_for(guard, Limit, [&] {
            for (std::size_t i = 0; i < FReports.size(); ++i) {
                if (!FTaken[i] && FReports[i].Kind == Kind) {
                    FTaken[i] = true;
                    found = FReports[i];
                    return true;
                }
            }
            return false;
        });
        // On a time-out the test is marked failed but goes on with a default TReport.
        EXPECT_TRUE(arrived) << "no report of kind " << static_cast<int>(Kind);
        return found;
    }

  private:
    std::mutex FLock;
    std::condition_variable FArrived;
    std::vector<TReport> FReports;
    std::vector<bool> FTaken;
};

TSafetyOptions WorkerOptions() {
    TSafetyOptions options;
    options.OperateTimeoutMs = 500;
    options.SettleTimeoutMs = 10000;  // longer than any test waits: a stop must end the wait
    options.PollMs = 20;
    return options;
}

struct TWorkerLine {
    // Line must be built in the initializer list, so the simulator options come from an
    // immediately invoked lambda.
    explicit TWorkerLine(int SettleMs) : Line(TLink::lPty, [SettleMs] {
        sim::TCalibratorSimOptions options;
        options.SettleMs = SettleMs;
        return options;
    }()) {}

    TSimLine Line;
    TReports Reports;
};

// Every cause of a stop takes the output to standby, also while a point is still settling.
struct TStopCase {
    const char* Name;
    TStopCause Cause;
    bool WhileSettling;
};

void PrintTo(const TStopCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

const TStopCase kStops[] = {
    {"Pause", TStopCause::scPause, false},
    {"Skip", TStopCause::scSkip, false},
    {"Stop", TStopCause::scStop, false},
    {"InstrumentLost", TStopCause::scInstrumentLost, false},
    {"WindowClosed", TStopCause::scWindowClosed, false},
    {"PauseWhileSettling", TStopCause::scPause, true},
    {"StopWhileSettling", TStopCause::scStop, true},
    {"InstrumentLostWhileSettling", TStopCause::scInstrumentLost, true},
};

class WorkerStops : public ::testing::TestWithParam<TStopCase> {};

TEST_P(WorkerStops, OutputInStandbyAfterEveryCause) {
    const TStopCase& stop = GetParam();
    // The settling cases pass -1 as the settle time, as the NeverSettles safety case does, and
    // expect point 7 still waiting when Stop comes. The others settle in 20 ms.
    TWorkerLine line(stop.WhileSettling ? -1 : 20);
    TCalibratorWorker worker(line.Line.Fluke(500), WorkerOptions(),
                             [&line](const TReport& r) { line.Reports.Add(r); });
    worker.Connect();
    ASSERT_TRUE(line.Reports.Next(TJobKind::jkConnect).Status);
    worker.Apply({TQuantity::qVoltage, 10}, 7);
    if (stop.WhileSettling) {
        worker.Apply({TQuantity::qVoltage, 20}, 8);  // queued behind a point that never settles: dropped
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        // Operating means point 7 has been switched on and is now waiting to settle; the loop
        // gives up after 3 s.
        while (!line.Line.Sim.Operating() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(line.Line.Sim.Operating());
    } else {
        const TReport applied = line.Reports.Next(TJobKind::jkApply);
        ASSERT_TRUE(applied.Status) << applied.Status.Fault().Text;
        ASSERT_EQ(applied.Tag, 7);
    }
    // Only the call itself is timed. The standby report is awaited afterwards, which separates the
    // signal from the line work the worker thread does.
    const auto stopTook = test_support::TimedCall("Stop", [&] { worker.Stop(stop.Cause); });
    EXPECT_LT(stopTook, 16ms) << "Stop must not wait for the calibrator";
    const TReport standby = line.Reports.Next(TJobKind::jkStandby);
    EXPECT_TRUE(standby.Status);
    EXPECT_EQ(standby.Cause, stop.Cause);
    EXPECT_EQ(standby.State, TOutputState::osStandby);
    EXPECT_FALSE(line.Line.Sim.Operating());
    EXPECT_EQ(worker.State(), TOutputState::osStandby);
    // Besides the standby report, the point that was cut short reports fkStopped.
    if (stop.WhileSettling) {
        const TReport interrupted = line.Reports.Next(TJobKind::jkApply);
        ASSERT_FALSE(interrupted.Status);
        EXPECT_EQ(interrupted.Status.Fault().Kind, TFaultKind::fkStopped);
    }
    // The queued point never ran; a point queued after the stop runs again.
    line.Line.Sim.SetSettleMs(20);
    worker.Apply({TQuantity::qVoltage, 1}, 9);
    const TReport again = line.Reports.Next(TJobKind::jkApply);
    EXPECT_EQ(again.Tag, 9);
    EXPECT_TRUE(again.Status);
    const std::vector<std::string> lines = line.Line.Sim.Received();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "OUT 20 V, 0 HZ"), 0);
}

INSTANTIATE_TEST_SUITE_P(Causes, WorkerStops, ::testing::ValuesIn(kStops),
                         [](const auto& param) { return std::string(param.param.Name); });

// The worker goes out of scope while in operate. After the scope the simulated output must be off
// and LOCAL must appear among the received commands.
TEST(WorkerLifetime, DestroyedInOperateLeavesStandbyAndLocal) {
    TWorkerLine line(20);
    {
        TCalibratorWorker worker(line.Line.Fluke(500), WorkerOptions(),
                                 [&line](const TReport& r) { line.Reports.Add(r); });
        worker.Connect();
        worker.Apply({TQuantity::qCurrent, 0.005}, 1);
        ASSERT_TRUE(line.Reports.Next(TJobKind::jkApply).Status);
        ASSERT_TRUE(line.Line.Sim.Operating());
        const test_support::THangGuard guard("worker destructor", 5s);
    }
    EXPECT_FALSE(line.Line.Sim.Operating());
    const std::vector<std::string> lines = line.Line.Sim.Received();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "LOCAL"), lines.end());
}

}  // namespace
}  // namespace tavrel::calibrator
