/*
 * Gives every port call one entry point and chooses per handle between the operating system and an
 * in-process loopback line. Open asks the loopback registry for the path first and otherwise
 * passes it to the native layer. A loopback open gets a fresh negative handle, recorded in a map
 * under one mutex, and every later call looks the line up again by that handle. Calls on a
 * loopback handle that is no longer registered answer ErrBadHandle; settings, modem lines and
 * counters on a loopback port succeed without touching anything.
 */
#include "link/serial_os.h"

#include <map>
#include <memory>
#include <mutex>

#include "link/loopback_line.h"

// Ports of in-process loopback lines get handles below InvalidHandle, which no system handle takes (file
// descriptors and Win32 handles are not negative); every call on such a handle goes to the line, every
// other call to the system. A loopback port's wake-up is the port's own handle.
namespace tavrel::link::os {
namespace {

std::mutex GLock;
// Holds a share of each open loopback line; an entry lives from a successful Open until Close
// erases it.
std::map<THandle, std::shared_ptr<TLoopbackLine>> GOpenLines;
// Only ever decremented, so with InvalidHandle at -1 the first loopback port gets -2 and the next
// -3, and no handle is issued twice.
THandle GNextHandle = InvalidHandle - 1;

bool IsLoopback(THandle Handle) {
    return Handle < InvalidHandle;
}

// Returns a shared_ptr so the line stays alive through the caller's call even if Close erases the
// entry meanwhile; yields null for a handle already closed or never issued.
std::shared_ptr<TLoopbackLine> LineOf(THandle Handle) {
    const std::lock_guard guard(GLock);
    const auto found = GOpenLines.find(Handle);
    return found == GOpenLines.end() ? nullptr : found->second;
}

}  // namespace

int Open(const std::string& Path, THandle& Handle, std::string& Hint) {
    const std::shared_ptr<TLoopbackLine> line = TLoopbackLine::Find(Path);
    if (line == nullptr) {
        return native::Open(Path, Handle, Hint);
    }
    // Set before NearOpen so a refused open leaves the caller with an invalid handle and no
    // leftover hint.
    Handle = InvalidHandle;
    Hint.clear();
    const int error = line->NearOpen();
    if (error != 0) {
        return error;
    }
    const std::lock_guard guard(GLock);
    // A handle is issued only after NearOpen succeeded, so a failed open consumes none.
    Handle = GNextHandle--;
    GOpenLines[Handle] = line;
    return 0;
}

void Close(THandle Handle) {
    if (!IsLoopback(Handle)) {
        native::Close(Handle);
        return;
    }
    std::shared_ptr<TLoopbackLine> line;
    {
        const std::lock_guard guard(GLock);
        const auto found = GOpenLines.find(Handle);
        if (found == GOpenLines.end()) {
            return;
        }
        // Taken out under the lock but closed after it is released, so NearClose never runs with
        // GLock held; a second Close of the same handle finds nothing and returns.
        line = std::move(found->second);
        GOpenLines.erase(found);
    }
    line->NearClose();
}

// A loopback line has no line settings, modem lines or error counters: they succeed and change nothing.
int SetLineSettings(THandle Handle, int Baud, int Bits, char Parity, int Stop, bool SoftFlow, bool HardFlow) {
    return IsLoopback(Handle) ? 0 : native::SetLineSettings(Handle, Baud, Bits, Parity, Stop, SoftFlow, HardFlow);
}

int SetModemLine(THandle Handle, bool Rts, bool On) {
    return IsLoopback(Handle) ? 0 : native::SetModemLine(Handle, Rts, On);
}

int GetModemLines(THandle Handle, bool& Dsr, bool& Cts) {
    if (!IsLoopback(Handle)) {
        return native::GetModemLines(Handle, Dsr, Cts);
    }
    Dsr = true;
    Cts = true;
    return 0;
}

int ReadLineCounters(THandle Handle, TLineCounters& Counters) {
    if (!IsLoopback(Handle)) {
        return native::ReadLineCounters(Handle, Counters);
    }
    Counters = {};
    return 0;
}

int Purge(THandle Handle) {
    if (!IsLoopback(Handle)) {
        return native::Purge(Handle);
    }
    const std::shared_ptr<TLoopbackLine> line = LineOf(Handle);
    if (line == nullptr) {
        return ErrBadHandle;
    }
    line->NearPurge();
    return 0;
}

int BytesWaiting(THandle Handle, int& Count) {
    if (!IsLoopback(Handle)) {
        return native::BytesWaiting(Handle, Count);
    }
    const std::shared_ptr<TLoopbackLine> line = LineOf(Handle);
    // An unregistered line reports zero waiting bytes together with ErrBadHandle.
    Count = line == nullptr ? 0 : line->NearWaiting();
    return line == nullptr ? ErrBadHandle : 0;
}

int ReadSome(THandle Handle, std::uint8_t* Buffer, int Length, int& Count) {
    if (!IsLoopback(Handle)) {
        return native::ReadSome(Handle, Buffer, Length, Count);
    }
    Count = 0;
    const std::shared_ptr<TLoopbackLine> line = LineOf(Handle);
    return line == nullptr ? ErrBadHandle : line->NearRead(Buffer, Length, Count);
}

int WriteSome(THandle Handle, const std::uint8_t* Buffer, int Length, int& Count) {
    if (!IsLoopback(Handle)) {
        return native::WriteSome(Handle, Buffer, Length, Count);
    }
    Count = 0;
    const std::shared_ptr<TLoopbackLine> line = LineOf(Handle);
    return line == nullptr ? ErrBadHandle : line->NearWrite(Buffer, Length, Count);
}

TWaitResult Wait(THandle Handle, THandle Wake, bool ForWrite, int TimeoutMs, int& Error) {
    if (!IsLoopback(Handle)) {
        return native::Wait(Handle, Wake, ForWrite, TimeoutMs, Error);
    }
    const std::shared_ptr<TLoopbackLine> line = LineOf(Handle);
    if (line == nullptr) {
        Error = ErrBadHandle;
        // A closed loopback handle reads as a hang-up, so a waiting caller stops instead of
        // waiting again.
        return TWaitResult::wrHangup;
    }
    return line->NearWait(ForWrite, TimeoutMs, Error);
}

int CreateWake(THandle Port, THandle& Wake) {
    if (!IsLoopback(Port)) {
        return native::CreateWake(Port, Wake);
    }
    // Reusing the port handle lets SignalWake find the line again in GOpenLines.
    Wake = Port;
    return 0;
}

void SignalWake(THandle Wake) {
    if (!IsLoopback(Wake)) {
        native::SignalWake(Wake);
        return;
    }
    if (const std::shared_ptr<TLoopbackLine> line = LineOf(Wake)) {
        line->NearWake();
    }
}

void CloseWake(THandle Wake) {
    // A loopback wake is the port handle itself and is released by Close, so nothing is done here.
    if (!IsLoopback(Wake)) {
        native::CloseWake(Wake);
    }
}

std::string ErrorText(int Code) {
    return native::ErrorText(Code);
}

int LastOsError() {
    return native::LastOsError();
}

}  // namespace tavrel::link::os
