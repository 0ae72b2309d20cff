#pragma once

#include <memory>
#include <string>

#include "calibrator/fluke_55xx.h"
#include "calibrator/safe_output.h"
#include "calibrator/serial_transport.h"
#include "calibrator/tcp_transport.h"
#include "calibrator_simulator.h"

namespace tavrel::calibrator::testing {

// Time-outs short enough for a simulated calibrator that settles in tens of milliseconds.
inline TSafetyOptions FastOptions() {
    TSafetyOptions options;
    options.OperateTimeoutMs = 500;
    options.SettleTimeoutMs = 1000;
    options.PollMs = 10;
    return options;
}

// lLoopback: the in-process line the tool's --simulate uses, reached through the serial transport.
enum class TLink { lPty, lTcp, lLoopback };

// The simulated calibrator and a transport that reaches it.
struct TSimLine {
    explicit TSimLine(TLink Kind, sim::TCalibratorSimOptions Options = {}) : Sim(std::move(Options)), Link(Kind) {
        if (Link == TLink::lLoopback) {
            Where = Sim.OpenLoopback();
        }
#ifndef _WIN32  // the simulator has pseudo-terminals and sockets only here
        if (Link == TLink::lPty) {
            Where = Sim.OpenPty();
        } else if (Link == TLink::lTcp) {
            const int port = Sim.ListenTcp(0);
            Port = port;
            Where = port < 0 ? std::string() : "127.0.0.1:" + std::to_string(port);
        }
#endif
        Sim.Start();
    }

    std::unique_ptr<ITransport> Transport() const {
        if (Link != TLink::lTcp) {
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
    switch (Link) {
        case TLink::lPty:
            return "Pty";
        case TLink::lTcp:
            return "Tcp";
        case TLink::lLoopback:
            break;
    }
    return "Loopback";
}

}  // namespace tavrel::calibrator::testing
