/*
 * Implements an in-process serial line as two byte queues, one toward each end, each holding at
 * most kCapacity bytes. One mutex guards both queues, and its condition variable is notified on
 * every change a waiter on either end might need. Lines are kept by name in a process-wide
 * registry of weak pointers, so Find reaches a line only while some owner still holds it. The near
 * end returns os:: codes and never blocks except in NearWait, while the far end blocks in FarWait
 * and FarWrite. Each end's wake flag, and the hang-up flag, end that end's waits without data.
 */
#include "link/loopback_line.h"

#include <algorithm>
#include <chrono>
#include <map>

namespace tavrel::link {
namespace {

std::mutex GRegistryLock;
// A function-local static, so the map exists before the first line registers in it.
std::map<std::string, std::weak_ptr<TLoopbackLine>>& Registry() {
    static std::map<std::string, std::weak_ptr<TLoopbackLine>> lines;
    return lines;
}

// Waits on Changed until Done holds; TimeoutMs -1 waits without limit. False on time-out.
template <class TDone>
bool WaitUntil(std::condition_variable& Changed, std::unique_lock<std::mutex>& Guard, int TimeoutMs, TDone Done) {
    if (TimeoutMs < 0) {
        Changed.wait(Guard, Done);
        return true;
    }
    return Changed.wait_for(Guard, std::chrono::milliseconds(TimeoutMs), Done);
}

// Moves up to Length bytes from the front of Queue into Buffer and returns how many; with 3 queued
// and Length 10 it copies 3 and empties the queue.
std::size_t Take(std::deque<std::uint8_t>& Queue, std::uint8_t* Buffer, std::size_t Length) {
    const std::size_t count = std::min(Length, Queue.size());
    std::copy_n(Queue.begin(), count, Buffer);
    Queue.erase(Queue.begin(), Queue.begin() + static_cast<std::ptrdiff_t>(count));
    return count;
}

// Appends only what fits under kCapacity: with 4000 bytes queued and 200 offered, 96 are taken and
// the caller must offer the other 104 again.
std::size_t Put(std::deque<std::uint8_t>& Queue, const std::uint8_t* Data, std::size_t Length) {
    const std::size_t count = std::min(Length, TLoopbackLine::kCapacity - Queue.size());
    Queue.insert(Queue.end(), Data, Data + count);
    return count;
}

}  // namespace

TLoopbackLine::TLoopbackLine(std::string Name) : FName(std::move(Name)) {}

std::shared_ptr<TLoopbackLine> TLoopbackLine::Create(const std::string& Name) {
    const std::lock_guard guard(GRegistryLock);
    // operator[] inserts an empty weak pointer for a new name, which counts as expired, so the
    // first Create succeeds and a name whose line is gone can be reused.
    std::weak_ptr<TLoopbackLine>& slot = Registry()[Name];
    if (!slot.expired()) {
        return nullptr;
    }
    // Built with new because the constructor is private, which make_shared cannot reach.
    std::shared_ptr<TLoopbackLine> line(new TLoopbackLine(Name));
    slot = line;
    return line;
}

std::shared_ptr<TLoopbackLine> TLoopbackLine::Find(const std::string& Name) {
    const std::lock_guard guard(GRegistryLock);
    const auto found = Registry().find(Name);
    // lock() yields nullptr once every owner has released the line, even while its entry is still
    // in the map.
    return found == Registry().end() ? nullptr : found->second.lock();
}

TLoopbackLine::~TLoopbackLine() {
    const std::lock_guard guard(GRegistryLock);
    const auto found = Registry().find(FName);
    // The name may already belong to a newer line made after this one expired.
    if (found != Registry().end() && found->second.expired()) {
        Registry().erase(found);
    }
}

int TLoopbackLine::NearOpen() {
    const std::lock_guard guard(FLock);
    // Only one near opener at a time; a successful open also clears a wake left from the previous
    // opening.
    if (FNearOpen) {
        return os::ErrBusy;
    }
    if (FHungUp) {
        return os::ErrIo;
    }
    FNearOpen = true;
    FNearWoken = false;
    return 0;
}

void TLoopbackLine::NearClose() {
    const std::lock_guard guard(FLock);
    FNearOpen = false;
    // Both directions are dropped so the next opener starts from an empty line; the notify lets a
    // FarWrite waiting for room go on.
    FToFar.clear();
    FToNear.clear();
    FChanged.notify_all();
}

int TLoopbackLine::NearRead(std::uint8_t* Buffer, int Length, int& Count) {
    const std::lock_guard guard(FLock);
    Count = static_cast<int>(Take(FToNear, Buffer, static_cast<std::size_t>(std::max(Length, 0))));
    // A negative Length reads nothing and, unlike Length 0, reports ErrWouldBlock or ErrIo; the
    // notify wakes a FarWrite waiting for room.
    if (Count > 0 || Length == 0) {
        FChanged.notify_all();
        return 0;
    }
    return FHungUp ? os::ErrIo : os::ErrWouldBlock;
}

int TLoopbackLine::NearWrite(const std::uint8_t* Buffer, int Length, int& Count) {
    const std::lock_guard guard(FLock);
    Count = 0;
    if (FHungUp) {
        return os::ErrIo;
    }
    Count = static_cast<int>(Put(FToFar, Buffer, static_cast<std::size_t>(std::max(Length, 0))));
    // A partial write or Length 0 still returns 0; only a full queue with bytes offered gives
    // ErrWouldBlock.
    if (Count == 0 && Length > 0) {
        return os::ErrWouldBlock;
    }
    FChanged.notify_all();
    return 0;
}

int TLoopbackLine::NearWaiting() const {
    const std::lock_guard guard(FLock);
    return static_cast<int>(FToNear.size());
}

void TLoopbackLine::NearPurge() {
    const std::lock_guard guard(FLock);
    FToFar.clear();
    FToNear.clear();
    FChanged.notify_all();
}

os::TWaitResult TLoopbackLine::NearWait(bool ForWrite, int TimeoutMs, int& Error) {
    Error = 0;
    std::unique_lock guard(FLock);
    const auto ready = [&] { return ForWrite ? FToFar.size() < kCapacity : !FToNear.empty(); };
    if (!WaitUntil(FChanged, guard, TimeoutMs, [&] { return FNearWoken || FHungUp || ready(); })) {
        return os::TWaitResult::wrTimeout;
    }
    // The wake is tested before the hang-up and both before readiness, so a woken wait reports
    // wrWoken even when data is waiting.
    if (FNearWoken) {
        return os::TWaitResult::wrWoken;
    }
    // Like a pseudo-terminal without its master: what was queued before the hang-up is gone too.
    if (FHungUp) {
        Error = os::ErrIo;
        return os::TWaitResult::wrHangup;
    }
    return os::TWaitResult::wrReady;
}

void TLoopbackLine::NearWake() {
    const std::lock_guard guard(FLock);
    FNearWoken = true;
    FChanged.notify_all();
}

TLoopbackLine::TFarEvent TLoopbackLine::FarWait(int TimeoutMs, bool InputToo) {
    std::unique_lock guard(FLock);
    // With InputToo false only FarWake ends the wait, and a wake is reported even when input is
    // also queued.
    if (!WaitUntil(FChanged, guard, TimeoutMs, [&] { return FFarWoken || (InputToo && !FToFar.empty()); })) {
        return TFarEvent::feTimeout;
    }
    return FFarWoken ? TFarEvent::feWoken : TFarEvent::feInput;
}

std::size_t TLoopbackLine::FarRead(std::uint8_t* Buffer, std::size_t Length) {
    const std::lock_guard guard(FLock);
    const std::size_t count = Take(FToFar, Buffer, Length);
    FChanged.notify_all();
    return count;
}

bool TLoopbackLine::FarWrite(const std::uint8_t* Data, std::size_t Length, int TimeoutMs) {
    std::unique_lock guard(FLock);
    std::size_t done = 0;
    // The loop also stops on FarWake or a hang-up, leaving done short of Length so the result is
    // false.
    while (done < Length && !FFarWoken && !FHungUp) {
        done += Put(FToNear, Data + done, Length - done);
        FChanged.notify_all();
        // Nobody reads (the tool is not connected): wait a little, then drop rather than hang.
        if (done < Length &&
            !WaitUntil(FChanged, guard, TimeoutMs, [&] { return FToNear.size() < kCapacity || FFarWoken; })) {
            return false;
        }
    }
    return done == Length;
}

void TLoopbackLine::FarFill() {
    const std::lock_guard guard(FLock);
    // Pads with zero bytes up to exactly kCapacity, so NearWrite gives ErrWouldBlock and NearWait
    // for writing waits until the far end reads.
    FToFar.resize(kCapacity, 0);
    FChanged.notify_all();
}

void TLoopbackLine::FarWake() {
    const std::lock_guard guard(FLock);
    FFarWoken = true;
    FChanged.notify_all();
}

void TLoopbackLine::HangUp() {
    const std::lock_guard guard(FLock);
    FHungUp = true;
    // Only the near-bound queue is dropped; bytes already sent toward the far end stay for
    // FarRead.
    FToNear.clear();
    FChanged.notify_all();
}

}  // namespace tavrel::link
