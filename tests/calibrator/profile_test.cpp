/*
 * Tests the JSON calibrator profile: loading, validation and driving the simulator through
 * TTableCalibrator and TSafeOutput. Validation cases take the sample profile, spoil one field and
 * expect a refusal whose message names that field in «». Drive tests run the whole sample and a
 * pared-down copy through a point and back to standby. The last tests cover a status answer that
 * cannot be parsed and how MakeCalibrator chooses the driver and line from the settings.
 */
#include <algorithm>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "calibrator/factory.h"
#include "calibrator/profile.h"
#include "calibrator/safe_output.h"
#include "sim_line.h"

namespace tavrel::calibrator {
namespace {

using nlohmann::json;

// The sample profile's path comes from the TAVREL_SAMPLE_PROFILE build macro.
const std::string kSample = TAVREL_SAMPLE_PROFILE;

// The sample is first checked through LoadProfile, and then the same file is read as raw JSON for
// the caller to alter. EXPECT records a broken sample but still returns the JSON.
json SampleJson() {
    const TProfileResult loaded = LoadProfile(kSample);
    EXPECT_TRUE(loaded.Table) << loaded.Error;
    std::ifstream file(kSample);
    return json::parse(file);
}

// The lab's profile with one field made wrong, and the field the message must name.
struct TBadField {
    const char* Name;
    // A plain function pointer is enough, since none of the lambdas capture anything.
    void (*Spoil)(json&);
    const char* Field;
};

void PrintTo(const TBadField& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// The field named is not always the one spoiled. Removing both set commands names set_voltage.
// Removing settled_bit, with no settled section, names «settled». Adding a settled section beside
// the status bit also names «settled». Removing both complete and operate_bit names
// commands.complete. Bit 32 and a 5 ms reset timeout are refused.
const TBadField kBadFields[] = {
    {"NoName", [](json& j) { j.erase("name"); }, "«name»"},
    {"IdentityNoRegex", [](json& j) { j["identity"] = "FLUKE,(5520A"; }, "«identity»"},
    {"UnknownTopField", [](json& j) { j["comands"] = json::object(); }, "«comands»"},
    {"CommandsNotObject", [](json& j) { j["commands"] = "OPER"; }, "«commands»"},
    {"UnknownCommand", [](json& j) { j["commands"]["operat"] = "OPER"; }, "«commands.operat»"},
    {"NoStandby", [](json& j) { j["commands"].erase("standby"); }, "«commands.standby»"},
    {"EmptyOperate", [](json& j) { j["commands"]["operate"] = ""; }, "«commands.operate»"},
    {"NumberAsCommand", [](json& j) { j["commands"]["identify"] = 42; }, "«commands.identify»"},
    {"TwoLinesInACommand", [](json& j) { j["commands"]["reset"] = "*RST\nOPER"; }, "«commands.reset»"},
    {"VoltageWithoutValue", [](json& j) { j["commands"]["set_voltage"] = "OUT 1 V"; }, "«commands.set_voltage»"},
    {"LimitWithoutLow", [](json& j) { j["commands"]["limit_current"] = "LIMIT {high} A"; },
     "«commands.limit_current»"},
    {"NeitherVoltageNorCurrent",
     [](json& j) {
         j["commands"].erase("set_voltage");
         j["commands"].erase("set_current");
     },
     "«commands.set_voltage»"},
    {"NoErrorQuery", [](json& j) { j["commands"].erase("read_error"); }, "«commands.read_error»"},
    {"BitOutOfRange", [](json& j) { j["status"]["settled_bit"] = 32; }, "«status.settled_bit»"},
    {"BitNotInteger", [](json& j) { j["status"]["operate_bit"] = 0.5; }, "«status.operate_bit»"},
    {"StatusWithoutQuery", [](json& j) { j["status"].erase("query"); }, "«status.query»"},
    {"NoWayToTellSettled", [](json& j) { j["status"].erase("settled_bit"); }, "«settled»"},
    {"SettledTwice", [](json& j) { j["settled"] = {{"query", "*OPC?"}, {"answer", "1"}}; }, "«settled»"},
    {"NothingConfirmsStandby",
     [](json& j) {
         j["commands"].erase("complete");
         j["status"].erase("operate_bit");
     },
     "«commands.complete»"},
    {"ResetTimeoutTooShort", [](json& j) { j["reset_timeout_ms"] = 5; }, "«reset_timeout_ms»"},
};

class ProfileBadField : public ::testing::TestWithParam<TBadField> {};

TEST_P(ProfileBadField, RefusedNamingTheField) {
    json profile = SampleJson();
    GetParam().Spoil(profile);
    // The spoiled JSON is dumped back to text, so parsing goes through the same path as a file on
    // disk.
    const TProfileResult result = ParseProfile(profile.dump());
    EXPECT_FALSE(result.Table);
    EXPECT_NE(result.Error.find(GetParam().Field), std::string::npos) << result.Error;
}

INSTANTIATE_TEST_SUITE_P(Validation, ProfileBadField, ::testing::ValuesIn(kBadFields),
                         [](const auto& param) { return std::string(param.param.Name); });

TEST(Profile, NotJsonOrNotAnObjectOrMissingFile) {
    // A truncated object, and valid JSON that is an array, are both refused.
    EXPECT_FALSE(ParseProfile("{\"name\": ").Table);
    EXPECT_FALSE(ParseProfile("[1, 2]").Table);
    const TProfileResult missing = LoadProfile("/nonexistent/profile.json");
    EXPECT_FALSE(missing.Table);
    EXPECT_NE(missing.Error.find("/nonexistent/profile.json"), std::string::npos);
}

// When settling is told by a query, SettledBit is -1 and, with the status section removed, Status
// is empty.
TEST(Profile, SettledByQueryInsteadOfStatusBit) {
    json profile = SampleJson();
    profile.erase("status");
    profile["settled"] = {{"query", "*OPC?"}, {"answer", "1"}};
    const TProfileResult result = ParseProfile(profile.dump());
    ASSERT_TRUE(result.Table) << result.Error;
    EXPECT_EQ(result.Table->SettledQuery, "*OPC?");
    EXPECT_EQ(result.Table->SettledBit, -1);
    EXPECT_TRUE(result.Table->Status.empty());
}

// The sample profile drives the simulated 5520A with no code of its own: a whole point, then standby; also
// pared down (no completion query, no read-back, only the operate bit of the status register), where
// nothing keeps a terminal-mode echo from being taken for an answer but the driver itself.
class ProfileDrives : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(ProfileDrives, ThroughAPointAndBackToStandby) {
    // The tuple holds the pared profile and terminal mode, giving four runs.
    const auto [pared, terminal] = GetParam();
    json profile = SampleJson();
    if (pared) {
        for (const char* optional : {"complete", "output", "limit_voltage", "limit_current", "reset", "remote"}) {
            profile["commands"].erase(optional);
        }
        // The pared profile reads only the operate bit, and tells settling by comparing the whole
        // OUT? answer. The expected answer is the 0.015 A output that this test applies.
        profile["status"] = {{"query", "ISR?"}, {"operate_bit", 0}};
        profile["settled"] = {{"query", "OUT?"}, {"answer", "1.500000E-02,A,0.00E+00,0,0.00E+00"}};
    }
    const TProfileResult loaded = ParseProfile(profile.dump());
    ASSERT_TRUE(loaded.Table) << loaded.Error;
    sim::TCalibratorSimOptions options;
    options.SettleMs = 20;
    options.TerminalMode = terminal;
    testing::TSimLine line(testing::TLink::lPty, options);
    TSafetyOptions safety;
    safety.PollMs = 10;
    // TTableCalibrator takes the parsed table, the line's transport and the value 1000.
    // TSafeOutput, with a 10 ms poll, drives it.
    TSafeOutput output(std::make_unique<TTableCalibrator>(*loaded.Table, line.Transport(), 1000), safety);
    const TResult<TConnectInfo> connected = output.Connect();
    ASSERT_TRUE(connected) << connected.Fault().Text;
    EXPECT_EQ(connected.Value().Identity.Serial, "9876543");
    const TStatus applied = output.Apply({TQuantity::qCurrent, 0.015});
    ASSERT_TRUE(applied) << applied.Fault().Text;
    EXPECT_TRUE(line.Sim.Operating());
    EXPECT_DOUBLE_EQ(line.Sim.Output().Value, 0.015);
    ASSERT_TRUE(output.Standby());
    const std::vector<std::string> lines = line.Sim.Received();
    // The last line must be ISR?, even in the pared profile without *OPC?, because standby is
    // confirmed through the operate bit.
    EXPECT_EQ(lines.back(), "ISR?") << "standby is confirmed in the status register";
    // STBY is sent once on connecting and once at the end, with no other STBY between them.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "STBY"), 2) << "on connecting and at the end";
}

INSTANTIATE_TEST_SUITE_P(Sample, ProfileDrives, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& param) {
                             return std::string(std::get<0>(param.param) ? "Pared" : "Whole") +
                                    (std::get<1>(param.param) ? "_Terminal" : "_Computer");
                         });

// A profile whose status query gets no number: connecting fails, saying which answer was not understood,
// and since standby cannot be confirmed, the engineer is told to check the output.
TEST(Profile, AnswerNotUnderstoodFailsTheConnection) {
    json profile = SampleJson();
    // Pointing the status query at *IDN? makes the answer an identity string instead of a number,
    // and the failure comes on connecting.
    profile["status"]["query"] = "*IDN?";
    const TProfileResult loaded = ParseProfile(profile.dump());
    ASSERT_TRUE(loaded.Table) << loaded.Error;
    const testing::TSimLine line(testing::TLink::lTcp);
    TSafeOutput output(std::make_unique<TTableCalibrator>(*loaded.Table, line.Transport(), 1000), TSafetyOptions{});
    const TResult<TConnectInfo> connected = output.Connect();
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.Fault().Kind, TFaultKind::fkBadAnswer);
    // The fault must name the query, quote the answer, say what was expected, and tell the
    // engineer to press STBY. The state falls back to osDisconnected.
    for (const char* part : {"«*IDN?»", "FLUKE,5520A", "целое число", "нажмите STBY"}) {
        EXPECT_NE(connected.Fault().Text.find(part), std::string::npos) << part << " in " << connected.Fault().Text;
    }
    EXPECT_EQ(output.State(), TOutputState::osDisconnected);
}

TEST(MakeCalibrator, RefusesUnclearSettings) {
    // The settings are ProfilePath, SerialPort, Host and TcpPort, followed by one more value.
    // These are refused: nothing set, a serial port and a host together, a host with port 0, and a
    // missing profile, whose path the error must contain.
    EXPECT_FALSE(MakeCalibrator({}).Driver);
    EXPECT_FALSE(MakeCalibrator({"", "/dev/ttyS0", "127.0.0.1", 5025, 2000}).Driver);
    EXPECT_FALSE(MakeCalibrator({"", "", "127.0.0.1", 0, 2000}).Driver);
    const TMadeCalibrator bad = MakeCalibrator({"/nonexistent/lab.json", "/dev/ttyS0", "", 5025, 2000});
    EXPECT_FALSE(bad.Driver);
    EXPECT_NE(bad.Error.find("/nonexistent/lab.json"), std::string::npos) << bad.Error;
}

// Built-in driver or the sample profile, on either line: the settings alone choose, the calibrator answers.
TEST(MakeCalibrator, DriverAndLineFromTheSettings) {
    // An empty ProfilePath selects the built-in driver and the sample path selects the profile, as
    // the Name check shows. The link chooses whether SerialPort or Host is filled.
    for (const bool profile : {false, true}) {
        for (const testing::TLink link : {testing::TLink::lPty, testing::TLink::lTcp}) {
            const testing::TSimLine line(link);
            TCalibratorSettings settings;
            settings.ProfilePath = profile ? kSample : std::string();
            (link == testing::TLink::lPty ? settings.SerialPort : settings.Host) =
                link == testing::TLink::lPty ? line.Where : "127.0.0.1";
            // TcpPort is copied on both links. Only the filled field decides which line is used.
            settings.TcpPort = line.Port;
            const TMadeCalibrator made = MakeCalibrator(settings);
            ASSERT_TRUE(made.Driver) << made.Error;
            EXPECT_EQ(made.Driver->Name(), profile ? "Fluke 5520A (профиль)" : "Fluke 5500A/5520A/5522A");
            ASSERT_TRUE(made.Driver->Open()) << line.Where;
            const TResult<TIdentity> id = made.Driver->Identify();
            ASSERT_TRUE(id) << id.Fault().Text;
            // Expected must accept the identity the simulator reports, for both driver kinds.
            EXPECT_TRUE(made.Driver->Expected(id.Value()));
        }
    }
}

}  // namespace
}  // namespace tavrel::calibrator
