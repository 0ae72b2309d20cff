#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "link/serial_os.h"

namespace tavrel::link {

// An in-process serial line. The serial port opens its near end by name as it opens a device; whoever made
// the line (the simulator, where the system has no pseudo-terminals) plays the instrument on the far end.
// Both directions hold at most kCapacity bytes, so a far end that stops reading makes the near end's writes
// wait, as a full driver queue does.
class TLoopbackLine {
  public:
    static constexpr std::size_t kCapacity = 4096;

    // A line opened under Name until the returned object is gone; nullptr when the name is taken.
    static std::shared_ptr<TLoopbackLine> Create(const std::string& Name);
    // The line made under Name, if it is still there.
    static std::shared_ptr<TLoopbackLine> Find(const std::string& Name);
    ~TLoopbackLine();
    TLoopbackLine(const TLoopbackLine&) = delete;
    TLoopbackLine& operator=(const TLoopbackLine&) = delete;

    // Near end, with the error codes of os:: (0, ErrWouldBlock, ErrIo for a line hung up, ErrBusy).
    int NearOpen();
    void NearClose();
    int NearRead(std::uint8_t* Buffer, int Length, int& Count);
    int NearWrite(const std::uint8_t* Buffer, int Length, int& Count);
    int NearWaiting() const;
    void NearPurge();
    os::TWaitResult NearWait(bool ForWrite, int TimeoutMs, int& Error);
    // Ends every NearWait at once and makes later ones return at once, until the next NearOpen.
    void NearWake();

    // Far end.
    enum class TFarEvent { feInput, feTimeout, feWoken };
    // Waits up to TimeoutMs (-1: no limit) for bytes from the near end (unless InputToo is false) or FarWake.
    TFarEvent FarWait(int TimeoutMs, bool InputToo = true);
    std::size_t FarRead(std::uint8_t* Buffer, std::size_t Length);
    // Queues all of Data, waiting up to TimeoutMs whenever the line is full; false when the rest is dropped.
    bool FarWrite(const std::uint8_t* Data, std::size_t Length, int TimeoutMs);
    // Fills the direction towards the far end, as a far end that has stopped reading would leave it.
    void FarFill();
    void FarWake();
    // The instrument is gone: the near end's waits, reads and writes fail from now on.
    void HangUp();

  private:
    explicit TLoopbackLine(std::string Name);

    const std::string FName;
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<std::uint8_t> FToFar;
    std::deque<std::uint8_t> FToNear;
    bool FNearOpen = false;
    bool FNearWoken = false;
    bool FFarWoken = false;
    bool FHungUp = false;
};

}  // namespace tavrel::link
