#pragma once

#include <string>

namespace tavrel::sim {

// A pseudo-terminal for a simulated device: Master is the device's side (non-blocking); SlaveHold keeps
// the slave open in raw mode, so nothing is echoed before the tool configures the port and the master
// sees no hang-up between the tool's connections. Returns the slave's path, or empty with Error set.
std::string OpenPtyLine(int& Master, int& SlaveHold, std::string& Error);

// Raw, non-blocking reads (VMIN = VTIME = 0) at 115200 baud.
void MakeRaw(int Fd);

}  // namespace tavrel::sim
