#pragma once

#include <cstdint>
#include <string>

// The seam between the TCP transport and the OS sockets: posix/tcp_os.cpp or win32/tcp_os.cpp. Every
// function returns 0 or the OS error code.
namespace tavrel::calibrator::os {

using TSocket = std::intptr_t;
inline constexpr TSocket InvalidSocket = -1;
// Returned by Receive when the other side closed the connection.
inline constexpr int ErrClosedByPeer = -1;

int Connect(const std::string& Host, int Port, int TimeoutMs, TSocket& Socket);
// Sends every byte, waiting at most TimeoutMs for room.
int Send(TSocket Socket, const char* Data, int Length, int TimeoutMs);
// Waits up to TimeoutMs; Got is 0 when nothing came in time.
int Receive(TSocket Socket, char* Buffer, int Length, int TimeoutMs, int& Got);
void Close(TSocket Socket);
std::string ErrorText(int Code);

}  // namespace tavrel::calibrator::os
