/*
 * The Winsock side of the socket seam: each function returns 0 or a Winsock or resolver error
 * code. Connect starts Winsock once per process, resolves the host, and tries each resolved
 * address in turn with a non-blocking connect bounded by the timeout. The socket that connects
 * stays non-blocking, so Send and Receive bound every wait with WSAPoll. An orderly close by the
 * peer is reported as ErrClosedByPeer, which ErrorText turns into its own text.
 */
#include "calibrator/tcp_os.h"

#include <mutex>
#include <winsock2.h>
#include <ws2tcpip.h>

#include "link/win32/text.h"

namespace tavrel::calibrator::os {
namespace {

SOCKET Native(TSocket Socket) {
    return static_cast<SOCKET>(Socket);
}

// Winsock must be started once per process before the first call; it stays up until the process ends.
int StartWinsock() {
    static std::once_flag once;
    // Kept static, so later calls return the outcome of the first start; a failed WSAStartup is
    // not tried again.
    static int result = 0;
    std::call_once(once, [] {
        WSADATA data{};
        result = ::WSAStartup(MAKEWORD(2, 2), &data);
    });
    return result;
}

// 0 when ready, WSAETIMEDOUT, or the error.
int WaitFor(SOCKET Socket, short Events, int TimeoutMs) {
    WSAPOLLFD pfd{Socket, Events, 0};
    const int n = ::WSAPoll(&pfd, 1, TimeoutMs);
    if (n < 0) {
        return ::WSAGetLastError();
    }
    // revents is not inspected, so an error or hang-up also counts as ready; the following send or
    // recv then reports it.
    return n == 0 ? WSAETIMEDOUT : 0;
}

int ConnectOne(const addrinfo& Address, int TimeoutMs, SOCKET& Socket) {
    Socket = ::socket(Address.ai_family, Address.ai_socktype, Address.ai_protocol);
    if (Socket == INVALID_SOCKET) {
        return ::WSAGetLastError();
    }
    u_long nonBlocking = 1;
    ::ioctlsocket(Socket, FIONBIO, &nonBlocking);
    int error = ::connect(Socket, Address.ai_addr, static_cast<int>(Address.ai_addrlen)) == 0 ? 0 : ::WSAGetLastError();
    if (error == WSAEWOULDBLOCK) {
        // Writable means the attempt has finished, successfully or not; SO_ERROR, read into the
        // same variable, gives the outcome.
        error = WaitFor(Socket, POLLWRNORM, TimeoutMs);
        int size = sizeof(error);
        if (error == 0 && ::getsockopt(Socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) {
            error = ::WSAGetLastError();
        }
    }
    if (error != 0) {
        ::closesocket(Socket);
        Socket = INVALID_SOCKET;
        return error;
    }
    // Disables Nagle's delay so that short command lines go out at once.
    const BOOL one = TRUE;
    ::setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof(one));
    return 0;
}

}  // namespace

int Connect(const std::string& Host, int Port, int TimeoutMs, TSocket& Socket) {
    Socket = InvalidSocket;
    if (const int started = StartWinsock(); started != 0) {
        return started;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    // On Windows getaddrinfo returns a Winsock error code, so it can be passed straight back.
    if (const int error = ::getaddrinfo(Host.c_str(), std::to_string(Port).c_str(), &hints, &found); error != 0) {
        return error;
    }
    // If the resolver yields no address, the loop never runs and WSAEHOSTUNREACH is returned.
    // Otherwise the result is the error of the last address tried, or 0.
    int error = WSAEHOSTUNREACH;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        SOCKET socket = INVALID_SOCKET;
        error = ConnectOne(*address, TimeoutMs, socket);
        if (error == 0) {
            Socket = static_cast<TSocket>(socket);
            break;
        }
    }
    ::freeaddrinfo(found);
    return error;
}

int Send(TSocket Socket, const char* Data, int Length, int TimeoutMs) {
    int done = 0;
    while (done < Length) {
        const int n = ::send(Native(Socket), Data + done, Length - done, 0);
        if (n > 0) {
            done += n;
            continue;
        }
        const int error = ::WSAGetLastError();
        if (error != WSAEWOULDBLOCK) {
            return error;
        }
        // Each blocked chunk gets its own wait, so a send made in several pieces can take longer
        // than TimeoutMs in total.
        if (const int waited = WaitFor(Native(Socket), POLLWRNORM, TimeoutMs); waited != 0) {
            return waited;
        }
    }
    return 0;
}

int Receive(TSocket Socket, char* Buffer, int Length, int TimeoutMs, int& Got) {
    Got = 0;
    if (const int error = WaitFor(Native(Socket), POLLRDNORM, TimeoutMs); error != 0) {
        // A timeout is not an error: the caller gets 0 with Got left at 0.
        return error == WSAETIMEDOUT ? 0 : error;
    }
    const int n = ::recv(Native(Socket), Buffer, Length, 0);
    // recv returning 0 after readiness is the peer's orderly close.
    if (n == 0) {
        return ErrClosedByPeer;
    }
    if (n < 0) {
        const int error = ::WSAGetLastError();
        // A would-block after poll reported readiness is treated as nothing arriving in time.
        return error == WSAEWOULDBLOCK ? 0 : error;
    }
    Got = n;
    return 0;
}

void Close(TSocket Socket) {
    if (Socket != InvalidSocket) {
        ::closesocket(Native(Socket));
    }
}

std::string ErrorText(int Code) {
    // ErrClosedByPeer is not a system code, so the system message lookup cannot describe it.
    if (Code == ErrClosedByPeer) {
        return "соединение закрыто другой стороной";
    }
    return link::win32::SystemMessage(static_cast<unsigned long>(Code));
}

}  // namespace tavrel::calibrator::os
