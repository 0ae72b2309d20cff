#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "calibrator/calibrator.h"

namespace tavrel::calibrator {

// Where the output is, as far as the tool knows.
enum class TOutputState : std::uint8_t {
    osDisconnected,
    osStandby,
    osOperate,
    osUnknown,  // STBY could not be sent (the line is gone): the output may still be on
};

struct TSafetyOptions {
    double ConfirmAboveVolts = 30;  // more needs ConfirmHighVoltage
    int OperateTimeoutMs = 2000;    // OPER must show in the status register within this
    int SettleTimeoutMs = 15000;
    int PollMs = 100;               // status polling while waiting
    bool ResetOnConnect = false;    // *RST after connecting (the 5520A takes seconds)
};

// One output value of a point: the nominal, in volts or amperes.
struct TPointOutput {
    TQuantity Quantity = TQuantity::qVoltage;
    double Nominal = 0;
};

struct TConnectInfo {
    TIdentity Identity;
    bool WasOperating = false;  // found in operate and put to standby
};

// The calibrator's output as a state machine with one exit: whatever ends operate (a finished point, a
// stop, a fault of either device) goes through LeaveOperate, which sends STBY. Used from one thread (the
// calibrator worker's); Interrupt may be called from any thread.
class TSafeOutput {
  public:
    TSafeOutput(std::unique_ptr<ICalibrator> Driver, TSafetyOptions Options);
    ~TSafeOutput();
    TSafeOutput(const TSafeOutput&) = delete;
    TSafeOutput& operator=(const TSafeOutput&) = delete;

    // Opens the line, checks the identity, puts the output to standby, remote, clears the error queue.
    TResult<TConnectInfo> Connect();
    // Standby and LOCAL where possible, then closes the line.
    TStatus Disconnect();
    // The plan's extremes: points beyond them are refused, and the calibrator's LIMIT is set to them.
    TStatus SetPlanLimits(const TOutputLimits& Limits);
    // The engineer allowed up to this many volts (absolute) for the session.
    void ConfirmHighVoltage(double UpToVolts);
    // Programs the nominal, operates and waits until settled. On any fault the output is in standby (or
    // osUnknown when even STBY failed) and the fault says why.
    TStatus Apply(const TPointOutput& Point);
    // While a point is measured: the output must still be in operate with an empty error queue; otherwise
    // standby and the fault (a line gone, a trip to standby, an error the calibrator raised meanwhile).
    TStatus Watch();
    // The one way out of operate for the caller's causes (pause, skip, stop, the other device lost...).
    TStatus Standby();
    // Ends a wait in Apply at once (any thread); Apply then leaves through standby with fkStopped.
    void Interrupt();
    void ClearInterrupt();

    TOutputState State() const { return FState.load(); }
    const ICalibrator& Driver() const { return *FDriver; }

  private:
    TStatus Refuse(const TPointOutput& Point);
    TStatus Program(const TPointOutput& Point);
    TStatus CheckErrors(const std::string& Context);
    TStatus CheckReadback(const TPointOutput& Point);
    TStatus WaitOperate(const TPointOutput& Point);
    TStatus WaitSettled(const TPointOutput& Point);
    // Sends STBY whatever the state; the fault, when given, is returned with what STBY did.
    TStatus LeaveOperate(std::optional<TFault> Because);
    bool Sleep(int Ms);  // false when interrupted
    bool Interrupted() const { return FInterrupted.load(); }

    std::unique_ptr<ICalibrator> FDriver;
    TSafetyOptions FOptions;
    std::atomic<TOutputState> FState{TOutputState::osDisconnected};
    std::optional<TOutputLimits> FLimits;
    double FConfirmedVolts = 0;
    std::atomic<bool> FInterrupted{false};
    std::mutex FWaitLock;
    std::condition_variable FWake;
};

// The Russian text an engineer reads when the output may still be on.
std::string ManualStandbyAdvice();

}  // namespace tavrel::calibrator
