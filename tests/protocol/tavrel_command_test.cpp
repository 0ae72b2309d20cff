/*
 * Checks the byte frames TTavrelCommand builds, the shunt text inside its channel-parameters
 * frame, the way channel ranges reach the instrument facts table, and how checkCommandResult
 * judges an answer. Each table is a value-parameterized suite: the case carries its inputs or an
 * already-built frame, one TEST_P compares, and a PrintTo overload names the case in failure
 * output. A command the builder refuses comes back as an empty frame, which Body turns into the
 * text "<empty>" so that refusals compare like any other body.
 */
#include "protocol/tavrel_command.h"

#include <limits>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "protocol/instrument_facts.h"
#include "test_support.h"

namespace tavrel::protocol {
namespace {

using test::Hex;
using Cmd = TTavrelCommand;

// Both vectors are filled when FrameCases runs; an empty expected vector means the builder must
// refuse these inputs.
struct FrameCase {
    const char* name;
    std::vector<std::uint8_t> built;
    std::vector<std::uint8_t> expected;
};

// gtest calls this overload to print a parameter, so a failure shows the case name instead of two
// byte dumps.
void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

class Command_Frames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(Command_Frames, AreByteForByte) {
    // Comparing whole vectors makes a frame that is one byte short or long fail just as a wrong
    // byte does.
    EXPECT_EQ(GetParam().built, GetParam().expected) << GetParam().name;
}

// Called once while the suite is instantiated, so every builder below runs before any test body
// does.
std::vector<FrameCase> FrameCases() {
    using R = Cmd::TRESTRANS;
    // Shared by the ampere inputs 2 and 5, which must build the same frame.
    const auto e = Hex({0x02, 0x3B, 0x45, 0x3B, 0x34, 0x31, 0x3B, 0x03});
    // Shared by setModeWork(4) and setModeWorkIPP_Ampere(1), which must build identical frames.
    const auto mode4 = Hex({0x02, 0x3B, 0x34, 0x3B, 0x4B, 0x3B, 0x34, 0x3B, 0x34, 0x34, 0x3B, 0x03});
    // setModeWorkIPP_Volt accepts the character '1' but refuses 0x38 and 0xFF with an empty frame,
    // and an empty channel list is refused the same way.
    return {
        {"getVersion", Cmd::getVersion(), Hex({0x02, 0x3B, 0x33, 0x3B, 0x30, 0x3B, 0x36, 0x35, 0x3B, 0x03})},
        {"getAKBState", Cmd::getAKBState(), Hex({0x02, 0x3B, 0x33, 0x3B, 0x39, 0x3B, 0x33, 0x36, 0x3B, 0x03})},
        {"getMemoryState", Cmd::getMemoryState(), Hex({0x02, 0x3B, 0x33, 0x3B, 0x44, 0x3B, 0x36, 0x46, 0x3B, 0x03})},
        {"getMeasuringVolt", Cmd::getMeasuringVolt(),
         Hex({0x02, 0x3B, 0x33, 0x3B, 0x37, 0x3B, 0x35, 0x34, 0x3B, 0x03})},
        {"getModeWork", Cmd::getModeWork(), Hex({0x02, 0x3B, 0x33, 0x3B, 0x4B, 0x3B, 0x30, 0x36, 0x3B, 0x03})},
        {"RES_NO_TRANS", Cmd::getMeasuring(R::RES_NO_TRANS),
         Hex({0x02, 0x3B, 0x31, 0x3B, 0x30, 0x3B, 0x36, 0x33, 0x3B, 0x03})},
        {"RES_USB_TRANS", Cmd::getMeasuring(R::RES_USB_TRANS),
         Hex({0x02, 0x3B, 0x31, 0x3B, 0x31, 0x3B, 0x36, 0x38, 0x3B, 0x03})},
        {"RES_BL_TRANS", Cmd::getMeasuring(R::RES_BL_TRANS),
         Hex({0x02, 0x3B, 0x31, 0x3B, 0x32, 0x3B, 0x37, 0x35, 0x3B, 0x03})},
        {"RES_NO_USB_TRANS", Cmd::getMeasuring(R::RES_NO_USB_TRANS),
         Hex({0x02, 0x3B, 0x31, 0x3B, 0x33, 0x3B, 0x37, 0x45, 0x3B, 0x03})},
        {"chargeOn", Cmd::setChargeAKBFromUSB(true), Hex({0x02, 0x3B, 0x36, 0x3B, 0x45, 0x3B, 0x36, 0x42, 0x3B, 0x03})},
        {"chargeOff", Cmd::setChargeAKBFromUSB(false),
         Hex({0x02, 0x3B, 0x36, 0x3B, 0x44, 0x3B, 0x36, 0x30, 0x3B, 0x03})},
        {"mode1", Cmd::setModeWork(1), Hex({0x02, 0x3B, 0x34, 0x3B, 0x4B, 0x3B, 0x31, 0x3B, 0x36, 0x33, 0x3B, 0x03})},
        {"mode4", Cmd::setModeWork(4), mode4},
        {"ippVolt1", Cmd::setModeWorkIPP_Volt('1'), Hex({0x02, 0x3B, 0x46, 0x3B, 0x31, 0x3B, 0x37, 0x38, 0x3B, 0x03})},
        {"ippVolt8Refused", Cmd::setModeWorkIPP_Volt(0x38), {}},
        {"ippVoltFFRefused", Cmd::setModeWorkIPP_Volt(0xFF), {}},
        {"ippAmpere1", Cmd::setModeWorkIPP_Ampere(1), mode4},
        {"ippAmpere2", Cmd::setModeWorkIPP_Ampere(2), e},
        {"ippAmpere5", Cmd::setModeWorkIPP_Ampere(5), e},
        {"channelsExample",
         Cmd::setChannelParameters({{Cmd::TChannelName::cnCh1, '1', 0},
                                    {Cmd::TChannelName::cnCh2, '2', 0},
                                    {Cmd::TChannelName::cnCh3, '4', 0.075}}),
         Hex({0x02, 0x3B, 0x30, 0x3B, 0x31, 0x3B, 0x32, 0x3B, 0x34, 0x3B, 0x37, 0x35, 0x30, 0x3B, 0x37, 0x44, 0x3B,
              0x03})},
        {"channelsEmpty", Cmd::setChannelParameters({}), {}},
    };
}

// The lambda names each test after its case, which gtest accepts because every name here is
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, Command_Frames, ::testing::ValuesIn(FrameCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// The body of a channel-parameters frame: bytes 4 up to the CRC text.
std::string Body(const std::vector<std::uint8_t>& frame) {
    // Stripping four bytes from each end needs at least eight, so a shorter frame, the refused
    // empty one included, reads as "<empty>" instead of forming an invalid iterator range.
    return frame.size() < 8 ? std::string("<empty>") : std::string(frame.begin() + 4, frame.end() - 4);
}

// shunt is passed as channel 3's value in amperes, as Label prints it; body is the text Body must
// return for the built frame.
struct ShuntCase {
    double shunt;
    const char* body;
};

std::string Label(const ShuntCase& c) {
    return test::Num(c.shunt) + " A";
}
void PrintTo(const ShuntCase& c, std::ostream* os) {
    *os << Label(c);
}

class Command_ShuntText : public ::testing::TestWithParam<ShuntCase> {};

// The number sent is the shunt times 10000: 0.075 gives 750 and 5 gives 50000. Halves go to the
// even neighbour, so 0.00005 (0.5) gives 0 and 0.00025 (2.5) gives 2. 214748.3647 gives
// 2147483647, the largest 32-bit signed value, and is still sent; 300000 would need 3000000000, so
// that, its negative and NaN are refused.
TEST_P(Command_ShuntText, IsTenThousandTimesTheCurrentRoundedHalfToEven) {
    const auto frame = Cmd::setChannelParameters({{Cmd::TChannelName::cnCh3, '4', GetParam().shunt}});
    EXPECT_EQ(Body(frame), GetParam().body) << GetParam().shunt;
}

INSTANTIATE_TEST_SUITE_P(Table, Command_ShuntText,
                         ::testing::Values(ShuntCase{0.0075, "4;75;"}, ShuntCase{0.075, "4;750;"},
                                           ShuntCase{5, "4;50000;"}, ShuntCase{2500, "4;25000000;"},
                                           ShuntCase{0, "4;0;"}, ShuntCase{-0.5, "4;-5000;"},
                                           ShuntCase{0.00005, "4;0;"}, ShuntCase{0.00025, "4;2;"},
                                           // Beyond 32 bits (or not a number) the command is refused.
                                           ShuntCase{214748.3647, "4;2147483647;"}, ShuntCase{300000, "<empty>"},
                                           ShuntCase{-300000, "<empty>"},
                                           ShuntCase{std::numeric_limits<double>::quiet_NaN(), "<empty>"}),
                         test::CaseName());

// Channels 1 and 2 are given shunts of 5 and 10, yet the body holds only their codes, then channel
// 3's code and its 0.15 A as 1500.
TEST(Command_ChannelParameters, OnlyChannelThreeCarriesTheShunt) {
    const auto frame = Cmd::setChannelParameters({{Cmd::TChannelName::cnCh1, '3', 5},
                                                  {Cmd::TChannelName::cnCh2, '0', 10},
                                                  {Cmd::TChannelName::cnCh3, '1', 0.15}});
    EXPECT_EQ(Body(frame), "3;0;1;1500;");
    // The two bytes before the last two hold the CRC as hex text; it is parsed in base 16 and
    // passed to CRC7Check with the frame and a length of size minus 5.
    EXPECT_TRUE(TCRCHelper::CRC7Check(std::stoi(std::string(frame.end() - 4, frame.end() - 2), nullptr, 16), frame,
                                      static_cast<int>(frame.size()) - 5));
}

// The ranges each channel offers reach the command through the facts table: the codes of the command's own
// table, each range found again by its code and by the whole volts the display tells it by.
TEST(Command_ChannelParameters, EveryChannelRangeHasItsCodeInTheFactsTable) {
    // Expected code per offered range in volts; codes.at throws on a range missing from this map,
    // which fails the test instead of reading a default.
    const std::map<double, std::uint8_t> codes = {{1, '1'}, {10, '2'}, {100, '3'}, {0.1, '4'}};
    std::size_t offered = 0;
    for (int channel = 1; channel <= 3; ++channel) {
        for (const double volts : instrument::ChannelRanges(channel)) {
            ++offered;
            // A null range means the facts table lacks a range some channel offers; ASSERT stops
            // this test before it is dereferenced.
            const instrument::TRangeFact* range = instrument::RangeOfVolts(volts);
            ASSERT_NE(range, nullptr) << "channel " << channel << ", " << volts << " V";
            EXPECT_EQ(range->code, codes.at(volts));
            EXPECT_EQ(instrument::RangeOfCode(range->code), range);
            // Truncation makes 0.1 V look up whole volts 0, so the table must find the 0.1 V range
            // by 0 as well.
            EXPECT_EQ(instrument::RangeOfWholeVolts(static_cast<std::int64_t>(volts)), range);
        }
    }
    // Seven ranges over channels 1 to 3; the off code has no range and channel 4 offers none.
    EXPECT_EQ(offered, 7u);
    EXPECT_EQ(instrument::RangeOfCode(instrument::kRangeOffCode), nullptr);
    EXPECT_EQ(instrument::ChannelRanges(4).size(), 0u);
}

// command and code are character codes, or 0 for none; expected is what checkCommandResult must
// return.
struct ResultCase {
    int command;
    int code;
    int result;
    int expected;
};

std::string Label(const ResultCase& c) {
    // Values from '0' to 'Z' print as characters; anything else, such as 0, prints as a number.
    const auto letter = [](int v) {
        return v >= '0' && v <= 'Z' ? std::string(1, static_cast<char>(v)) : std::to_string(v);
    };
    return "command " + letter(c.command) + " code " + letter(c.code) + " result " + std::to_string(c.result);
}
void PrintTo(const ResultCase& c, std::ostream* os) {
    *os << Label(c);
}

class Command_CheckResult : public ::testing::TestWithParam<ResultCase> {};

TEST_P(Command_CheckResult, JudgesTheAnswer) {
    const ResultCase& c = GetParam();
    EXPECT_EQ(Cmd::checkCommandResult(c.command, c.code, c.result), c.expected)
        << c.command << " " << c.code << " " << c.result;
}

// Answer 4 with the expected code returns 0 for '4' with 'K', 1 for 'F' and 2 for 'E'. 'F' and 'E'
// with a nonzero code, and any of the three with an answer other than 4, return -2; '4' with a
// code other than 'K', command '1' and command 0 return -1.
INSTANTIATE_TEST_SUITE_P(Table, Command_CheckResult,
                         ::testing::Values(ResultCase{'4', 'K', 4, 0}, ResultCase{'4', 'K', 3, -2},
                                           ResultCase{'4', 0, 4, -1}, ResultCase{'F', 0, 4, 1},
                                           ResultCase{'F', 0, 3, -2}, ResultCase{'F', 1, 4, -2},
                                           ResultCase{'E', 0, 4, 2}, ResultCase{'E', 0, 0, -2},
                                           ResultCase{'E', 5, 4, -2}, ResultCase{'1', 0, 4, -1},
                                           ResultCase{0, 0, 0, -1}),
                         test::CaseName());

}  // namespace
}  // namespace tavrel::protocol
