#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

// The narrow seam between TSerialPort and the operating system, implemented by posix/serial_os.cpp and
// win32/serial_os.cpp, with in-process loopback lines routed past them (serial_os.cpp). Every function
// returns 0 or the OS error code.
namespace tavrel::link::os {

#ifdef _WIN32
using THandle = std::intptr_t;  // the port's own record, or a wake-up event's HANDLE
inline constexpr THandle InvalidHandle = -1;
// The Win32 codes of the cases the shared code names: nothing could move now (ERROR_IO_PENDING), no open
// port (ERROR_INVALID_HANDLE), a line that is gone without a code of its own (ERROR_IO_DEVICE).
inline constexpr int ErrWouldBlock = 997;
inline constexpr int ErrBadHandle = 6;
inline constexpr int ErrIo = 1117;
inline constexpr int ErrBusy = 5;  // ERROR_ACCESS_DENIED, what Windows answers for a port in use
// COM5, com5 and /dev/ttyS4 name the device \\.\COM5 there.
inline constexpr bool NumberedComNames = true;
#else
using THandle = int;
inline constexpr THandle InvalidHandle = -1;
inline constexpr int ErrWouldBlock = EAGAIN;
inline constexpr int ErrBadHandle = EBADF;
inline constexpr int ErrIo = EIO;
inline constexpr int ErrBusy = EBUSY;
inline constexpr bool NumberedComNames = false;  // ports are opened under the name given
#endif

// Cumulative line-error counters of the driver; Valid is false where the driver keeps none (ptys).
struct TLineCounters {
    bool Valid = false;
    std::uint32_t Frame = 0;
    std::uint32_t Overrun = 0;
    std::uint32_t BufOverrun = 0;
    std::uint32_t Parity = 0;
};

// Outcome of waiting on the port.
enum class TWaitResult { wrReady, wrTimeout, wrWoken, wrHangup };

#include "link/serial_os_calls.h"

// The operating system's own port calls, which the calls above pass on to for every port that is not an
// in-process loopback line (link/loopback_line.h).
namespace native {
#include "link/serial_os_calls.h"
}  // namespace native

}  // namespace tavrel::link::os
