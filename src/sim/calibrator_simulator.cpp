#include "calibrator_simulator.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "posix/pty_helpers.h"

namespace tavrel::sim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kErrorSyntax = 1;
constexpr int kErrorLimit = 2;
constexpr int kErrorOperate = 3;

std::string Upper(std::string Text) {
    for (char& c : Text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return Text;
}

std::string Trim(const std::string& Text) {
    const auto first = Text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return Text.substr(first, Text.find_last_not_of(" \t") - first + 1);
}

// "1.5 MV" -> 0.0015 volts; false for anything else than a number and V, MV, UV, A, MA, UA.
bool ParseQuantity(const std::string& Text, double& Value, bool& Current) {
    const std::string text = Upper(Trim(Text));
    char* end = nullptr;
    Value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(Value)) {
        return false;
    }
    std::string unit = Trim(end);
    double scale = 1;
    if (unit.size() == 2 && (unit[0] == 'M' || unit[0] == 'U')) {
        scale = unit[0] == 'M' ? 1e-3 : 1e-6;
        unit.erase(0, 1);
    }
    if (unit != "V" && unit != "A") {
        return false;
    }
    Value *= scale;
    Current = unit == "A";
    return true;
}

// " 0 HZ": the DC form of the frequency argument.
bool IsZeroHertz(const std::string& Text) {
    std::string text = Upper(Trim(Text));
    if (!text.ends_with("HZ")) {
        return false;
    }
    text = Trim(text.substr(0, text.size() - 2));
    char* end = nullptr;
    const double hertz = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && hertz == 0;
}

void CloseFd(int& Fd) {
    if (Fd >= 0) {
        ::close(Fd);
        Fd = -1;
    }
}

}  // namespace

CalibratorSimulator::CalibratorSimulator(TCalibratorSimOptions Options) : FOptions(std::move(Options)) {
    if (::pipe2(FWake, O_CLOEXEC | O_NONBLOCK) != 0) {
        FWake[0] = FWake[1] = -1;
    }
}

CalibratorSimulator::~CalibratorSimulator() {
    Stop();
    CloseFd(FWake[0]);
    CloseFd(FWake[1]);
}

std::string CalibratorSimulator::OpenPty() {
    std::string error;
    const std::string name = OpenPtyLine(FLine, FSlaveHold, error);
    FPty = !name.empty();
    if (!FPty) {
        const std::lock_guard guard(FLock);
        FLastError = error;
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
        const std::lock_guard guard(FLock);
        FLastError = std::string("127.0.0.1:") + std::to_string(Port) + ": " + std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    FListen = fd;
    return ntohs(address.sin_port);
}

void CalibratorSimulator::Start() {
    if ((FLine < 0 && FListen < 0) || FThread.joinable()) {
        return;
    }
    FStop = false;
    FThread = std::thread([this] { Run(); });
}

void CalibratorSimulator::Stop() {
    FStop = true;
    WakeAndJoin(FWake[1], FThread);
    CloseFd(FLine);
    CloseFd(FSlaveHold);
    CloseFd(FListen);
}

void CalibratorSimulator::Run() {
    while (!FStop) {
        pollfd fds[3] = {{FWake[0], POLLIN, 0}, {FLine, POLLIN, 0}, {FListen, POLLIN, 0}};
        const int n = ::poll(fds, 3, 100);
        if (n < 0 && errno != EINTR) {
            return;
        }
        if (n <= 0 || (fds[0].revents & POLLIN) != 0) {
            continue;  // FStop is looked at again
        }
        if (FLine >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            ReadClient();
        }
        if (FListen >= 0 && (fds[2].revents & POLLIN) != 0) {
            Accept();
        }
    }
}

void CalibratorSimulator::Accept() {
    const int client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) {
        return;
    }
    CloseFd(FLine);  // one controller at a time, like the calibrator's socket
    FLine = client;
    FInput.clear();
}

void CalibratorSimulator::ReadClient() {
    char buffer[512];
    const ssize_t got = ::read(FLine, buffer, sizeof(buffer));
    if (got <= 0) {
        if (got == 0 && !FPty) {
            DropClient();  // the tool closed its socket
        } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a pty whose slave is closed
        }
        return;
    }
    FInput.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end = FInput.find_first_of("\r\n"); end != std::string::npos && FLine >= 0;
         end = FInput.find_first_of("\r\n")) {
        const std::string line = Trim(FInput.substr(0, end));
        FInput.erase(0, end + 1);
        if (!line.empty()) {
            HandleLine(line);
        }
    }
}

void CalibratorSimulator::DropClient() {
    CloseFd(FLine);
    if (FPty) {
        CloseFd(FSlaveHold);  // the tool's port sees the line hang up
    }
    FInput.clear();
}

void CalibratorSimulator::Write(const std::string& Text) {
    std::size_t done = 0;
    while (done < Text.size() && FLine >= 0) {
        const ssize_t n = ::write(FLine, Text.data() + done, Text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        pollfd fd{FLine, POLLOUT, 0};
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || ::poll(&fd, 1, 200) <= 0) {
            return;  // nobody reads: drop rather than hang
        }
    }
}

void CalibratorSimulator::HandleLine(const std::string& Line) {
    bool terminal = false;
    {
        const std::lock_guard guard(FLock);
        FReceived.push_back(Line);
        terminal = FOptions.TerminalMode;
    }
    if (terminal) {
        Write(Line + "\r\n");
    }
    std::string answer;
    const bool understood = Execute(Line, answer);
    if (!answer.empty()) {
        Write(answer + "\r\n");
    }
    bool drop = false;
    {
        const std::lock_guard guard(FLock);
        drop = FOptions.DropAtOperate > 0 && FOperateCount == FOptions.DropAtOperate;
        if (drop) {
            FOptions.DropAtOperate = 0;  // once: a reconnected tool finds the output still on
        }
    }
    if (drop) {
        DropClient();
        return;
    }
    if (terminal) {
        Write(understood ? "=>" : "?>");
    }
}

void CalibratorSimulator::PushError(int Code, const std::string& Text) {
    FErrors.push_back({Code, Text});
}

bool CalibratorSimulator::Execute(const std::string& Command, std::string& Answer) {
    const std::string upper = Upper(Command);
    const std::lock_guard guard(FLock);
    if (upper == "*IDN?") {
        Answer = FOptions.Identity;
    } else if (upper == "*RST") {
        FOperate = false;
        FCurrent = false;
        FValue = 0;
    } else if (upper == "*CLS") {
        FErrors.clear();
    } else if (upper == "*OPC?") {
        Answer = "1";
    } else if (upper == "REMOTE" || upper == "LOCAL") {
    } else if (upper == "OPER") {
        ++FOperateCount;
        if (FOptions.RefuseOperate) {
            PushError(kErrorOperate, "Can't enter operate: output interlock");
        } else {
            FOperate = true;
            FSettleFrom = Clock::now();
        }
    } else if (upper == "STBY") {
        FOperate = false;
    } else if (upper == "ISR?") {
        Answer = StatusRegister();
    } else if (upper == "ERR?") {
        if (FErrors.empty()) {
            Answer = "0,\"No Error\"";
        } else {
            Answer = std::to_string(FErrors.front().Code) + ",\"" + FErrors.front().Text + "\"";
            FErrors.pop_front();
        }
    } else if (upper == "OUT?") {
        char text[96];
        std::snprintf(text, sizeof(text), "%.6E,%s,0.00E+00,0,0.00E+00", FValue, FCurrent ? "A" : "V");
        Answer = text;
    } else if (upper.starts_with("OUT ")) {
        return ExecuteOut(Command.substr(4));
    } else if (upper.starts_with("LIMIT ")) {
        return ExecuteLimit(Command.substr(6));
    } else {
        PushError(kErrorSyntax, "Bad syntax: " + Command);
        return false;
    }
    return true;
}

// "OUT <value> <unit>[, 0 HZ]": DC only; the frequency, when given, must be zero.
bool CalibratorSimulator::ExecuteOut(const std::string& Arguments) {
    const std::size_t comma = Arguments.find(',');
    double value = 0;
    bool current = false;
    const bool dc = comma == std::string::npos || IsZeroHertz(Arguments.substr(comma + 1));
    if (!ParseQuantity(Arguments.substr(0, comma), value, current) || !dc) {
        PushError(kErrorSyntax, "Bad parameter: OUT " + Arguments);
        return false;
    }
    if (FOptions.ErrorOnOutput != 0) {
        PushError(FOptions.ErrorOnOutput, "Output overload: check the connections");
        return true;
    }
    const std::size_t kind = current ? 1 : 0;
    if (value > FLimitHigh[kind] || value < FLimitLow[kind]) {
        PushError(kErrorLimit, "Entry exceeds the output limit");
        return true;
    }
    FValue = value;
    FCurrent = current;
    FSettleFrom = Clock::now();
    if (!current && std::fabs(value) > 33) {
        FOperate = false;  // the calibrator drops to standby when a value above 33 V is entered
    }
    return true;
}

// "LIMIT <high> <unit>, <low> <unit>"
bool CalibratorSimulator::ExecuteLimit(const std::string& Arguments) {
    const std::size_t comma = Arguments.find(',');
    double high = 0;
    double low = 0;
    bool highCurrent = false;
    bool lowCurrent = false;
    if (comma == std::string::npos || !ParseQuantity(Arguments.substr(0, comma), high, highCurrent) ||
        !ParseQuantity(Arguments.substr(comma + 1), low, lowCurrent) || highCurrent != lowCurrent || low > high) {
        PushError(kErrorSyntax, "Bad parameter: LIMIT " + Arguments);
        return false;
    }
    FLimitHigh[highCurrent ? 1 : 0] = high;
    FLimitLow[highCurrent ? 1 : 0] = low;
    return true;
}

std::string CalibratorSimulator::StatusRegister() {
    unsigned value = 0;
    if (FOperate) {
        value |= 1U << 0U;
        if (!FCurrent && std::fabs(FValue) > 33) {
            value |= 1U << 7U;
        }
        const int settle = FOptions.SettleMs;
        if (settle >= 0 && Clock::now() - FSettleFrom >= std::chrono::milliseconds(settle)) {
            value |= 1U << 12U;
        }
    }
    return std::to_string(value);
}

TSourceOutput CalibratorSimulator::Output() const {
    const std::lock_guard guard(FLock);
    return FOperate ? TSourceOutput{FValue, FCurrent} : TSourceOutput{0, FCurrent};
}

bool CalibratorSimulator::Operating() const {
    const std::lock_guard guard(FLock);
    return FOperate;
}

std::vector<std::string> CalibratorSimulator::Received() const {
    const std::lock_guard guard(FLock);
    return FReceived;
}

std::string CalibratorSimulator::LastError() const {
    const std::lock_guard guard(FLock);
    return FLastError;
}

void CalibratorSimulator::SetRefuseOperate(bool Value) {
    const std::lock_guard guard(FLock);
    FOptions.RefuseOperate = Value;
}

void CalibratorSimulator::SetSettleMs(int Value) {
    const std::lock_guard guard(FLock);
    FOptions.SettleMs = Value;
}

void CalibratorSimulator::SetErrorOnOutput(int Code) {
    const std::lock_guard guard(FLock);
    FOptions.ErrorOnOutput = Code;
}

void CalibratorSimulator::SetDropAtOperate(int Count) {
    const std::lock_guard guard(FLock);
    FOptions.DropAtOperate = FOperateCount + Count;
}

}  // namespace tavrel::sim
