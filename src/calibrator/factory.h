#pragma once

#include <memory>
#include <string>

#include "calibrator/calibrator.h"

namespace tavrel::calibrator {

// Where the calibrator is and which driver speaks to it: a plain struct the owner fills on its own thread
// and hands to the worker.
struct TCalibratorSettings {
    std::string ProfilePath;  // a lab profile; empty: the built-in Fluke 5500A family
    std::string SerialPort;   // the serial line, or
    std::string Host;         // the network socket
    int TcpPort = 5025;
    int AnswerTimeoutMs = 2000;
};

// The driver, or the Russian message why there is none (a bad profile names its field).
struct TMadeCalibrator {
    std::unique_ptr<ICalibrator> Driver;
    std::string Error;
};

TMadeCalibrator MakeCalibrator(const TCalibratorSettings& Settings);

}  // namespace tavrel::calibrator
