#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tavrel::sim {

// The simulator's end of the line to the tool: a pseudo-terminal or tty, or an in-process loopback line.
class TSimLine {
  public:
    enum class TEvent {
        evInput,    // the tool has written something
        evTimeout,  // nothing in time
        evStop,     // Wake was called, or the line cannot be waited on any more
        evTrouble,  // the line reports a fault (the tool's side is away): try again a little later
    };

    virtual ~TSimLine() = default;
    // Waits up to TimeoutMs for input from the tool or for Wake.
    virtual TEvent Wait(int TimeoutMs) = 0;
    // Waits up to TimeoutMs for Wake only; true when woken.
    virtual bool Sleep(int TimeoutMs) = 0;
    // What the tool wrote, at most Length bytes; 0 when nothing is there.
    virtual std::size_t Read(std::uint8_t* Buffer, std::size_t Length) = 0;
    // Writes all of Data, waiting up to 200 ms for room whenever the line is full (nobody reads: the tool
    // is not connected); false when the rest had to be dropped or Wake was called.
    virtual bool Write(const std::uint8_t* Data, std::size_t Length) = 0;
    // Fills the line towards the simulator, so that the tool's writes wait for room.
    virtual void Fill() = 0;
    // Ends Wait and Sleep at once, now and from then on.
    virtual void Wake() = 0;
    // Closes the line: the tool sees the instrument gone.
    virtual void HangUp() = 0;
};

// An in-process loopback line under the first free one of Base, Base2 ... Base99 (a second simulator in the
// process, as in the tests, takes the next), which goes into Name; nullptr when none is free. Port names of
// the system never look like these.
std::unique_ptr<TSimLine> OpenLoopbackLine(const std::string& Base, std::string& Name);

}  // namespace tavrel::sim
