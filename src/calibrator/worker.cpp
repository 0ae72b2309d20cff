/*
 * Runs calibrator operations on one worker thread. Each public call wraps a TSafeOutput action in
 * a job and queues it under FLock. Run takes the jobs in order, runs each against FOutput and
 * passes the resulting TReport to FOnReport on the worker thread. Stop replaces the whole queue
 * with a single standby job and interrupts FOutput. The destructor queues stop and disconnect
 * before setting FQuit, and Run exits only on an empty queue, so both jobs run before the join.
 */
#include "calibrator/worker.h"

#include <utility>

namespace tavrel::calibrator {
namespace {

// State is read after the job's action, so each report carries the state that action left behind.
TReport Report(TJobKind Kind, TStatus Status, const TSafeOutput& Output, int Tag = 0) {
    TReport report;
    report.Kind = Kind;
    report.Tag = Tag;
    report.Status = std::move(Status);
    report.State = Output.State();
    return report;
}

}  // namespace

// FThread is declared last, so FOutput, the lock and the queue are built before Run starts using
// them.
TCalibratorWorker::TCalibratorWorker(std::unique_ptr<ICalibrator> Driver, TSafetyOptions Options,
                                     TOnReport OnReport)
    : FOutput(std::move(Driver), Options), FOnReport(std::move(OnReport)), FThread([this] { Run(); }) {}

TCalibratorWorker::~TCalibratorWorker() {
    // Stop clears the queue first, so the disconnect queued next runs after the standby job and
    // not before it.
    Stop(TStopCause::scWindowClosed);
    Disconnect();
    {
        const std::lock_guard guard(FLock);
        FQuit = true;
    }
    FWork.notify_all();
    FThread.join();
}

void TCalibratorWorker::Queue(TJob Job) {
    {
        const std::lock_guard guard(FLock);
        FJobs.push_back(std::move(Job));
    }
    FWork.notify_all();
}

void TCalibratorWorker::Run() {
    for (;;) {
        TJob job;
        {
            std::unique_lock guard(FLock);
            // The predicate covers a notify sent before the wait began and any spurious wakeup.
            FWork.wait(guard, [this] { return FQuit || !FJobs.empty(); });
            if (FJobs.empty()) {
                return;  // quit only once every queued job, the final standby included, has run
            }
            job = std::move(FJobs.front());
            FJobs.pop_front();
        }
        // The job runs outside the lock, so Queue and Stop never wait on the calibrator's answer.
        const TReport report = job(FOutput);
        if (FOnReport) {
            FOnReport(report);
        }
    }
}

void TCalibratorWorker::Connect() {
    Queue([](TSafeOutput& Output) {
        const TResult<TConnectInfo> connected = Output.Connect();
        TReport report = Report(TJobKind::jkConnect, connected.Status(), Output);
        if (connected) {
            report.Connected = connected.Value();
        }
        return report;
    });
}

void TCalibratorWorker::Disconnect() {
    Queue([](TSafeOutput& Output) { return Report(TJobKind::jkDisconnect, Output.Disconnect(), Output); });
}

void TCalibratorWorker::SetPlanLimits(const TOutputLimits& Limits) {
    Queue([Limits](TSafeOutput& Output) {
        return Report(TJobKind::jkLimits, Output.SetPlanLimits(Limits), Output);
    });
}

void TCalibratorWorker::ConfirmHighVoltage(double UpToVolts) {
    Queue([UpToVolts](TSafeOutput& Output) {
        Output.ConfirmHighVoltage(UpToVolts);
        return Report(TJobKind::jkConfirm, {}, Output);
    });
}

void TCalibratorWorker::Apply(const TPointOutput& Point, int Tag) {
    Queue([Point, Tag](TSafeOutput& Output) { return Report(TJobKind::jkApply, Output.Apply(Point), Output, Tag); });
}

void TCalibratorWorker::Watch(int Tag) {
    Queue([Tag](TSafeOutput& Output) { return Report(TJobKind::jkWatch, Output.Watch(), Output, Tag); });
}

void TCalibratorWorker::Stop(TStopCause Cause) {
    {
        const std::lock_guard guard(FLock);
        FJobs.clear();
        FJobs.push_back([Cause](TSafeOutput& Output) {
            // Resets the interrupt that Stop raises before the standby is sent.
            Output.ClearInterrupt();
            TReport report = Report(TJobKind::jkStandby, Output.Standby(), Output);
            report.Cause = Cause;
            return report;
        });
    }
    // Interrupt is raised outside the lock, so a job waiting on the calibrator can be interrupted
    // while holding no lock of the worker's.
    FOutput.Interrupt();
    FWork.notify_all();
}

}  // namespace tavrel::calibrator
