// The calibrator simulator on a pseudo-terminal or on a TCP socket of the loopback interface.
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "calibrator_simulator.h"
#include "posix/pty_helpers.h"

namespace tavrel::sim {
namespace {

// One controller at a time, like the calibrator's socket: a new connection replaces the one before.
class TTcpSimLine : public TFdSimLine {
  public:
    explicit TTcpSimLine(int Listen) : FListen(Listen) {}
    ~TTcpSimLine() override {
        HangUp();
        CloseFd(FListen);
    }
    TTcpSimLine(const TTcpSimLine&) = delete;
    TTcpSimLine& operator=(const TTcpSimLine&) = delete;

    TEvent Wait(int TimeoutMs) override {
        pollfd fds[3] = {{WakeFd(), POLLIN, 0}, {FClient, POLLIN, 0}, {FListen, POLLIN, 0}};
        const int n = ::poll(fds, 3, TimeoutMs);
        if (n < 0) {
            return errno == EINTR ? TEvent::evTimeout : TEvent::evStop;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            return TEvent::evStop;
        }
        if ((fds[2].revents & POLLIN) != 0) {
            Accept();
            return TEvent::evTimeout;
        }
        // A hang-up is read as the end of the stream, which closes the client.
        return (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 ? TEvent::evInput : TEvent::evTimeout;
    }

    std::size_t Read(std::uint8_t* Buffer, std::size_t Length) override {
        const ssize_t got = ::read(FClient, Buffer, Length);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
            HangUp();  // the tool closed its socket
        }
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }

    bool Write(const std::uint8_t* Data, std::size_t Length) override { return WriteFd(FClient, Data, Length); }

    void Fill() override {}  // a socket's controller only waits for answers

    // Drops the connected controller; the socket still takes the next one.
    void HangUp() override { CloseFd(FClient); }

  private:
    void Accept() {
        const int client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client >= 0) {
            CloseFd(FClient);
            FClient = client;
        }
    }

    int FListen;
    int FClient = -1;
};

}  // namespace

std::string CalibratorSimulator::OpenPty() {
    std::string name;
    std::string error;
    FLine = OpenPtySimLine(name, error);
    if (FLine == nullptr) {
        SetLastError(error);
    }
    return name;
}

int CalibratorSimulator::ListenTcp(int Port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int one = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(Port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from another machine
    socklen_t size = sizeof(address);
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        SetLastError(std::string("127.0.0.1:") + std::to_string(Port) + ": " + std::strerror(errno));
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    FLine = std::make_unique<TTcpSimLine>(fd);
    return ntohs(address.sin_port);
}

}  // namespace tavrel::sim
