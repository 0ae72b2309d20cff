/*
 * POSIX socket layer for the TCP transport: each function returns 0 or an errno-style code, with
 * ErrClosedByPeer for an orderly close. Sockets are non-blocking from creation, so connect, send
 * and receive wait in poll with the caller's time-out instead of blocking in the call; the
 * time-out bounds each wait, not the whole operation.
 */
#include "calibrator/tcp_os.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace tavrel::calibrator::os {
namespace {

int Fd(TSocket Socket) {
    return static_cast<int>(Socket);
}

// Waits for the socket; 0 when ready, ETIMEDOUT, or the error.
int WaitFor(int Fd, short Events, int TimeoutMs) {
    pollfd pfd{Fd, Events, 0};
    for (;;) {
        const int n = ::poll(&pfd, 1, TimeoutMs);
        // A signal interrupted poll: poll again, which restarts the wait with the full time-out.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errno;
        }
        return n == 0 ? ETIMEDOUT : 0;
    }
}

int ConnectOne(const addrinfo& Address, int TimeoutMs, int& Fd) {
    Fd = ::socket(Address.ai_family, Address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, Address.ai_protocol);
    if (Fd < 0) {
        return errno;
    }
    // On a non-blocking socket connect usually returns EINPROGRESS; writability then means the
    // attempt finished, and SO_ERROR holds its result, 0 on success.
    int error = ::connect(Fd, Address.ai_addr, Address.ai_addrlen) == 0 ? 0 : errno;
    if (error == EINPROGRESS) {
        error = WaitFor(Fd, POLLOUT, TimeoutMs);
        socklen_t size = sizeof(error);
        if (error == 0 && ::getsockopt(Fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
            error = errno;
        }
    }
    if (error != 0) {
        ::close(Fd);
        Fd = -1;
        return error;
    }
    // Commands are short lines: send each at once.
    const int one = 1;
    ::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return 0;
}

}  // namespace

int Connect(const std::string& Host, int Port, int TimeoutMs, TSocket& Socket) {
    Socket = InvalidSocket;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(Port);
    if (const int error = ::getaddrinfo(Host.c_str(), service.c_str(), &hints, &found); error != 0) {
        // Resolver failures other than a system error carry no errno, so they are reported as an
        // unreachable host.
        return error == EAI_SYSTEM ? errno : EHOSTUNREACH;
    }
    int error = EHOSTUNREACH;
    // Tries each resolved address in turn and keeps the first that connects; if all fail, the last
    // attempt's error is returned and Socket stays InvalidSocket.
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        int fd = -1;
        error = ConnectOne(*address, TimeoutMs, fd);
        if (error == 0) {
            Socket = fd;
            break;
        }
    }
    ::freeaddrinfo(found);
    return error;
}

int Send(TSocket Socket, const char* Data, int Length, int TimeoutMs) {
    int done = 0;
    while (done < Length) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end
        // the process.
        const ssize_t n = ::send(Fd(Socket), Data + done, static_cast<std::size_t>(Length - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return errno;
        }
        // A full send buffer or an interrupted call: wait until the socket is writable, then
        // continue from done.
        if (const int error = WaitFor(Fd(Socket), POLLOUT, TimeoutMs); error != 0) {
            return error;
        }
    }
    return 0;
}

int Receive(TSocket Socket, char* Buffer, int Length, int TimeoutMs, int& Got) {
    Got = 0;
    if (const int error = WaitFor(Fd(Socket), POLLIN, TimeoutMs); error != 0) {
        // A time-out is not an error here: the caller sees success with Got 0 and decides how long
        // to keep waiting.
        return error == ETIMEDOUT ? 0 : error;
    }
    const ssize_t n = ::recv(Fd(Socket), Buffer, static_cast<std::size_t>(Length), 0);
    if (n == 0) {
        return ErrClosedByPeer;
    }
    if (n < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : errno;
    }
    Got = static_cast<int>(n);
    return 0;
}

void Close(TSocket Socket) {
    if (Socket != InvalidSocket) {
        ::close(Fd(Socket));
    }
}

std::string ErrorText(int Code) {
    if (Code == ErrClosedByPeer) {
        return "соединение закрыто другой стороной";
    }
    return std::error_code(Code, std::generic_category()).message();
}

}  // namespace tavrel::calibrator::os
