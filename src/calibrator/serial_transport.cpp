/*
 * Adapts the project's serial port object to the transport interface: Open connects and configures
 * the line, Write sends a whole command, and Read waits for data and appends whatever bytes are
 * waiting. Every failure becomes an fkLine fault that carries the port name and the port's own
 * error text and code. The port object is created with the transport and owned by it. Close only
 * closes the port.
 */
#include "calibrator/serial_transport.h"

#include <utility>
#include <vector>

#include "link/serial_port.h"

namespace tavrel::calibrator {

TSerialTransport::TSerialTransport(TSerialSettings Settings)
    : FSettings(std::move(Settings)), FPort(std::make_unique<link::TSerialPort>()) {
    // A write that waits longer than this for XON is a calibrator that no longer takes data.
    FPort->SetDeadlockTimeout(5000);
}

TSerialTransport::~TSerialTransport() = default;

// Reads LastErrorDesc and LastError at the moment of the call, so the fault must be built before
// anything else touches the port.
TFault TSerialTransport::LineFault(const std::string& What) const {
    return {TFaultKind::fkLine, What + " (" + FSettings.Port + "): " + FPort->LastErrorDesc() + " (" +
                                    std::to_string(FPort->LastError()) + ")"};
}

TStatus TSerialTransport::Open() {
    FPort->Connect(FSettings.Port);
    if (!FPort->InstanceActive()) {
        return TFault{TFaultKind::fkLine, "Не удалось открыть порт калибратора " + FSettings.Port + ": " +
                                              FPort->ConnectErrorDesc() + " (" +
                                              std::to_string(FPort->ConnectError()) + ")"};
    }
    // Baud and XON/XOFF come from the settings. Config reports failure through LastError rather
    // than a return value, so the check follows it.
    FPort->Config(FSettings.Baud, 8, 'N', 0, FSettings.SoftFlow, false);
    if (FPort->LastError() != 0) {
        // Captured before CloseSocket so that the message describes the configuration failure and
        // not the close.
        TFault fault = LineFault("Не удалось настроить порт калибратора");
        FPort->CloseSocket();
        return fault;
    }
    return {};
}

void TSerialTransport::Close() {
    FPort->CloseSocket();
}

TStatus TSerialTransport::Write(const std::string& Bytes) {
    const int length = static_cast<int>(Bytes.size());
    // A short send counts as a failure, and there is no retry. A write blocked on XOFF beyond the
    // deadlock timeout set in the constructor ends up here.
    if (FPort->SendBuffer(Bytes.data(), length) != length) {
        return LineFault("Не удалось передать команду калибратору");
    }
    return {};
}

TStatus TSerialTransport::Read(std::string& Into, int TimeoutMs) {
    if (!FPort->InstanceActive()) {
        return LineFault("Порт калибратора закрыт");
    }
    if (!FPort->CanRead(TimeoutMs)) {
        // A hang-up ends the wait with the line's error; a quiet line leaves LastError at 0.
        return FPort->LastError() == 0 ? TStatus() : TStatus(LineFault("Связь с калибратором потеряна"));
    }
    const int waiting = FPort->WaitingData();
    // At least one byte is allocated, so RecvBuffer is still called when WaitingData reports 0
    // after CanRead said the line was ready. That call is what surfaces a hang-up through
    // LastError.
    std::vector<char> buffer(static_cast<std::size_t>(waiting > 0 ? waiting : 1));
    const int got = FPort->RecvBuffer(buffer.data(), static_cast<int>(buffer.size()));
    if (FPort->LastError() != 0) {
        return LineFault("Связь с калибратором потеряна");
    }
    // got may be smaller than the buffer; only the bytes actually received are appended.
    Into.append(buffer.data(), static_cast<std::size_t>(got));
    return {};
}

}  // namespace tavrel::calibrator
