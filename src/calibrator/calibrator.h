#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calibrator/fault.h"

// Calibrators the tool drives: one interface for every driver, so the session never knows which
// calibrator it has.
namespace tavrel::calibrator {

enum class TQuantity : std::uint8_t { qVoltage, qCurrent };  // DC volts or DC amperes

// The answer to *IDN?, split at its commas.
struct TIdentity {
    std::string Raw;
    std::string Manufacturer;
    std::string Model;
    std::string Serial;
    std::string Firmware;
};

// One entry of the calibrator's error queue, its own text unchanged.
struct TCalibratorError {
    int Code = 0;
    std::string Text;
};

// The status register as far as the driver knows it; empty where the calibrator has no such bit.
struct TOutputStatus {
    std::optional<bool> Operate;
    std::optional<bool> AboveSafeVoltage;  // the 5500A family's "above 33 V" bit
};

// What the calibrator says it is putting out (OUT?).
struct TOutputReading {
    double Value = 0;
    TQuantity Quantity = TQuantity::qVoltage;
};

// The plan's extremes, for the calibrator's own output limit.
struct TOutputLimits {
    double MinVolts = 0;
    double MaxVolts = 0;
    double MinAmperes = 0;
    double MaxAmperes = 0;
};

class ICalibrator {
  public:
    virtual ~ICalibrator() = default;
    // "Fluke 5500A/5520A/5522A", or the profile's name.
    virtual std::string Name() const = 0;
    virtual std::string Describe() const = 0;  // where it is connected
    virtual TStatus Open() = 0;
    virtual void Close() = 0;
    virtual TResult<TIdentity> Identify() = 0;
    // Whether the identity is one this driver is written for.
    virtual bool Expected(const TIdentity& Identity) const = 0;
    virtual TStatus Reset() = 0;
    virtual TStatus ClearStatus() = 0;
    // REMOTE/LOCAL on the serial line; nothing on a network socket.
    virtual TStatus SetRemote(bool Remote) = 0;
    virtual TStatus SetDcVoltage(double Volts) = 0;
    virtual TStatus SetDcCurrent(double Amperes) = 0;
    virtual TStatus Operate() = 0;
    virtual TStatus Standby() = 0;
    virtual bool HasStatus() const = 0;
    virtual TResult<TOutputStatus> ReadStatus() = 0;
    virtual TResult<bool> IsSettled() = 0;
    // Empties the error queue; empty when there was none.
    virtual TResult<std::vector<TCalibratorError>> ReadErrors() = 0;
    virtual bool HasOutputQuery() const = 0;
    virtual TResult<TOutputReading> QueryOutput() = 0;
    virtual bool HasLimit() const = 0;
    virtual TStatus SetLimits(const TOutputLimits& Limits) = 0;
};

// "10 В", "-0.5 А", for messages.
std::string QuantityText(TQuantity Quantity, double Value);

}  // namespace tavrel::calibrator
