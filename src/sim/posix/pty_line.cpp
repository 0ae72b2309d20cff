// The simulator on a pseudo-terminal or a tty.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "posix/pty_helpers.h"
#include "simulator.h"

namespace tavrel::sim {
namespace {

constexpr int kWriteWaitMs = 200;

void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

class TPtyLine : public TSimLine {
  public:
    // Master: the side the simulator reads and writes. SlaveHold: kept open on a pseudo-terminal, so the
    // line stays up between the tool's connections; -1 on a tty.
    TPtyLine(int Master, int SlaveHold) : FMaster(Master), FSlaveHold(SlaveHold) {
        if (::pipe2(FWake, O_CLOEXEC | O_NONBLOCK) != 0) {
            FWake[0] = FWake[1] = -1;
        }
    }
    ~TPtyLine() override {
        HangUp();
        CloseFd(FWake[0]);
        CloseFd(FWake[1]);
    }
    TPtyLine(const TPtyLine&) = delete;
    TPtyLine& operator=(const TPtyLine&) = delete;

    TEvent Wait(int TimeoutMs) override {
        pollfd fds[2] = {{FMaster, POLLIN, 0}, {FWake[0], POLLIN, 0}};
        const int n = ::poll(fds, 2, TimeoutMs);
        if (n < 0) {
            return errno == EINTR ? TEvent::evTimeout : TEvent::evStop;
        }
        if (n == 0) {
            return TEvent::evTimeout;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            return TEvent::evStop;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            return TEvent::evInput;
        }
        return (fds[0].revents & (POLLHUP | POLLERR)) != 0 ? TEvent::evTrouble : TEvent::evTimeout;
    }

    bool Sleep(int TimeoutMs) override {
        pollfd wake{FWake[0], POLLIN, 0};
        return ::poll(&wake, 1, TimeoutMs) > 0;
    }

    std::size_t Read(std::uint8_t* Buffer, std::size_t Length) override {
        const ssize_t got = ::read(FMaster, Buffer, Length);
        if (got < 0 && errno != EAGAIN && errno != EINTR) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a tty whose other side is away
        }
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }

    bool Write(const std::uint8_t* Data, std::size_t Length) override {
        std::size_t done = 0;
        while (done < Length && FMaster >= 0) {
            const ssize_t n = ::write(FMaster, Data + done, Length - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || Woken()) {
                return false;
            }
            // Nobody reads (the tool is not connected): wait a little, then drop rather than hang.
            pollfd fd{FMaster, POLLOUT, 0};
            if (::poll(&fd, 1, kWriteWaitMs) <= 0) {
                return false;
            }
        }
        return done == Length;
    }

    void Fill() override {
        if (FSlaveHold < 0) {
            return;  // a tty: the tool's own writes fill it, since nothing is read any more
        }
        // Written on the held slave, the bytes wait in the same queue as the tool's writes; it is full when
        // not even one byte more is taken.
        const std::vector<std::uint8_t> block(4096, 0);
        while (::write(FSlaveHold, block.data(), block.size()) > 0) {
        }
        const std::uint8_t one = 0;
        while (::write(FSlaveHold, &one, 1) == 1) {
        }
    }

    void Wake() override {
        if (FWake[1] >= 0) {
            const char one = 1;
            [[maybe_unused]] const ssize_t n = ::write(FWake[1], &one, 1);
        }
    }

    // Closing the master is the hang-up the tool's side sees (POLLHUP / EIO).
    void HangUp() override {
        CloseFd(FMaster);
        CloseFd(FSlaveHold);
    }

  private:
    bool Woken() const {
        pollfd wake{FWake[0], POLLIN, 0};
        return ::poll(&wake, 1, 0) > 0;
    }

    int FMaster;
    int FSlaveHold;
    int FWake[2] = {-1, -1};
};

}  // namespace

std::unique_ptr<TSimLine> MakePtyLine(int Master, int SlaveHold) {
    return std::make_unique<TPtyLine>(Master, SlaveHold);
}

std::string Simulator::OpenPty() {
    int master = -1;
    int slaveHold = -1;
    std::string error;
    const std::string name = OpenPtyLine(master, slaveHold, error);
    if (name.empty()) {
        SetLastError(error);
        return {};
    }
    SetLine(std::make_unique<TPtyLine>(master, slaveHold));
    return name;
}

bool Simulator::OpenTty(const std::string& Path) {
    const int fd = ::open(Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        SetLastError(Path + ": " + std::strerror(errno));
        return false;
    }
    MakeRaw(fd);
    SetLine(std::make_unique<TPtyLine>(fd, -1));
    return true;
}

std::string Simulator::OpenLocal() {
    return OpenPty();
}

}  // namespace tavrel::sim
