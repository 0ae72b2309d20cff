#pragma once

#include <memory>
#include <string>

#include "sim_line.h"

namespace tavrel::sim {

// Line helpers the simulators share.
//
// A pseudo-terminal for a simulated device: Master is the device's side (non-blocking); SlaveHold keeps
// the slave open in raw mode, so nothing is echoed before the tool configures the port and the master
// sees no hang-up between the tool's connections. Returns the slave's path, or empty with Error set.
std::string OpenPtyLine(int& Master, int& SlaveHold, std::string& Error);

// Raw, non-blocking reads (VMIN = VTIME = 0) at 115200 baud.
void MakeRaw(int Fd);

// The simulator's end of a pseudo-terminal (SlaveHold as OpenPtyLine gives it) or of a tty (SlaveHold -1);
// takes both descriptors over.
std::unique_ptr<TSimLine> MakePtyLine(int Master, int SlaveHold);

}  // namespace tavrel::sim
