// The simulator on an in-process loopback line: the tool in this same process opens it by name.
#include <memory>
#include <string>

#include "link/loopback_line.h"
#include "simulator.h"

namespace tavrel::sim {
namespace {

constexpr int kWriteWaitMs = 200;

class TLoopbackSimLine : public TSimLine {
  public:
    explicit TLoopbackSimLine(std::shared_ptr<link::TLoopbackLine> Line) : FLine(std::move(Line)) {}

    TEvent Wait(int TimeoutMs) override {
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

std::string Simulator::OpenLoopback() {
    // A second simulator in the process (the tests) takes the next free name.
    for (int number = 1; number <= 99; ++number) {
        const std::string name = number == 1 ? "SIMULATOR" : "SIMULATOR" + std::to_string(number);
        if (std::shared_ptr<link::TLoopbackLine> line = link::TLoopbackLine::Create(name)) {
            SetLine(std::make_unique<TLoopbackSimLine>(std::move(line)));
            return name;
        }
    }
    SetLastError("no free name for an in-process line");
    return {};
}

}  // namespace tavrel::sim
