#pragma once

#include <memory>

#include "calibrator/command_table.h"
#include "calibrator/table_calibrator.h"
#include "calibrator/transport.h"

namespace tavrel::calibrator {

// The Fluke 5500A, 5520A and 5522A: their remote commands on the serial line or a SCPI socket.
TCommandTable Fluke55xxTable();
std::unique_ptr<TTableCalibrator> MakeFluke55xx(std::unique_ptr<ITransport> Transport, int AnswerTimeoutMs = 2000);

}  // namespace tavrel::calibrator
