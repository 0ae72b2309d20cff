// The serial port on an in-process loopback line: what the simulator plays on where there are no
// pseudo-terminals. The port must behave as on a real line: exclusive open, data both ways, a wait ended
// by a close from another thread, a hang-up as an error, a far end that stops reading as a write time-out.
#include "link/loopback_line.h"

#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "link/serial_port.h"

namespace tavrel::link {
namespace {

using Clock = std::chrono::steady_clock;

// The line is created before the port connects, because Line is declared ahead of Port. SetUp
// asserts it exists: Create returns null when the name is already held by a living line. Each test
// starts with the port open and configured.
class SerialPortOnLoopback : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(Line, nullptr);
        Port.Connect(kName);
        ASSERT_EQ(Port.LastError(), 0) << Port.LastErrorDesc();
        Port.Config(115200, 8, 'N', 0, false, false);
        ASSERT_EQ(Port.LastError(), 0) << Port.LastErrorDesc();
    }

    // Reads at the far end in 64-byte chunks until Count bytes arrive or FarWait reports anything
    // but input within 2000 ms. The result can be shorter than Count, which the comparison then
    // shows.
    std::string FarReads(std::size_t Count) {
        std::string text;
        while (text.size() < Count && Line->FarWait(2000) == TLoopbackLine::TFarEvent::feInput) {
            char buffer[64];
            const std::size_t got = Line->FarRead(reinterpret_cast<std::uint8_t*>(buffer), sizeof(buffer));
            text.append(buffer, got);
        }
        return text;
    }

    static constexpr const char* kName = "tavrel-loopback-test";
    // The fixture holds the name for its whole life; releasing the last shared pointer frees it,
    // as the final test shows.
    std::shared_ptr<TLoopbackLine> Line = TLoopbackLine::Create(kName);
    TSerialPort Port;
};

TEST_F(SerialPortOnLoopback, CarriesBytesBothWays) {
    EXPECT_TRUE(Port.InstanceActive());
    // Nothing was written from the far end, so a zero-time wait finds no data and still leaves no
    // error.
    EXPECT_FALSE(Port.CanRead(0));
    EXPECT_EQ(Port.LastError(), 0);
    EXPECT_EQ(Port.SendBuffer("3;0", 3), 3);
    EXPECT_EQ(FarReads(3), "3;0");

    const std::string answer = "0;1234;7;21;01.05";
    // The answer goes out in one far write with a 200 ms limit. All 17 bytes are then waiting
    // together, and one receive returns them all.
    ASSERT_TRUE(Line->FarWrite(reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size(), 200));
    ASSERT_TRUE(Port.CanRead(1000));
    ASSERT_EQ(Port.WaitingData(), static_cast<int>(answer.size()));
    std::string got(answer.size(), '\0');
    EXPECT_EQ(Port.RecvBuffer(got.data(), static_cast<int>(got.size())), static_cast<int>(answer.size()));
    EXPECT_EQ(got, answer);
}

TEST_F(SerialPortOnLoopback, OpensOnceAtATimeAndAgainAfterClosing) {
    TSerialPort second;
    second.Connect(kName);
    EXPECT_FALSE(second.InstanceActive());
    // A second open of a name already in use fails with ErrBusy and leaves the second port
    // inactive.
    EXPECT_EQ(second.LastError(), os::ErrBusy);

    // Closing the first port frees the line, so the second open succeeds.
    Port.CloseSocket();
    second.Connect(kName);
    EXPECT_TRUE(second.InstanceActive()) << second.LastErrorDesc();
}

TEST_F(SerialPortOnLoopback, CloseFromAnotherThreadEndsAnEndlessWait) {
    // A wait of -1 has no time limit. The 100 ms check shows it is really blocked before the
    // close.
    auto waiting = std::async(std::launch::async, [this] { return Port.CanRead(-1); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    const Clock::time_point start = Clock::now();
    Port.CloseSocket();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    // The close must end the wait well inside 500 ms, and the wait reports no data.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
}

TEST_F(SerialPortOnLoopback, HangUpEndsTheWaitAsAnError) {
    auto waiting = std::async(std::launch::async, [this] { return Port.CanRead(5000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A hang-up at the far end ends a 5 s wait early, as an I/O error. Later sends also fail with
    // ErrIo and write nothing.
    Line->HangUp();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    EXPECT_EQ(Port.LastError(), os::ErrIo);
    EXPECT_EQ(Port.SendBuffer("3;0", 3), 0);
    EXPECT_EQ(Port.LastError(), os::ErrIo);
}

TEST_F(SerialPortOnLoopback, FarEndThatStopsReadingTimesTheWriteOut) {
    // The far end is filled and never read, so the write cannot make room. With a 200 ms deadlock
    // limit it returns 0 with ErrTimeout, and the 150 ms lower bound leaves slack for timer
    // rounding.
    Line->FarFill();
    Port.SetDeadlockTimeout(200);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Port.SendBuffer("3;0", 3), 0);
    EXPECT_EQ(Port.LastError(), TSerialPort::ErrTimeout);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
}

TEST(LoopbackLine, NameBelongsToOneLineWhileItLives) {
    const std::string name = "tavrel-loopback-name";
    std::shared_ptr<TLoopbackLine> line = TLoopbackLine::Create(name);
    ASSERT_NE(line, nullptr);
    // While a line lives, a second Create under its name fails and Find returns that very line.
    EXPECT_EQ(TLoopbackLine::Create(name), nullptr);
    EXPECT_EQ(TLoopbackLine::Find(name), line);
    line.reset();
    EXPECT_EQ(TLoopbackLine::Find(name), nullptr);
    // Gone, the name is an ordinary device name again, which the system does not know.
    TSerialPort port;
    port.Connect(name);
    EXPECT_FALSE(port.InstanceActive());
    EXPECT_NE(port.LastError(), 0);
    // Once the line is gone, the name is free to be created again.
    EXPECT_NE(TLoopbackLine::Create(name), nullptr);
}

}  // namespace
}  // namespace tavrel::link
