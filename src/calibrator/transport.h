#pragma once

#include <cstdint>
#include <string>

#include "calibrator/fault.h"

namespace tavrel::calibrator {

// A byte stream to a calibrator. One thread at a time uses it (the driver's); Describe may be called
// from any thread.
class ITransport {
  public:
    virtual ~ITransport() = default;
    virtual TStatus Open() = 0;
    virtual void Close() = 0;
    // Writes every byte or fails.
    virtual TStatus Write(const std::string& Bytes) = 0;
    // Waits up to TimeoutMs for bytes and appends what arrived; no bytes in time is not a fault (Ok, nothing
    // appended), a closed or failed line is.
    virtual TStatus Read(std::string& Into, int TimeoutMs) = 0;
    // The serial line knows REMOTE and LOCAL; a network socket is remote by itself.
    virtual bool IsSerialLine() const = 0;
    // "/dev/ttyUSB0" or "192.168.0.7:5025", for messages.
    virtual std::string Describe() const = 0;
};

}  // namespace tavrel::calibrator
