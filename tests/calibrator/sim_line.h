#pragma once

#include <memory>
#include <string>

#include "calibrator/fluke_55xx.h"
#include "calibrator/serial_transport.h"
#include "calibrator/tcp_transport.h"
#include "calibrator_simulator.h"

namespace tavrel::calibrator::testing {

enum class TLink { lPty, lTcp };

// The simulated calibrator and a transport that reaches it.
struct TSimLine {
    explicit TSimLine(TLink Kind, sim::TCalibratorSimOptions Options = {}) : Sim(std::move(Options)), Link(Kind) {
        if (Link == TLink::lPty) {
            Where = Sim.OpenPty();
        } else {
            const int port = Sim.ListenTcp(0);
            Port = port;
            Where = port < 0 ? std::string() : "127.0.0.1:" + std::to_string(port);
        }
        Sim.Start();
    }

    std::unique_ptr<ITransport> Transport() const {
        if (Link == TLink::lPty) {
            return std::make_unique<TSerialTransport>(TSerialSettings{Where});
        }
        return std::make_unique<TTcpTransport>(TTcpSettings{"127.0.0.1", Port});
    }

    std::unique_ptr<TTableCalibrator> Fluke(int AnswerTimeoutMs = 1000) const {
        return MakeFluke55xx(Transport(), AnswerTimeoutMs);
    }

    sim::CalibratorSimulator Sim;
    TLink Link;
    std::string Where;  // empty when the line could not be made
    int Port = -1;
};

inline std::string LinkName(TLink Link) {
    return Link == TLink::lPty ? "Pty" : "Tcp";
}

}  // namespace tavrel::calibrator::testing
