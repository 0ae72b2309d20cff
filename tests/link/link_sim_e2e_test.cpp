// The whole link against the instrument simulator.
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bus/messaging.h"
#include "link/xcom_port_module.h"
#include "link_test_support.h"
#include "protocol/tavrel.h"
#include "protocol/tavrel_command.h"
#include "protocol/tavrel_data_parser.h"
#include "simulator.h"

namespace tavrel::link {
namespace {

using namespace std::chrono_literals;
using testing::TMessageLog;
using TBytes = std::vector<std::uint8_t>;

// The instrument simulator on its own line (a pseudo-terminal, or the in-process loopback line that stands
// in for one where the system has none): commands built by the command builder are queued, written by the
// work task, answered by the simulator and decoded by the real parser into the model.
enum class TLine { Pty, Loopback };

// Each test runs once per line kind in kLines. Connect must come first, since it creates Sim and
// starts the work task, and TearDown relies on Module and Sim being in that state.
class LinkSimulatorTest : public ::testing::TestWithParam<TLine> {
  protected:
    // The order is needed. The simulator's line is opened and started before the module is pointed
    // at its path, with auto-detection off so that exact path is used. Only then is the work task
    // started. An empty path means the line could not be opened, and the simulator's LastError
    // explains why.
    void Connect(sim::TSimOptions options) {
        Sim = std::make_unique<sim::Simulator>(std::move(options));
        const std::string path = OpenLine(*Sim);
        ASSERT_FALSE(path.empty()) << Sim->LastError();
        Sim->Start();
        Module.SetAutoDetect(false);
        Module.SetComPortName(path);
        Module._ListenerDataHelperSet(std::make_unique<TDataHelper>(
            kWindow, std::make_shared<protocol::TTavrelDataParser>(),
            [this](protocol::TTavrelCMD kind, const TBytes& data) {
                // Answers of unknown kind or with a bad CRC are dropped here, so Models holds only
                // decoded answers, in the order they arrived.
                if (kind != protocol::TTavrelCMD::cmdUnknown && kind != protocol::TTavrelCMD::cmdCRCError) {
                    // The parser's data is rebuilt into a model. Test one relies on the parser
                    // keeping one model across answers: its second entry still carries the
                    // firmware from the first answer.
                    Models.emplace_back(kind, protocol::TTavrel::FromJSON(data));
                }
            }));
        Module._TaskWorkStart();
        ASSERT_TRUE(Module.IsRunning());
    }
    // The module's work task is stopped before the simulator. Sim may still be null if Connect
    // never ran.
    void TearDown() override {
        Module._TaskWorkStop();
        if (Sim) {
            Sim->Stop();
        }
    }

    // The handle under which the data helper is registered in Connect and removed again in the
    // hang-up test.
    static constexpr TWindowHandle kWindow = 0x3000;
    testing::TTestBus Bus;
    TMessageLog Log;
    TXComPortModule Module;
    std::unique_ptr<sim::Simulator> Sim;
    // Each decoded answer's kind with its model, appended by the helper's callback while the log
    // is pumped.
    std::vector<std::pair<protocol::TTavrelCMD, std::unique_ptr<protocol::TTavrel>>> Models;

  private:
    // On Windows the pseudo-terminal branch is compiled out, so every run there uses the loopback
    // line.
    std::string OpenLine(sim::Simulator& simulator) const {
#ifndef _WIN32
        if (GetParam() == TLine::Pty) {
            return simulator.OpenPty();
        }
#endif
        return simulator.OpenLoopback();
    }
};

TEST_P(LinkSimulatorTest, IdentityAndMeasurement_AnsweredAndDecodedInOrder) {
    // The test plays the data messages' receiver. Each non-empty data message on the bus is handed
    // back to the module's parser, which is how answers reach the data helper and Models.
    Log.OnMessage = [this](const TMessageLog::TEntry& entry) {
        if (entry.Name == subscribeComPortData && !entry.Data.empty()) {
            Module._ParseData(entry.Data);
        }
    };
    sim::TSimOptions options;
    options.Serial = "4321";
    options.Firmware = "02.07";
    Connect(options);
    // The two commands are queued in this order. The checks below expect the device information
    // answer first and the measurement answer second.
    Module._SendData(protocol::TTavrelCommand::getVersion());
    Module._SendData(protocol::TTavrelCommand::getMeasuringVolt());
    ASSERT_TRUE(Log.PumpUntil([&] { return Models.size() >= 2; }, 3s));
    EXPECT_EQ(Models[0].first, protocol::TTavrelCMD::cmdDeviceInfo);
    EXPECT_EQ(Models[0].second->NumberDevice(), 4321);
    EXPECT_EQ(Models[0].second->FirmwareDevice(), "02.07");
    EXPECT_EQ(Models[1].first, protocol::TTavrelCMD::cmdMeasure);
    EXPECT_EQ(Models[1].second->FirmwareDevice(), "02.07") << "one model per parser, updated answer by answer";
    EXPECT_EQ(Models[1].second->DicChannel().count(protocol::TChannelProperties::chpCh1Value), 1U);
    // The simulator counts exactly the two commands sent, both with a valid CRC.
    EXPECT_EQ(Sim->Counts().Received, 2U);
    EXPECT_EQ(Sim->Counts().BadCrc, 0U);
}

TEST_P(LinkSimulatorTest, SimulatorHangsUp_ErrorPostedAndAFreshStartConnectsAgain) {
    // Data is parsed as before, and any port error stops the work task. A hang-up therefore ends
    // with the module not running.
    Log.OnMessage = [this](const TMessageLog::TEntry& entry) {
        if (entry.Name == subscribeComPortData && !entry.Data.empty()) {
            Module._ParseData(entry.Data);
        } else if (entry.Name == subscribeComPortError) {
            Module._TaskWorkStop();  // the main window's answer to every port error
        }
    };
    sim::TSimOptions options;
    options.HangUpAfterMs = 300;
    Connect(options);
    ASSERT_TRUE(Log.PumpUntil([&] { return !Module.IsRunning(); }, 3s));
    std::size_t errors = 0;
    for (const auto& entry : Log.Entries()) {
        errors += entry.Name == subscribeComPortError ? 1 : 0;
    }
    EXPECT_GE(errors, 1U);
    // The old simulator is stopped before Connect replaces Sim, which destroys it.
    Sim->Stop();

    Models.clear();
    // The first session's helper under kWindow is removed, so Connect can register a fresh one
    // under the same handle with no earlier models left behind.
    Module._ListenerDataHelperRemove(kWindow, false);
    // Default options give a simulator that does not hang up, showing that a fresh start
    // reconnects after the failed session.
    Connect({});
    Module._SendData(protocol::TTavrelCommand::getVersion());
    ASSERT_TRUE(Log.PumpUntil([&] { return !Models.empty(); }, 3s));
    EXPECT_EQ(Models[0].first, protocol::TTavrelCMD::cmdDeviceInfo);
}

#ifdef _WIN32
const auto kLines = ::testing::Values(TLine::Loopback);
#else
const auto kLines = ::testing::Values(TLine::Pty, TLine::Loopback);
#endif
// Supplies the readable suffix of each instantiated test's name, "Pty" or "Loopback", instead of a
// parameter index.
std::string LineName(const ::testing::TestParamInfo<TLine>& line) {
    return line.param == TLine::Pty ? "Pty" : "Loopback";
}
INSTANTIATE_TEST_SUITE_P(Lines, LinkSimulatorTest, kLines, LineName);

}  // namespace
}  // namespace tavrel::link
