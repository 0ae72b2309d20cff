#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calibrator/worker.h"
#include "verify/session.h"

// The automatic verification: the tool puts each point out on the calibrator, waits until it settles and
// measures it with the session's own stability wait and averaging. No Qt: the owner gives a way to run a
// function on its thread, and everything here runs on that thread.
namespace tavrel::automatic {

// What the calibrator puts out for the point: volts, or amperes for a point in mA or A.
calibrator::TPointOutput OutputOf(const verify::TestPoint& point);
// The plan's extremes for the calibrator's own output limit.
calibrator::TOutputLimits LimitsOf(const verify::Plan& plan);
// The largest magnitude of the plan's voltage points, volts.
double HighestVolts(const verify::Plan& plan);

// Which input of the instrument the calibrator's output is wired to.
struct TWiring {
    int Channel = 1;
    bool Current = false;  // the current output (IPP current layout or a shunt), not the voltage terminals
    bool operator==(const TWiring&) const = default;
};
TWiring WiringOf(const verify::TestPoint& point);
// «Переключите выход калибратора на канал 2 и нажмите «Продолжить»».
std::string WiringText(const TWiring& wiring);

// The serial numbers the session expects of its calibrator (those of its chosen standards) against the
// calibrator that answered: empty when none is expected or its serial number is one of them, otherwise the
// question the engineer confirms.
std::string StandardMismatch(const calibrator::TIdentity& identity, const std::vector<std::string>& expected);

enum class TPhase : std::uint8_t {
    phOff,         // not running automatically (the manual flow)
    phConnecting,  // waiting for the calibrator's identity
    phPreparing,   // waiting for the instrument to be on the point's layout and range
    phApplying,    // the calibrator programs, operates and settles
    phMeasuring,   // the session's stability wait and averaging
    phPaused,      // the output is in standby; «Продолжить» measures the current point again
    phFinished,
};

class TAutoRun {
  public:
    struct THooks {
        // Runs the function later on the owner's thread (the calibrator's reports come on its worker thread).
        std::function<void(std::function<void()>)> Post;
        // A yes/no question to the engineer; true for yes.
        std::function<bool(const std::string&)> Ask;
        // The calibrator answered: start (or take up) the session with its identity; false stops the run.
        std::function<bool(const calibrator::TIdentity&)> Begin;
        // Send the current point's layout, then range, to the instrument.
        std::function<void()> SwitchInstrument;
        // The output has settled: a reading now rather than at the next poll (may be empty).
        std::function<void()> ReadNow;
        // The phase, the message or the point changed.
        std::function<void()> Changed;
    };

    TAutoRun(verify::VerificationSession& Session, std::unique_ptr<calibrator::ICalibrator> Driver,
             calibrator::TSafetyOptions Options, THooks Hooks);
    // The worker's own stop: standby, LOCAL (may wait for the answer in progress).
    ~TAutoRun();
    TAutoRun(const TAutoRun&) = delete;
    TAutoRun& operator=(const TAutoRun&) = delete;

    // Asks what the plan needs once per session (above 30 V, range and layout changes), then connects.
    // False when the engineer declined; Message says why.
    bool Start(const verify::Plan& Plan);
    void Pause();
    // Measures the current point again from the start (after a pause, a fault or a rewiring).
    void Continue();
    // Standby first; the output stays off until a run is started again.
    void Stop();
    verify::Notice Skip(const std::string& Reason);
    bool Repeat();
    // The current point's channel as the instrument reported it, and what the session made of it.
    void Reading(const verify::Reading& Reading, const std::optional<verify::VerificationSession::FeedResult>& Fed);
    void InstrumentLost();

    TPhase Phase() const { return FPhase; }
    bool Active() const { return FPhase != TPhase::phOff && FPhase != TPhase::phFinished; }
    const std::string& Message() const { return FMessage; }
    bool MessageIsError() const { return FError; }
    const std::optional<calibrator::TIdentity>& Identity() const { return FIdentity; }
    // What was put out for each point recorded automatically, by plan index.
    const std::map<std::size_t, calibrator::TPointOutput>& Programmed() const { return FProgrammed; }
    calibrator::TOutputState Output() const { return FWorker->State(); }
    bool SwitchAllowed() const { return FSwitchAllowed; }

  private:
    void OnReport(const calibrator::TReport& Report);
    void Connected(const calibrator::TReport& Report);
    void Applied(const calibrator::TReport& Report);
    void Watched(const calibrator::TReport& Report);
    void BeginPoint(bool CheckWiring);
    void CheckInstrument(const verify::Reading& Reading);
    void Apply();
    void PointDone(std::size_t Index);
    void Failed(const calibrator::TFault& Fault);
    // Standby, the measurement dropped, paused with the message.
    void Hold(calibrator::TStopCause Cause, std::string Text, bool Error);
    void Show(TPhase Phase, std::string Text, bool Error);
    std::string PointText() const;

    verify::VerificationSession& FSession;
    THooks FHooks;
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);  // posted reports check it is still there
    TPhase FPhase = TPhase::phOff;
    std::string FMessage;
    bool FError = false;
    bool FConnected = false;
    bool FSwitchAllowed = false;
    int FGeneration = 0;     // the tag of the Apply whose report counts; older ones are stale
    int FMismatches = 0;     // readings of another layout or range while preparing the point
    bool FWatching = false;  // a look at the calibrator is queued
    std::optional<TWiring> FWiring;
    std::map<int, verify::Reading> FLast;  // the last reading per channel
    std::optional<calibrator::TIdentity> FIdentity;
    std::map<std::size_t, calibrator::TPointOutput> FProgrammed;
    std::unique_ptr<calibrator::TCalibratorWorker> FWorker;  // last: its final standby reports while all else lives
};

}  // namespace tavrel::automatic
