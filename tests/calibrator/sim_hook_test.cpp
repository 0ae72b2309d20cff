/*
 * Runs the instrument simulator with its input taken from the calibrator simulator's present
 * output, and drives both over real lines. The instrument is reached through a raw pseudo-terminal
 * opened here, and the calibrator over TCP through TSafeOutput. Each case may first set the
 * instrument up with command frames, then programs one calibrator point or leaves the output in
 * standby. It then requests a measurement frame and checks one channel's field against the
 * expected reading within the case's tolerance.
 */
#include <cstdlib>
#include <optional>
#include <fcntl.h>
#include <ostream>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "calibrator/safe_output.h"
#include "posix/pty_helpers.h"
#include "sim_line.h"
#include "simulator.h"

namespace tavrel::calibrator {
namespace {

// The instrument simulator wired to the calibrator simulator: its channels read what the calibrator puts
// out, in the unit and layout the instrument is set to.
struct THookCase {
    const char* Name;
    std::vector<std::string> InstrumentCommands;  // frame bodies sent before measuring
    std::optional<TPointOutput> Output;           // empty: the calibrator stays in standby
    int Channel;                                  // 1..3
    double Expected;
    double Tolerance;                             // the simulator's noise is 2e-5 of the range
};

void PrintTo(const THookCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// Conversion shows in the numbers. After command E, 0.015 A reads 15 on channel 3. After the other
// set-up command, 0.05 A reads 0.05. Current applied while channel 1 takes voltage reads 0, and
// standby reads 0 everywhere.
const THookCase kHooks[] = {
    {"VoltageOnChannelOne", {}, TPointOutput{TQuantity::qVoltage, 0.75}, 1, 0.75, 2e-4},
    {"NegativeVoltageOnChannelTwo", {}, TPointOutput{TQuantity::qVoltage, -0.4}, 2, -0.4, 2e-4},
    {"StandbyReadsZero", {}, std::nullopt, 1, 0, 2e-4},
    {"CurrentInTheIppLayoutReadsMilliamperes", {"E"}, TPointOutput{TQuantity::qCurrent, 0.015}, 3, 15, 5e-3},
    {"CurrentThroughTheShuntReadsItsVoltage", {"0;1;1;4;750"}, TPointOutput{TQuantity::qCurrent, 0.05}, 3, 0.05,
     2e-5},
    {"CurrentOnAVoltageInputReadsZero", {}, TPointOutput{TQuantity::qCurrent, 0.01}, 1, 0, 2e-4},
};

class InstrumentFollowsCalibrator : public ::testing::TestWithParam<THookCase> {
  protected:
    // Fd stays -1 when the test stopped before the open, so there is nothing to close.
    void TearDown() override {
        if (Fd >= 0) {
            ::close(Fd);
        }
    }

    // Sends one command frame and returns the body of the next frame that starts with Kind.
    std::string Exchange(const std::string& Body, char Kind) {
        const std::vector<std::uint8_t> frame = sim::Simulator::BuildFrame(Body);
        // The descriptor is non-blocking, so a frame the pseudo-terminal cannot take at once shows
        // up here as a short write.
        EXPECT_EQ(::write(Fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
        std::string input;
        // Reads until a frame of the wanted kind arrives. It gives up when a single poll waits
        // 2000 ms without input.
        for (;;) {
            pollfd fd{Fd, POLLIN, 0};
            if (::poll(&fd, 1, 2000) <= 0) {
                ADD_FAILURE() << "no answer to " << Body;
                return {};
            }
            char buffer[512];
            const ssize_t n = ::read(Fd, buffer, sizeof(buffer));
            // A read error or end of file appends nothing, because n is clamped to 0, and the loop
            // polls again.
            input.append(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
            // Walks every complete frame in the buffer from a start byte to the next end byte. It
            // stops when either byte is missing, so a frame split across reads is found after a
            // later read. Frames of other kinds, such as answers to earlier commands, are passed
            // over.
            for (std::size_t s = input.find('\x02'), e = input.find('\x03', s); s != std::string::npos &&
                                                                                 e != std::string::npos;
                 s = input.find('\x02', e), e = input.find('\x03', s)) {
                // The body begins two bytes after the start byte and stops before the end byte. A
                // start at 0 and an end at 10 give substr(2, 8).
                const std::string body = input.substr(s + 2, e - s - 2);
                if (!body.empty() && body[0] == Kind) {
                    return body;
                }
            }
        }
    }

    int Fd = -1;
};

TEST_P(InstrumentFollowsCalibrator, ChannelReadsTheOutput) {
    const THookCase& hook = GetParam();
    sim::TCalibratorSimOptions calibratorOptions;
    calibratorOptions.SettleMs = 10;
    testing::TSimLine calibrator(testing::TLink::lTcp, calibratorOptions);
    sim::Simulator instrument(sim::TSimOptions{});
    // The instrument reads the calibrator simulator's output through this callback. instrument is
    // declared after calibrator, so it is destroyed first and the captured reference stays valid.
    instrument.SetInputSource([&calibrator] { return calibrator.Sim.Output(); });
    const std::string path = instrument.OpenPty();
    ASSERT_FALSE(path.empty()) << instrument.LastError();
    // O_NONBLOCK keeps read from blocking; poll in Exchange does all the waiting.
    Fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(Fd, 0);
    sim::MakeRaw(Fd);
    instrument.Start();

    for (const std::string& command : hook.InstrumentCommands) {
        Exchange(command, '\x7F');
    }
    // Default safety options here rather than FastOptions, with a 500 ms answer time-out.
    TSafeOutput output(calibrator.Fluke(500), TSafetyOptions{});
    ASSERT_TRUE(output.Connect());
    if (hook.Output) {
        const TStatus applied = output.Apply(*hook.Output);
        ASSERT_TRUE(applied) << applied.Fault().Text;
    }
    // Splits the answer at semicolons; field 0 precedes the channels, so channel n is fields[n].
    // The last field runs to the end once find returns npos, so "x;a;b;c" gives four fields. Hence
    // the check for more than three.
    const std::string measurement = Exchange("3;7", '7');
    std::vector<std::string> fields;
    for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
        end = measurement.find(';', start);
        fields.push_back(measurement.substr(start, end - start));
    }
    ASSERT_GT(fields.size(), 3U) << measurement;
    EXPECT_NEAR(std::strtod(fields[static_cast<std::size_t>(hook.Channel)].c_str(), nullptr), hook.Expected,
                hook.Tolerance)
        << measurement;
    // Stopped explicitly while the pseudo-terminal descriptor is still open; TearDown closes it
    // later.
    instrument.Stop();
}

INSTANTIATE_TEST_SUITE_P(Hook, InstrumentFollowsCalibrator, ::testing::ValuesIn(kHooks),
                         [](const auto& param) { return std::string(param.param.Name); });

}  // namespace
}  // namespace tavrel::calibrator
