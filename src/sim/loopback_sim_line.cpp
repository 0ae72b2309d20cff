// The simulator on an in-process loopback line: the tool in this same process opens it by name.
#include <memory>
#include <string>

#include "link/loopback_line.h"
#include "simulator.h"

namespace tavrel::sim {
namespace {

// Longest wait, in milliseconds, for room on the line when answering; it is passed on every write.
constexpr int kWriteWaitMs = 200;

// Adapts a shared TLoopbackLine to TSimLine through its far-end calls; because the pointer is
// shared, the line can stay alive while the tool still holds it.
class TLoopbackSimLine : public TSimLine {
  public:
    explicit TLoopbackSimLine(std::shared_ptr<link::TLoopbackLine> Line) : FLine(std::move(Line)) {}

    TEvent Wait(int TimeoutMs) override {
        // Every event other than input and timeout falls to evStop, a wake included, which is how
        // Stop's Wake ends Run.
        switch (FLine->FarWait(TimeoutMs)) {
            case link::TLoopbackLine::TFarEvent::feInput:
                return TEvent::evInput;
            case link::TLoopbackLine::TFarEvent::feTimeout:
                return TEvent::evTimeout;
            default:
                return TEvent::evStop;
        }
    }
    bool Sleep(int TimeoutMs) override {
        // True only when the pause is cut short by a wake.
        return FLine->FarWait(TimeoutMs, false) == link::TLoopbackLine::TFarEvent::feWoken;
    }
    std::size_t Read(std::uint8_t* Buffer, std::size_t Length) override { return FLine->FarRead(Buffer, Length); }
    bool Write(const std::uint8_t* Data, std::size_t Length) override {
        return FLine->FarWrite(Data, Length, kWriteWaitMs);
    }
    void Fill() override { FLine->FarFill(); }
    void Wake() override { FLine->FarWake(); }
    void HangUp() override { FLine->HangUp(); }

  private:
    std::shared_ptr<link::TLoopbackLine> FLine;
};

}  // namespace

std::unique_ptr<TSimLine> OpenLoopbackLine(const std::string& Base, std::string& Name) {
    // Tries Base, then Base2 up to Base99, and returns the first name Create accepts, for example
    // "CALIBRATOR2"; if all 99 are refused, Name is left empty.
    for (int number = 1; number <= 99; ++number) {
        Name = number == 1 ? Base : Base + std::to_string(number);
        if (std::shared_ptr<link::TLoopbackLine> line = link::TLoopbackLine::Create(Name)) {
            return std::make_unique<TLoopbackSimLine>(std::move(line));
        }
    }
    Name.clear();
    return nullptr;
}

std::string Simulator::OpenLoopback() {
    std::string name;
    // On success the line goes to SetLine, and its name is what the tool opens.
    std::unique_ptr<TSimLine> line = OpenLoopbackLine("SIMULATOR", name);
    if (line == nullptr) {
        SetLastError("no free name for an in-process line");
        return {};
    }
    SetLine(std::move(line));
    return name;
}

}  // namespace tavrel::sim
