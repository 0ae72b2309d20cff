/*
 * Checks the Fluke 55xx driver end to end against the calibrator simulator. Each TCommandCase
 * drives one ICalibrator call and compares both its text result and the exact lines the simulator
 * received, for every link and for both the terminal and computer modes of the simulator. Further
 * tests cover identity matching without a line, a timeout on a listener that never answers, open
 * failures that name the endpoint, and a peer that closes. The last test checks the parsing
 * helpers on answer text directly.
 */
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "calibrator/command_line.h"
#include "calibrator/table_calibrator.h"
#include "sim_line.h"

namespace tavrel::calibrator {
namespace {

using testing::TLink;
using testing::TSimLine;

// One driver call, what it must put on the line and what it must make of the answer.
struct TCommandCase {
    // Used as the gtest parameter name, so it must be a valid identifier that is unique within
    // kCommands.
    const char* Name;
    std::function<std::string(ICalibrator&)> Call;  // the result as text, or "fault: <text>"
    std::vector<std::string> SerialLines;           // lines the calibrator receives on the serial line
    // Brace-initialised as {}, this stays nullopt and SerialLines is expected on every link. An
    // engaged empty vector means nothing at all may reach the TCP simulator.
    std::optional<std::vector<std::string>> SocketLines;  // ... on the socket, where they differ
    std::string Result;
};

// gtest calls this overload to print a parameter in failure messages, so a failure shows the case
// name rather than the struct's bytes.
void PrintTo(const TCommandCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// A TStatus tests true on success, so a failure compares as "fault: " followed by its text, which
// makes the mismatch readable.
std::string Text(const TStatus& Status) {
    return Status ? "ok" : "fault: " + Status.Fault().Text;
}

const TCommandCase kCommands[] = {
    {"Identify",
     [](ICalibrator& c) {
         // The four fields are joined with "|" so that a misplaced comma split shows up as a wrong
         // field instead of vanishing.
         const TResult<TIdentity> id = c.Identify();
         return id ? id.Value().Manufacturer + "|" + id.Value().Model + "|" + id.Value().Serial + "|" +
                         id.Value().Firmware
                   : Text(id.Status());
     },
     {"*IDN?"}, {}, "FLUKE|5520A|9876543|2.61+1.3+2.0+*"},
    {"RemoteOnTheSerialLineOnly", [](ICalibrator& c) { return Text(c.SetRemote(true)); }, {"REMOTE", "*OPC?"},
     std::vector<std::string>{}, "ok"},
    {"Local", [](ICalibrator& c) { return Text(c.SetRemote(false)); }, {"LOCAL", "*OPC?"},
     std::vector<std::string>{}, "ok"},
    {"ResetAndClear",
     [](ICalibrator& c) {
         // Reset is called into a named local first, so the reset lines always come before the
         // clear lines on the wire, as the expected list requires.
         const std::string reset = Text(c.Reset());
         return reset + "," + Text(c.ClearStatus());
     },
     {"*RST", "*OPC?", "*CLS", "*OPC?"}, {}, "ok,ok"},
    {"DcVoltage", [](ICalibrator& c) { return Text(c.SetDcVoltage(-1.25)); }, {"OUT -1.25 V, 0 HZ", "*OPC?"}, {},
     "ok"},
    {"DcCurrentKeepsEveryDigit", [](ICalibrator& c) { return Text(c.SetDcCurrent(0.0123456789)); },
     {"OUT 0.0123456789 A, 0 HZ", "*OPC?"}, {}, "ok"},
    {"OutputQuery",
     [](ICalibrator& c) {
         // The output is set first so that OUT? has a known value to read back. Its unit text must
         // equal what QuantityText writes for a voltage.
         c.SetDcVoltage(7.5);
         const TResult<TOutputReading> out = c.QueryOutput();
         return out ? QuantityText(out.Value().Quantity, out.Value().Value) : Text(out.Status());
     },
     {"OUT 7.5 V, 0 HZ", "*OPC?", "OUT?"}, {}, "7.5 В"},
    {"OperateShowsInTheStatusRegister",
     [](ICalibrator& c) {
         // Each optional<bool> is dereferenced and printed as 0 or 1. "100" means operating after
         // OPER, not operating after STBY, and not above the safe voltage at the simulator's
         // starting output.
         c.Operate();
         const TResult<TOutputStatus> on = c.ReadStatus();
         c.Standby();
         const TResult<TOutputStatus> off = c.ReadStatus();
         return std::to_string(*on.Value().Operate) + std::to_string(*off.Value().Operate) +
                std::to_string(*on.Value().AboveSafeVoltage);
     },
     {"OPER", "*OPC?", "ISR?", "STBY", "*OPC?", "ISR?"}, {}, "100"},
    {"AboveThirtyThreeVolts",
     [](ICalibrator& c) {
         // At 50 V the ISR? answer must report AboveSafeVoltage. Standby follows so that the line
         // ends with STBY and its *OPC?.
         c.SetDcVoltage(50);
         c.Operate();
         const TResult<TOutputStatus> status = c.ReadStatus();
         c.Standby();
         return std::to_string(*status.Value().AboveSafeVoltage);
     },
     {"OUT 50 V, 0 HZ", "*OPC?", "OPER", "*OPC?", "ISR?", "STBY", "*OPC?"}, {}, "1"},
    {"ErrorQueueReadToTheEnd",
     [](ICalibrator& c) {
         c.SetDcVoltage(2000);  // above the 5520A's limit: one error
         // Two ERR? lines for one error: the driver keeps asking until an answer ends the queue,
         // and only the real error is returned.
         const TResult<std::vector<TCalibratorError>> errors = c.ReadErrors();
         std::string text;
         for (const TCalibratorError& e : errors.Value()) {
             text += std::to_string(e.Code) + ":" + e.Text + ";";
         }
         return text;
     },
     {"OUT 2000 V, 0 HZ", "*OPC?", "ERR?", "ERR?"}, {},
     "2:Entry exceeds the output limit;"},
    {"LimitsBothQuantities",
     [](ICalibrator& c) { return Text(c.SetLimits({-10, 100, -0.5, 0.02})); },
     {"LIMIT 100 V, -10 V", "*OPC?", "LIMIT 0.02 A, -0.5 A", "*OPC?"}, {}, "ok"},
};

// The parameter is the case, the link kind, and whether the simulator runs in terminal mode.
class DriverCommands : public ::testing::TestWithParam<std::tuple<TCommandCase, TLink, bool>> {};

TEST_P(DriverCommands, LinesSentAndAnswersRead) {
    const auto& [command, link, terminal] = GetParam();
    sim::TCalibratorSimOptions options;
    options.TerminalMode = terminal;
    TSimLine line(link, options);
    // An empty Where means the simulator could not set up the line, and LastError says why.
    ASSERT_FALSE(line.Where.empty()) << line.Sim.LastError();
    const auto driver = line.Fluke();
    ASSERT_TRUE(driver->Open()) << "open " << line.Where;
    EXPECT_EQ(command.Call(*driver), command.Result);
    // Only a TCP link with engaged SocketLines uses them. PTY and loopback always compare against
    // SerialLines.
    const std::vector<std::string>& expected =
        link == TLink::lTcp && command.SocketLines ? *command.SocketLines : command.SerialLines;
    EXPECT_EQ(line.Sim.Received(), expected);
    driver->Close();
}

// Eleven cases, three links and two modes give 66 tests, named for example
// Identify_<link>_Terminal.
INSTANTIATE_TEST_SUITE_P(Fluke55xx, DriverCommands,
                         ::testing::Combine(::testing::ValuesIn(kCommands),
                                            ::testing::Values(TLink::lPty, TLink::lTcp, TLink::lLoopback),
                                            ::testing::Bool()),
                         [](const auto& param) {
                             return std::string(std::get<0>(param.param).Name) + "_" +
                                    testing::LinkName(std::get<1>(param.param)) +
                                    (std::get<2>(param.param) ? "_Terminal" : "_Computer");
                         });

// The driver is built on an unopened TCP transport, because Expected needs no line. Only the first
// TIdentity member is set, to the raw answer. The model must match exactly: 55200A is refused
// although it begins with 5520.
TEST(DriverIdentity, FamilyMembersAcceptedOthersNot) {
    const auto driver = MakeFluke55xx(std::make_unique<TTcpTransport>(TTcpSettings{"127.0.0.1"}));
    for (const auto& [raw, expected] : std::vector<std::pair<std::string, bool>>{
             {"FLUKE,5500A,123,1.0", true},
             {"FLUKE,5520A,9876543,2.61+1.3+2.0+*", true},
             {"Fluke,5522A,4242,1.2", true},
             {"FLUKE,5720A,123,1.0", false},
             {"FLUKE,55200A,1,1", false},
             {"KEITHLEY,2400,1,1", false},
         }) {
        EXPECT_EQ(driver->Expected(TIdentity{raw, {}, {}, {}, {}}), expected) << raw;
    }
}

// The second argument to MakeFluke55xx is the reply timeout, kept small here so the test ends
// quickly.
TEST(DriverTimeout, SilentLineIsAFaultNamingTheCommand) {
    // A TCP listener that never answers: the kernel completes the connection, nobody reads.
    TSimLine line(TLink::lTcp);
    line.Sim.Stop();
    // Port 0 lets the system choose a free port, and ListenTcp returns it. A non-positive value
    // means listening failed.
    const int port = line.Sim.ListenTcp(0);
    ASSERT_GT(port, 0);
    const auto driver = MakeFluke55xx(std::make_unique<TTcpTransport>(TTcpSettings{"127.0.0.1", port}), 200);
    ASSERT_TRUE(driver->Open());
    const TResult<TIdentity> id = driver->Identify();
    ASSERT_FALSE(id);
    EXPECT_EQ(id.Fault().Kind, TFaultKind::fkTimeout);
    // The fault text must quote the unanswered command in «» so the operator knows which step
    // hung.
    EXPECT_NE(id.Fault().Text.find("«*IDN?»"), std::string::npos) << id.Fault().Text;
}

TEST(DriverTransport, RefusedConnectionAndMissingPortSayWhere) {
    TSimLine line(TLink::lTcp);
    const int port = line.Port;
    line.Sim.Stop();  // closes the listener: the port now refuses
    TTcpTransport tcp(TTcpSettings{"127.0.0.1", port});
    const TStatus tcpOpen = tcp.Open();
    ASSERT_FALSE(tcpOpen);
    EXPECT_NE(tcpOpen.Fault().Text.find("127.0.0.1:" + std::to_string(port)), std::string::npos)
        << tcpOpen.Fault().Text;
    // The path is chosen so that it cannot exist. The open fault must repeat it.
    TSerialTransport serial(TSerialSettings{"/dev/tavrel-no-such-port"});
    const TStatus serialOpen = serial.Open();
    ASSERT_FALSE(serialOpen);
    EXPECT_NE(serialOpen.Fault().Text.find("/dev/tavrel-no-such-port"), std::string::npos)
        << serialOpen.Fault().Text;
}

// The same driver first proves the line works, then the simulator stops, so the second Identify
// can only fail on the line itself. It must be fkLine and include Describe(), whatever the link.
TEST(DriverTransport, PeerClosingIsALineFault) {
    for (const TLink link : {TLink::lPty, TLink::lTcp, TLink::lLoopback}) {
        TSimLine line(link);
        const auto driver = line.Fluke(500);
        ASSERT_TRUE(driver->Open());
        ASSERT_TRUE(driver->Identify());
        line.Sim.Stop();
        const TResult<TIdentity> id = driver->Identify();
        ASSERT_FALSE(id) << testing::LinkName(link);
        EXPECT_EQ(id.Fault().Kind, TFaultKind::fkLine) << id.Fault().Text;
        EXPECT_NE(id.Fault().Text.find(driver->Describe()), std::string::npos) << id.Fault().Text;
    }
}

// The pieces of an answer, as both modes and both calibrator kinds write them.
TEST(DriverAnswers, PromptsErrorsAndOutputsRead) {
    // Leading "=>" and "?>" prompts, and the spaces around them, are removed. A bare prompt leaves
    // an empty string, and text without a prompt passes through unchanged.
    EXPECT_EQ(StripPrompts("=>OUT 1 V"), "OUT 1 V");
    EXPECT_EQ(StripPrompts("?> =>  1"), "1");
    EXPECT_EQ(StripPrompts("=>"), "");
    EXPECT_EQ(StripPrompts("1.0E+00,V"), "1.0E+00,V");
    TCalibratorError error;
    // The quotes around the error text are removed. An unquoted text such as "No Error" is also
    // accepted, but an answer with no leading code is refused.
    ASSERT_TRUE(ParseErrorAnswer(R"(-113,"Undefined header")", error));
    EXPECT_EQ(error.Code, -113);
    EXPECT_EQ(error.Text, "Undefined header");
    ASSERT_TRUE(ParseErrorAnswer("0,No Error", error));
    EXPECT_EQ(error.Code, 0);
    EXPECT_FALSE(ParseErrorAnswer("No Error", error));
    TOutputReading out;
    // The unit prefix scales to base units: 188 MV gives 0.188 V, and -25 ua gives -25e-6 A, so
    // the unit is matched without regard to case. HZ is neither voltage nor current, and a missing
    // unit is refused.
    ASSERT_TRUE(ParseOutputAnswer("1.880000E+02,MV,0.00E+00,0,0.00E+00", out));
    EXPECT_DOUBLE_EQ(out.Value, 0.188);
    EXPECT_EQ(out.Quantity, TQuantity::qVoltage);
    ASSERT_TRUE(ParseOutputAnswer("-2.5E+01,ua", out));
    EXPECT_DOUBLE_EQ(out.Value, -25e-6);
    EXPECT_EQ(out.Quantity, TQuantity::qCurrent);
    EXPECT_FALSE(ParseOutputAnswer("1.0,HZ", out));
    EXPECT_FALSE(ParseOutputAnswer("1.0", out));
    // Each call fills one named placeholder, so the two are nested. -1e-3 is written as -0.001,
    // not in exponent form.
    EXPECT_EQ(FillTemplate(FillTemplate("LIMIT {high} V, {low} V", "high", 100), "low", -1e-3),
              "LIMIT 100 V, -0.001 V");
}

}  // namespace
}  // namespace tavrel::calibrator
