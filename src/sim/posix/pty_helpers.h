#pragma once

#include <string>
#include <thread>

namespace tavrel::sim {

// Line helpers the simulators share.
//
// A pseudo-terminal for a simulated device: Master is the device's side (non-blocking); SlaveHold keeps
// the slave open in raw mode, so nothing is echoed before the tool configures the port and the master
// sees no hang-up between the tool's connections. Returns the slave's path, or empty with Error set.
std::string OpenPtyLine(int& Master, int& SlaveHold, std::string& Error);

// Raw, non-blocking reads (VMIN = VTIME = 0) at 115200 baud.
void MakeRaw(int Fd);

// Ends a simulator's thread: one byte on its wake-up pipe (WakeFd, may be -1), then the join.
void WakeAndJoin(int WakeFd, std::thread& Thread);

}  // namespace tavrel::sim
