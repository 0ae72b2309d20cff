#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "calibrator/safe_output.h"

namespace tavrel::calibrator {

// Why the output goes to standby; every cause takes the same one way out of operate.
enum class TStopCause : std::uint8_t {
    scPointDone,  // the point is recorded: off until the next one is ready
    scPause,
    scSkip,
    scStop,
    scInstrumentLost,
    scWindowClosed,
};

enum class TJobKind : std::uint8_t { jkConnect, jkDisconnect, jkLimits, jkConfirm, jkApply, jkStandby, jkWatch };

// What one job did. Tag is the caller's (the point's index for jkApply).
struct TReport {
    TJobKind Kind = TJobKind::jkConnect;
    int Tag = 0;
    TStatus Status;
    std::optional<TConnectInfo> Connected;
    std::optional<TStopCause> Cause;  // for jkStandby
    TOutputState State = TOutputState::osDisconnected;
};

// Owns the calibrator on a thread of its own: callers only queue jobs, so no call here waits for the
// calibrator, and reports come back through OnReport on the worker's thread (the owner posts them on).
class TCalibratorWorker {
  public:
    using TOnReport = std::function<void(const TReport&)>;

    TCalibratorWorker(std::unique_ptr<ICalibrator> Driver, TSafetyOptions Options, TOnReport OnReport);
    // Stops with scWindowClosed, disconnects (standby, LOCAL) and joins: waits at most for the answer in
    // progress and the standby after it.
    ~TCalibratorWorker();
    TCalibratorWorker(const TCalibratorWorker&) = delete;
    TCalibratorWorker& operator=(const TCalibratorWorker&) = delete;

    void Connect();
    void Disconnect();
    void SetPlanLimits(const TOutputLimits& Limits);
    void ConfirmHighVoltage(double UpToVolts);
    void Apply(const TPointOutput& Point, int Tag);
    // TSafeOutput::Watch, once.
    void Watch(int Tag);
    // Drops the queued jobs, ends a wait in progress and puts the output to standby.
    void Stop(TStopCause Cause);
    // The output's state after the last job (any thread).
    TOutputState State() const { return FOutput.State(); }

  private:
    using TJob = std::function<TReport(TSafeOutput&)>;
    void Queue(TJob Job);
    void Run();

    TSafeOutput FOutput;
    TOnReport FOnReport;
    std::mutex FLock;
    std::condition_variable FWork;
    std::deque<TJob> FJobs;
    bool FQuit = false;
    std::thread FThread;
};

}  // namespace tavrel::calibrator
