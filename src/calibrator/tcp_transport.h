#pragma once

#include <string>

#include "calibrator/tcp_os.h"
#include "calibrator/transport.h"

namespace tavrel::calibrator {

// A raw SCPI socket: the command lines as on the serial line, no framing of its own.
struct TTcpSettings {
    std::string Host;
    int Port = 5025;
    int ConnectTimeoutMs = 3000;
    int SendTimeoutMs = 5000;
};

class TTcpTransport final : public ITransport {
  public:
    explicit TTcpTransport(TTcpSettings Settings);
    ~TTcpTransport() override;
    TTcpTransport(const TTcpTransport&) = delete;
    TTcpTransport& operator=(const TTcpTransport&) = delete;

    TStatus Open() override;
    void Close() override;
    TStatus Write(const std::string& Bytes) override;
    TStatus Read(std::string& Into, int TimeoutMs) override;
    bool IsSerialLine() const override { return false; }
    std::string Describe() const override;

  private:
    TFault Fault(const std::string& What, int Code) const;

    TTcpSettings FSettings;
    os::TSocket FSocket = os::InvalidSocket;
};

}  // namespace tavrel::calibrator
