/*
 * Descriptor plumbing shared by the simulators' lines: closing a descriptor and marking it -1, a
 * non-blocking self-pipe whose read end Wake makes readable and Sleep, Wait and WriteFd poll,
 * bounded waits for room when writing, and pseudo-terminal setup. OpenPtyLine opens and unlocks
 * the master, opens the slave by its path and puts it in raw mode, and only then makes the master
 * non-blocking and hands both descriptors out.
 */
#include "posix/pty_helpers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace tavrel::sim {
namespace {

// Each time a write finds no room, WriteFd waits at most this long for POLLOUT before dropping the
// rest.
constexpr int kWriteWaitMs = 200;

}  // namespace

// Resetting to -1 lets HangUp and a destructor both call this on the same descriptor; only the
// first closes it.
void CloseFd(int& Fd) {
    if (Fd >= 0) {
        ::close(Fd);
        Fd = -1;
    }
}

TFdSimLine::TFdSimLine() {
    // On failure both ends stay -1: poll ignores negative descriptors, so Sleep only times out and
    // Wake does nothing.
    if (::pipe2(FWake, O_CLOEXEC | O_NONBLOCK) != 0) {
        FWake[0] = FWake[1] = -1;
    }
}

TFdSimLine::~TFdSimLine() {
    CloseFd(FWake[0]);
    CloseFd(FWake[1]);
}

bool TFdSimLine::Sleep(int TimeoutMs) {
    pollfd wake{FWake[0], POLLIN, 0};
    return ::poll(&wake, 1, TimeoutMs) > 0;
}

void TFdSimLine::Wake() {
    if (FWake[1] >= 0) {
        const char one = 1;
        // The pipe is never read, so one byte keeps it readable for good; a failed write on a full
        // pipe changes nothing.
        [[maybe_unused]] const ssize_t n = ::write(FWake[1], &one, 1);
    }
}

bool TFdSimLine::WriteFd(int Fd, const std::uint8_t* Data, std::size_t Length) const {
    std::size_t done = 0;
    // A descriptor that was hung up (-1) ends the loop, and the result is false unless Length was
    // 0.
    while (done < Length && Fd >= 0) {
        const ssize_t n = ::write(Fd, Data + done, Length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        pollfd wake{FWake[0], POLLIN, 0};
        // A real write error, or a pending Wake, drops the rest at once.
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || ::poll(&wake, 1, 0) > 0) {
            return false;
        }
        // Nobody reads (the tool is not connected): wait a little, then drop rather than hang.
        pollfd fd{Fd, POLLOUT, 0};
        // Both a timeout (0) and a poll error, EINTR included, drop the rest.
        if (::poll(&fd, 1, kWriteWaitMs) <= 0) {
            return false;
        }
    }
    return done == Length;
}

void MakeRaw(int Fd) {
    termios tio{};
    if (::tcgetattr(Fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        // With VMIN and VTIME at 0, read returns at once with whatever is queued, possibly
        // nothing.
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        ::cfsetispeed(&tio, B115200);
        ::cfsetospeed(&tio, B115200);
        ::tcsetattr(Fd, TCSANOW, &tio);
    }
}

std::string OpenPtyLine(int& Master, int& SlaveHold, std::string& Error) {
    Master = -1;
    SlaveHold = -1;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        Error = std::string("posix_openpt: ") + std::strerror(errno);
        if (master >= 0) {
            ::close(master);
        }
        return {};
    }
    char name[128] = {};
    if (::ptsname_r(master, name, sizeof(name)) != 0) {
        Error = std::string("ptsname: ") + std::strerror(errno);
        ::close(master);
        return {};
    }
    // If the slave cannot be opened, SlaveHold stays -1 while Master and the path are still
    // returned.
    SlaveHold = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (SlaveHold >= 0) {
        MakeRaw(SlaveHold);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    Master = master;
    return name;
}

}  // namespace tavrel::sim
