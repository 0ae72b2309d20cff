/*
 * Builds a calibrator driver from settings: checks that exactly one connection is named and that a
 * network port is in range, picks the command table (the built-in one, or a loaded profile that
 * replaces it whole), creates the serial or TCP transport and hands both to the table-driven
 * driver. Any problem gives a null driver and a message instead.
 */
#include "calibrator/factory.h"

#include "calibrator/fluke_55xx.h"
#include "calibrator/profile.h"
#include "calibrator/serial_transport.h"
#include "calibrator/table_calibrator.h"
#include "calibrator/tcp_transport.h"

namespace tavrel::calibrator {

TMadeCalibrator MakeCalibrator(const TCalibratorSettings& Settings) {
    // Equal emptiness means both or neither are set, and either case is rejected.
    if (Settings.SerialPort.empty() == Settings.Host.empty()) {
        return {nullptr, "Укажите для калибратора либо последовательный порт, либо сетевой адрес"};
    }
    if (!Settings.Host.empty() && (Settings.TcpPort < 1 || Settings.TcpPort > 65535)) {
        return {nullptr, "Сетевой порт калибратора должен быть от 1 до 65535"};
    }
    TCommandTable table = Fluke55xxTable();
    if (!Settings.ProfilePath.empty()) {
        TProfileResult profile = LoadProfile(Settings.ProfilePath);
        if (!profile.Table) {
            return {nullptr, profile.Error};
        }
        table = std::move(*profile.Table);
    }
    std::unique_ptr<ITransport> transport;
    if (!Settings.SerialPort.empty()) {
        transport = std::make_unique<TSerialTransport>(TSerialSettings{Settings.SerialPort});
    } else {
        transport = std::make_unique<TTcpTransport>(TTcpSettings{Settings.Host, Settings.TcpPort});
    }
    return {std::make_unique<TTableCalibrator>(std::move(table), std::move(transport), Settings.AnswerTimeoutMs),
            {}};
}

}  // namespace tavrel::calibrator
