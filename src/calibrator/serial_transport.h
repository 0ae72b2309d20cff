#pragma once

#include <memory>
#include <string>

#include "calibrator/transport.h"

namespace tavrel::link {
class TSerialPort;
}

namespace tavrel::calibrator {

// The calibrator's RS-232 line through the project's serial port object.
struct TSerialSettings {
    std::string Port;
    int Baud = 9600;  // the factory setting of the 5500A family: 9600 8N1, XON/XOFF
    bool SoftFlow = true;
};

class TSerialTransport final : public ITransport {
  public:
    explicit TSerialTransport(TSerialSettings Settings);
    ~TSerialTransport() override;
    TSerialTransport(const TSerialTransport&) = delete;
    TSerialTransport& operator=(const TSerialTransport&) = delete;

    TStatus Open() override;
    void Close() override;
    TStatus Write(const std::string& Bytes) override;
    TStatus Read(std::string& Into, int TimeoutMs) override;
    bool IsSerialLine() const override { return true; }
    std::string Describe() const override { return FSettings.Port; }

  private:
    TFault LineFault(const std::string& What) const;

    TSerialSettings FSettings;
    std::unique_ptr<link::TSerialPort> FPort;
};

}  // namespace tavrel::calibrator
