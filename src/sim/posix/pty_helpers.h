#pragma once

#include <cstddef>
#include <cstdint>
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

void CloseFd(int& Fd);

// What the simulators' lines on file descriptors share: the wake-up pipe, and writes that wait a little
// for room.
class TFdSimLine : public TSimLine {
  public:
    TFdSimLine();
    ~TFdSimLine() override;
    TFdSimLine(const TFdSimLine&) = delete;
    TFdSimLine& operator=(const TFdSimLine&) = delete;

    bool Sleep(int TimeoutMs) override;
    void Wake() override;

  protected:
    // Readable once Wake was called: poll it beside the line.
    int WakeFd() const { return FWake[0]; }
    // All of Data on the non-blocking Fd, as TSimLine::Write.
    bool WriteFd(int Fd, const std::uint8_t* Data, std::size_t Length) const;

  private:
    int FWake[2] = {-1, -1};
};

// The simulator's end of a new pseudo-terminal (OpenPtyLine), whose slave's path goes into Name; nullptr
// with Error set on failure.
std::unique_ptr<TSimLine> OpenPtySimLine(std::string& Name, std::string& Error);

}  // namespace tavrel::sim
