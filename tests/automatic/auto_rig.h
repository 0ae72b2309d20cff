#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "automatic/auto_run.h"
#include "calibrator/fluke_55xx.h"
#include "calibrator/tcp_transport.h"
#include "calibrator_simulator.h"
#include "verify/arithmetic.h"

namespace tavrel::automatic::testing {

// The automatic run against the simulated calibrator on a loopback socket, with an instrument played here:
// it reads what the calibrator puts out (times a gain per channel) on whatever layout and range it was
// switched to, one reading per second of its own clock, as fast as the test pumps it.
class TAutoRig {
  public:
    TAutoRig(sim::TCalibratorSimOptions SimOptions, calibrator::TSafetyOptions Safety) : Sim(std::move(SimOptions)) {
        const int port = Sim.ListenTcp(0);
        Sim.Start();
        Session.Identify({"1234", "07.2021", "01.05"});
        auto driver = calibrator::MakeFluke55xx(
            std::make_unique<calibrator::TTcpTransport>(calibrator::TTcpSettings{"127.0.0.1", port}), 1000);
        TAutoRun::THooks hooks;
        hooks.Post = [this](std::function<void()> Job) {
            {
                const std::lock_guard guard(FLock);
                FPosted.push_back(std::move(Job));
            }
            FWake.notify_all();
        };
        hooks.Ask = [this](const std::string& Question) {
            Questions.push_back(Question);
            return Answer;
        };
        hooks.Begin = [this](const calibrator::TIdentity& Identity) {
            verify::SessionInfo info;
            info.operatorName = "Иванов И. И.";
            info.calibratorType = Identity.Manufacturer + " " + Identity.Model;
            info.calibratorSerial = Identity.Serial;
            verify::Notice notice;
            return Session.running() || Session.Start(Plan, info, notice);
        };
        hooks.ReadNow = [this] { FNextReading = std::chrono::steady_clock::now(); };  // the tool polls at once
        hooks.SwitchInstrument = [this] {
            const verify::TestPoint& point = Session.sequence()->currentPoint();
            Layout = point.layout;
            Range[point.channel - 1] = point.layout == verify::Layout::IppCurrent ? 255 : point.range;
            Shunt = point.shunt;
            ++Switches;
        };
        Run = std::make_unique<TAutoRun>(Session, std::move(driver), Safety, std::move(hooks));
    }

    ~TAutoRig() {
        Run.reset();
        Sim.Stop();
    }

    // Runs what was posted and plays the instrument until `Done` or the time-out; false on the time-out.
    bool Pump(const std::function<bool()>& Done, std::chrono::milliseconds Limit = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + Limit;
        while (!Done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            RunPosted();
            const TPhase phase = Run ? Run->Phase() : TPhase::phOff;
            const bool due = ReadingDue();  // the beat goes on whatever the phase
            if (due && (phase == TPhase::phPreparing || (phase == TPhase::phMeasuring && Feeding))) {
                FeedInstrument();
            }
        }
        return true;
    }

    bool PumpTo(TPhase Phase, std::chrono::milliseconds Limit = std::chrono::seconds(5)) {
        return Pump([this, Phase] { return Run->Phase() == Phase; }, Limit);
    }

    // One reading of the current point's channel, handed on as the page does.
    void FeedInstrument() {
        if (!Session.running()) {
            return;
        }
        const int channel = Session.sequence()->currentPoint().channel;
        const sim::TSourceOutput source = Sim.Output();
        verify::Reading reading;
        Clock += 1;
        reading.time = Clock;
        reading.clock = Clock;
        reading.channel = channel;
        reading.layout = Layout;
        reading.range = Range[channel - 1];
        reading.shunt = Shunt;
        const bool milliamps = source.Current && Layout == verify::Layout::IppCurrent && channel == 3;
        reading.value = (milliamps ? source.Value * 1000 : source.Value) * Gain[channel - 1];
        Run->Reading(reading, Session.Feed(reading));
    }

    bool Operating() const { return Sim.Operating(); }

    // The OUT commands the calibrator received, as values.
    std::vector<double> OutValues() const {
        std::vector<double> values;
        for (const std::string& line : Sim.Received()) {
            if (line.rfind("OUT ", 0) == 0) {
                values.push_back(std::stod(line.substr(4)));
            }
        }
        return values;
    }

    sim::CalibratorSimulator Sim;
    verify::VerificationSession Session{nullptr, [] { return std::string("2026-12-13 10:00:00"); }};
    verify::Plan Plan;
    std::unique_ptr<TAutoRun> Run;
    std::vector<std::string> Questions;
    bool Answer = true;
    bool Feeding = true;  // false: the instrument goes quiet while a point is measured
    std::optional<verify::Layout> Layout = verify::Layout::Registrator;
    double Range[3] = {1, 1, 1};
    double Shunt = 0;
    double Gain[3] = {1, 1, 1};
    int Switches = 0;
    // Zero: a reading whenever pumped. Otherwise one per period of wall time, on a fixed beat, as the tool polls.
    std::chrono::milliseconds ReadingPeriod{0};

  private:
    bool ReadingDue() {
        if (ReadingPeriod.count() == 0) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now < FNextReading) {
            return false;
        }
        while (FNextReading <= now) {  // beats missed while nothing was measured are gone, as on the line
            FNextReading += ReadingPeriod;
        }
        return true;
    }

    void RunPosted() {
        std::deque<std::function<void()>> jobs;
        {
            std::unique_lock guard(FLock);
            FWake.wait_for(guard, std::chrono::milliseconds(2), [this] { return !FPosted.empty(); });
            jobs.swap(FPosted);
        }
        for (auto& job : jobs) {
            job();
        }
    }

    double Clock = 0;
    std::chrono::steady_clock::time_point FNextReading = std::chrono::steady_clock::now();
    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<std::function<void()>> FPosted;
};

}  // namespace tavrel::automatic::testing
