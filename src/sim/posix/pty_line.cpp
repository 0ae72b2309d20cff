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

class TPtyLine : public TFdSimLine {
  public:
    // Master: the side the simulator reads and writes. SlaveHold: kept open on a pseudo-terminal, so the
    // line stays up between the tool's connections; -1 on a tty.
    TPtyLine(int Master, int SlaveHold) : FMaster(Master), FSlaveHold(SlaveHold) {}
    ~TPtyLine() override { HangUp(); }
    TPtyLine(const TPtyLine&) = delete;
    TPtyLine& operator=(const TPtyLine&) = delete;

    TEvent Wait(int TimeoutMs) override {
        pollfd fds[2] = {{FMaster, POLLIN, 0}, {WakeFd(), POLLIN, 0}};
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

    std::size_t Read(std::uint8_t* Buffer, std::size_t Length) override {
        const ssize_t got = ::read(FMaster, Buffer, Length);
        if (got < 0 && errno != EAGAIN && errno != EINTR) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a tty whose other side is away
        }
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }

    bool Write(const std::uint8_t* Data, std::size_t Length) override { return WriteFd(FMaster, Data, Length); }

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

    // Closing the master is the hang-up the tool's side sees (POLLHUP / EIO).
    void HangUp() override {
        CloseFd(FMaster);
        CloseFd(FSlaveHold);
    }

  private:
    int FMaster;
    int FSlaveHold;
};

}  // namespace

std::unique_ptr<TSimLine> OpenPtySimLine(std::string& Name, std::string& Error) {
    int master = -1;
    int slaveHold = -1;
    Name = OpenPtyLine(master, slaveHold, Error);
    return Name.empty() ? nullptr : std::make_unique<TPtyLine>(master, slaveHold);
}

std::string Simulator::OpenPty() {
    std::string name;
    std::string error;
    std::unique_ptr<TSimLine> line = OpenPtySimLine(name, error);
    if (line == nullptr) {
        SetLastError(error);
        return {};
    }
    SetLine(std::move(line));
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
