/*
 * Carries calibrator commands over a TCP socket through the os functions. Open always closes any
 * previous socket before connecting with the configured timeout, Write sends every byte within
 * SendTimeoutMs, and Read appends at most 512 bytes per call. FSocket is InvalidSocket whenever
 * the transport is not connected; Write and Read check this and return fkNotConnected without
 * touching the OS. OS error codes become fkLine faults naming host:port.
 */
#include "calibrator/tcp_transport.h"

#include <utility>

namespace tavrel::calibrator {

TTcpTransport::TTcpTransport(TTcpSettings Settings) : FSettings(std::move(Settings)) {}

TTcpTransport::~TTcpTransport() {
    // Closes the socket if it is still open.
    TTcpTransport::Close();
}

std::string TTcpTransport::Describe() const {
    return FSettings.Host + ":" + std::to_string(FSettings.Port);
}

TFault TTcpTransport::Fault(const std::string& What, int Code) const {
    return {TFaultKind::fkLine, What + " (" + Describe() + "): " + os::ErrorText(Code)};
}

TStatus TTcpTransport::Open() {
    Close();
    const int error = os::Connect(FSettings.Host, FSettings.Port, FSettings.ConnectTimeoutMs, FSocket);
    if (error != 0) {
        return Fault("Не удалось подключиться к калибратору", error);
    }
    return {};
}

void TTcpTransport::Close() {
    // exchange leaves FSocket invalid before the old handle is closed, so afterwards Write and
    // Read report fkNotConnected.
    os::Close(std::exchange(FSocket, os::InvalidSocket));
}

TStatus TTcpTransport::Write(const std::string& Bytes) {
    if (FSocket == os::InvalidSocket) {
        return TFault{TFaultKind::fkNotConnected, "Калибратор не подключён (" + Describe() + ")"};
    }
    const int error = os::Send(FSocket, Bytes.data(), static_cast<int>(Bytes.size()), FSettings.SendTimeoutMs);
    if (error != 0) {
        return Fault("Не удалось передать команду калибратору", error);
    }
    return {};
}

TStatus TTcpTransport::Read(std::string& Into, int TimeoutMs) {
    if (FSocket == os::InvalidSocket) {
        return TFault{TFaultKind::fkNotConnected, "Калибратор не подключён (" + Describe() + ")"};
    }
    char buffer[512];
    int got = 0;
    const int error = os::Receive(FSocket, buffer, sizeof(buffer), TimeoutMs, got);
    // A timeout comes back as error 0 with got 0, so Read returns Ok and appends nothing, as
    // ITransport requires.
    if (error != 0) {
        return Fault("Связь с калибратором потеряна", error);
    }
    Into.append(buffer, static_cast<std::size_t>(got));
    return {};
}

}  // namespace tavrel::calibrator
