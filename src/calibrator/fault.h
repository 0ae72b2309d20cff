#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// Values every part of the calibrator layer returns: a failure is a TFault with a Russian text, never an
// exception.
namespace tavrel::calibrator {

enum class TFaultKind : std::uint8_t {
    fkLine,               // the line or socket failed or was closed
    fkTimeout,            // no answer in time
    fkBadAnswer,          // an answer that does not read as expected
    fkCalibratorError,    // the calibrator's error queue was not empty
    fkOperateRefused,     // OPER did not take
    fkNotSettled,         // the output did not settle in time
    fkUnexpectedIdentity, // *IDN? named another instrument
    fkUnconfirmed,        // above 30 V without the engineer's confirmation
    fkOutOfPlan,          // a value beyond the point's nominal or the plan's extremes
    fkStopped,            // the caller asked to stop
    fkNotConnected,
    fkUnsupported,        // the profile has no such command
};

struct TFault {
    TFaultKind Kind = TFaultKind::fkLine;
    std::string Text;
};

// Success, or the fault that ended an operation.
class TStatus {
  public:
    TStatus() = default;
    TStatus(TFault Fault) : FFault(std::move(Fault)) {}  // NOLINT: a fault converts implicitly
    bool Ok() const { return !FFault.has_value(); }
    explicit operator bool() const { return Ok(); }
    const TFault& Fault() const { return *FFault; }

  private:
    std::optional<TFault> FFault;
};

// A value, or the fault that prevented it.
template <class T>
class TResult {
  public:
    TResult(T Value) : FValue(std::move(Value)) {}     // NOLINT: a value converts implicitly
    TResult(TFault Fault) : FFault(std::move(Fault)) {}  // NOLINT
    bool Ok() const { return FValue.has_value(); }
    explicit operator bool() const { return Ok(); }
    const T& Value() const { return *FValue; }
    const TFault& Fault() const { return FFault; }
    TStatus Status() const { return Ok() ? TStatus() : TStatus(FFault); }

  private:
    std::optional<T> FValue;
    TFault FFault;
};

}  // namespace tavrel::calibrator
