/*
 * Runs an automatic verification: a calibrator worker outputs each plan point while the session
 * measures it from the instrument's readings. The worker's reports are posted back through the
 * Post hook and dispatched by OnReport. Start checks the voltage and range switching and then
 * connects. Each point then runs BeginPoint (wiring), the preparing phase (CheckInstrument waits
 * for a reading in the point's range), Apply, Applied (the session starts measuring) and Reading
 * (watching and acceptance). FGeneration tags each Apply and Watch job, and Hold, Stop and Failed
 * bump it so late reports are dropped. Every phase change goes through Show.
 */
#include "automatic/auto_run.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "calibrator/table_calibrator.h"
#include "verify/limits.h"

namespace tavrel::automatic {

namespace {

using calibrator::TFaultKind;
using calibrator::TQuantity;
using calibrator::TStopCause;

// Mismatched readings while preparing a point before the instrument is asked again, and before giving up.
constexpr int kSwitchEvery = 3;
constexpr int kSwitchGiveUp = 10;

// Appended to pause messages; its leading space separates it from the sentence before.
const char* const kContinue = " Нажмите «Продолжить», чтобы измерить точку заново.";

}  // namespace

// Maps a point to the calibrator's SI output, e.g. 20 mA becomes qCurrent 0.02. A unit outside the
// switch yields a default-constructed output.
calibrator::TPointOutput OutputOf(const verify::TestPoint& point) {
    switch (point.unit) {
        case verify::Unit::V:
            return {TQuantity::qVoltage, point.nominal};
        case verify::Unit::mA:
            return {TQuantity::qCurrent, point.nominal / 1000};
        case verify::Unit::A:
            return {TQuantity::qCurrent, point.nominal};
    }
    return {};
}

// Folds every point's nominal into the bounds of its own quantity, so voltage points move only the
// volt bounds and current points only the ampere bounds.
calibrator::TOutputLimits LimitsOf(const verify::Plan& plan) {
    calibrator::TOutputLimits limits;
    for (const verify::TestPoint& point : plan.points) {
        const calibrator::TPointOutput output = OutputOf(point);
        const bool volts = output.Quantity == TQuantity::qVoltage;
        double& low = volts ? limits.MinVolts : limits.MinAmperes;
        double& high = volts ? limits.MaxVolts : limits.MaxAmperes;
        low = std::min(low, output.Nominal);
        high = std::max(high, output.Nominal);
    }
    return limits;
}

// The voltage magnitude farthest from zero, e.g. bounds -50 and 10 give 50.
double HighestVolts(const verify::Plan& plan) {
    const calibrator::TOutputLimits limits = LimitsOf(plan);
    return std::max(std::fabs(limits.MinVolts), std::fabs(limits.MaxVolts));
}

// Two points need rewiring when they differ in channel or in whether the current output is used.
TWiring WiringOf(const verify::TestPoint& point) {
    return {point.channel, OutputOf(point).Quantity == TQuantity::qCurrent};
}

std::string WiringText(const TWiring& wiring) {
    return std::string("Переключите ") + (wiring.Current ? "токовый выход" : "выход") + " калибратора на канал " +
           std::to_string(wiring.Channel) + " и нажмите «Продолжить»";
}

// An empty result means nothing to ask: either no standard was chosen or the calibrator's serial
// is among the chosen ones. Two expected serials A and B are listed as "№ A, № B".
std::string StandardMismatch(const calibrator::TIdentity& identity, const std::vector<std::string>& expected) {
    if (expected.empty() || std::find(expected.begin(), expected.end(), identity.Serial) != expected.end()) {
        return {};
    }
    std::string numbers;
    for (const std::string& serial : expected) {
        numbers += (numbers.empty() ? "№ " : ", № ") + serial;
    }
    return "В сеансе выбран эталон " + numbers + ", а калибратор на связи назвал себя «" + identity.Raw +
           "» (зав. № " + identity.Serial + "). Продолжить с этим калибратором?";
}

// The worker's callback copies only post and the weak token. The posted closure touches this only
// while FAlive still lives, so a report arriving after destruction does nothing.
TAutoRun::TAutoRun(verify::VerificationSession& Session, std::unique_ptr<calibrator::ICalibrator> Driver,
                   calibrator::TSafetyOptions Options, THooks Hooks)
    : FSession(Session), FHooks(std::move(Hooks)) {
    // Reports come on the worker's thread: only the post function and the token cross to it.
    auto post = FHooks.Post;
    std::weak_ptr<int> alive = FAlive;
    FWorker = std::make_unique<calibrator::TCalibratorWorker>(std::move(Driver), Options,
                                                              [this, post, alive](const calibrator::TReport& Report) {
                                                                  post([this, alive, Report] {
                                                                      if (alive.lock()) {
                                                                          OnReport(Report);
                                                                      }
                                                                  });
                                                              });
}

TAutoRun::~TAutoRun() = default;

// Refuses when a run is active or the plan has no points. Above the default confirmation threshold
// the operator must allow the highest voltage, or the run stays off.
bool TAutoRun::Start(const verify::Plan& Plan) {
    if (Active() || Plan.points.empty()) {
        return false;
    }
    const double highest = HighestVolts(Plan);
    if (highest > calibrator::TSafetyOptions{}.ConfirmAboveVolts &&
        !FHooks.Ask("В плане есть напряжение выше 30 В: наибольшее " + calibrator::NumberText(highest) +
                    " В. Разрешить калибратору выдавать до " + calibrator::NumberText(highest) + " В в этом сеансе?")) {
        Show(TPhase::phOff, "Автоматическая поверка не начата: напряжение выше 30 В не разрешено.", true);
        return false;
    }
    std::set<verify::RangeKey> keys;
    for (const verify::TestPoint& point : Plan.points) {
        keys.insert(verify::KeyOf(point));
    }
    // Asked only when the points span two or more range keys; with a single key there is nothing
    // to switch.
    FSwitchAllowed = keys.size() < 2 || FHooks.Ask(
                                            "Точки плана требуют смены режима и диапазонов прибора. "
                                            "Переключать их без вопроса по каждой точке в этом сеансе?");
    FWorker->SetPlanLimits(LimitsOf(Plan));
    FWorker->ConfirmHighVoltage(highest);
    // Cleared so that the first point never asks for rewiring.
    FWiring.reset();
    FProgrammed.clear();
    FWorker->Connect();
    Show(TPhase::phConnecting, "Подключение к калибратору…", false);
    return true;
}

// Limits and standby reports matter only when they fail; confirm and disconnect reports are
// ignored.
void TAutoRun::OnReport(const calibrator::TReport& Report) {
    switch (Report.Kind) {
        case calibrator::TJobKind::jkConnect:
            Connected(Report);
            return;
        case calibrator::TJobKind::jkApply:
            Applied(Report);
            return;
        case calibrator::TJobKind::jkWatch:
            Watched(Report);
            return;
        case calibrator::TJobKind::jkLimits:
        case calibrator::TJobKind::jkStandby:
            if (!Report.Status) {
                Failed(Report.Status.Fault());
            }
            return;
        case calibrator::TJobKind::jkConfirm:
        case calibrator::TJobKind::jkDisconnect:
            return;
    }
}

void TAutoRun::Connected(const calibrator::TReport& Report) {
    // A connect report arriving after Stop or Pause finds another phase and is dropped.
    if (FPhase != TPhase::phConnecting) {
        return;  // stopped meanwhile
    }
    if (!Report.Status) {
        Show(TPhase::phPaused, Report.Status.Fault().Text + "." + kContinue, true);
        return;
    }
    FConnected = true;
    FIdentity = Report.Connected->Identity;
    // The Begin hook may refuse the identity, which ends the run at once.
    if (FHooks.Begin && !FHooks.Begin(*FIdentity)) {
        Stop();
        return;
    }
    BeginPoint(false);
    // Checked after BeginPoint, so the standby note does not overwrite a pause that BeginPoint has
    // already shown.
    if (Report.Connected->WasOperating && FPhase != TPhase::phPaused) {
        Show(FPhase, "Калибратор был в режиме OPER: выход переведён в STBY.", false);
    }
}

void TAutoRun::BeginPoint(bool CheckWiring) {
    const std::optional<verify::Sequence>& sequence = FSession.sequence();
    // No running session or no sequence means every point is done: the output is stopped and the
    // line released.
    if (!FSession.running() || !sequence) {
        FWorker->Stop(TStopCause::scStop);
        FWorker->Disconnect();
        FConnected = false;
        Show(TPhase::phFinished, "Все точки плана пройдены. Выход калибратора в режиме STBY.", false);
        return;
    }
    const TWiring wiring = WiringOf(sequence->currentPoint());
    const bool rewire = CheckWiring && FWiring && *FWiring != wiring;
    // Stored before pausing, so the later Continue, which calls BeginPoint(false), goes straight
    // on to preparing.
    FWiring = wiring;
    if (rewire) {
        Show(TPhase::phPaused, WiringText(wiring) + ".", false);
        return;
    }
    FMismatches = 0;
    Show(TPhase::phPreparing, PointText() + ": подготовка прибора…", false);
    // Straight after the point before, its last reading still tells the instrument's state; after a pause
    // (the engineer may have switched it meanwhile) only a new reading does.
    if (const auto last = FLast.find(wiring.Channel); CheckWiring && last != FLast.end()) {
        CheckInstrument(last->second);
    }
}

void TAutoRun::CheckInstrument(const verify::Reading& Reading) {
    const verify::TestPoint& point = FSession.sequence()->currentPoint();
    // Readings of other channels neither match nor count as mismatches.
    if (Reading.channel != point.channel) {
        return;
    }
    if (verify::Matches(point, Reading)) {
        Apply();
        return;
    }
    const std::string need = verify::RangeKeyText(verify::KeyOf(point));
    if (!FSwitchAllowed) {
        Hold(TStopCause::scPause,
             "Прибор не в режиме или на диапазоне точки (нужно: " + need +
                 "). Переключите его кнопкой «Переключить» и нажмите «Продолжить».",
             false);
        return;
    }
    if (FMismatches >= kSwitchGiveUp) {
        Hold(TStopCause::scPause, "Прибор не переключился на " + need + "." + kContinue, true);
        return;
    }
    // With FMismatches starting at 0, the switch is requested on mismatches 1, 4, 7 and 10
    // (counter 0, 3, 6, 9). The eleventh mismatch finds 10 and holds.
    if (FMismatches++ % kSwitchEvery == 0 && FHooks.SwitchInstrument) {
        FHooks.SwitchInstrument();
    }
}

void TAutoRun::Apply() {
    const calibrator::TPointOutput output = OutputOf(FSession.sequence()->currentPoint());
    // The fresh generation tags this job; Applied ignores any report carrying an older tag.
    FWorker->Apply(output, ++FGeneration);
    Show(TPhase::phApplying,
         PointText() + ": калибратор устанавливает " + calibrator::QuantityText(output.Quantity, output.Nominal) + "…",
         false);
}

void TAutoRun::Applied(const calibrator::TReport& Report) {
    if (Report.Tag != FGeneration || FPhase != TPhase::phApplying) {
        return;  // an Apply from before a pause or a stop: the standby queued after it has the last word
    }
    if (!Report.Status) {
        const calibrator::TFault& fault = Report.Status.Fault();
        // These faults mean the link is gone, so Continue reconnects first; other faults keep the
        // connection.
        if (fault.Kind == TFaultKind::fkLine || fault.Kind == TFaultKind::fkTimeout ||
            fault.Kind == TFaultKind::fkNotConnected) {
            FConnected = false;
        }
        Show(TPhase::phPaused, PointText() + " не измерена: " + fault.Text + "." + kContinue, true);
        return;
    }
    const calibrator::TPointOutput output = OutputOf(FSession.sequence()->currentPoint());
    // The session starts measuring the current point, described by the text of the output the
    // calibrator set.
    FSession.Measure(calibrator::QuantityText(output.Quantity, output.Nominal));
    // Reset so that the first reading of this measurement schedules a watch.
    FWatching = false;
    Show(TPhase::phMeasuring, PointText() + ": выход установлен, ожидание устойчивых показаний…", false);
    if (FHooks.ReadNow) {
        FHooks.ReadNow();
    }
}

void TAutoRun::Watched(const calibrator::TReport& Report) {
    FWatching = false;
    // A successful watch only clears FWatching, so the next unaccepted reading schedules the next
    // one.
    if (Report.Tag != FGeneration || FPhase != TPhase::phMeasuring || Report.Status) {
        return;
    }
    // The output already went to standby (or could not: the text then says so); the readings stop counting.
    const calibrator::TFault& fault = Report.Status.Fault();
    // Line and timeout faults make Continue reconnect before going on.
    FConnected = fault.Kind != TFaultKind::fkLine && fault.Kind != TFaultKind::fkTimeout;
    ++FGeneration;
    FSession.StopMeasuring();
    Show(TPhase::phPaused, PointText() + " не измерена: " + fault.Text + "." + kContinue, true);
}

void TAutoRun::Reading(const verify::Reading& Reading,
                       const std::optional<verify::VerificationSession::FeedResult>& Fed) {
    // Kept per channel so BeginPoint can check the next point against the last known state without
    // waiting.
    FLast[Reading.channel] = Reading;
    if (FPhase == TPhase::phPreparing) {
        CheckInstrument(Reading);
    } else if (FPhase == TPhase::phMeasuring && Fed) {
        if (!FWatching && !Fed->accepted) {
            // The readings pace the look at the calibrator: one at a time, about once a second.
            FWatching = true;
            FWorker->Watch(FGeneration);
        }
        if (Fed->accepted) {
            PointDone(*Fed->accepted);
        } else if (Fed->fed == verify::PointMeasurer::Fed::Mismatch) {
            Hold(TStopCause::scPause,
                 PointText() + ": режим или диапазон прибора сменился во время измерения." + kContinue, true);
        }
    }
}

void TAutoRun::PointDone(std::size_t Index) {
    // Keeps the output programmed for this point's index before the worker is stopped and the next
    // point begins with a wiring check.
    FProgrammed[Index] = OutputOf(FSession.sequence()->plan().points.at(Index));
    FWorker->Stop(TStopCause::scPointDone);
    BeginPoint(true);
}

void TAutoRun::Failed(const calibrator::TFault& Fault) {
    // The limit not taken, or STBY not sent (the text then says what to do by hand). Nothing more is queued:
    // another STBY on a dead line would only fail again.
    FConnected = false;
    ++FGeneration;
    FSession.StopMeasuring();
    // Stays off when the run had already stopped; otherwise it pauses so that Continue can
    // reconnect.
    Show(FPhase == TPhase::phOff ? TPhase::phOff : TPhase::phPaused, Fault.Text + "." + kContinue, true);
}

void TAutoRun::Hold(TStopCause Cause, std::string Text, bool Error) {
    // The worker is stopped before the generation is bumped, so any Apply or Watch report already
    // queued is ignored.
    FWorker->Stop(Cause);
    ++FGeneration;
    FSession.StopMeasuring();
    Show(TPhase::phPaused, std::move(Text), Error);
}

void TAutoRun::Pause() {
    if (Active() && FPhase != TPhase::phPaused) {
        Hold(TStopCause::scPause, "Пауза: выход калибратора в режиме STBY. Нажмите «Продолжить».", false);
    }
}

// Only a paused run continues. A lost connection goes through Connected, which then calls
// BeginPoint itself.
void TAutoRun::Continue() {
    if (FPhase != TPhase::phPaused) {
        return;
    }
    if (!FConnected) {
        FWorker->Connect();
        Show(TPhase::phConnecting, "Подключение к калибратору…", false);
        return;
    }
    BeginPoint(false);
}

void TAutoRun::Stop() {
    if (FPhase == TPhase::phOff) {
        return;
    }
    FWorker->Stop(TStopCause::scStop);
    FWorker->Disconnect();
    FConnected = false;
    // Bumped so that reports still in flight cannot restart the measurement.
    ++FGeneration;
    FSession.StopMeasuring();
    Show(TPhase::phOff, "Автоматическая поверка остановлена: выход калибратора в режиме STBY.", false);
}

verify::Notice TAutoRun::Skip(const std::string& Reason) {
    // Read before Hold, which always leaves the phase paused.
    const bool paused = FPhase == TPhase::phPaused;
    // Outside an active run the session skips on its own.
    if (!Active() || !FSession.running()) {
        return FSession.Skip(Reason);
    }
    Hold(TStopCause::scSkip, "Точка пропущена.", false);
    const std::size_t before = FSession.sequence()->current();
    verify::Notice notice = FSession.Skip(Reason);
    // The next point starts only if the run was not paused and the skip moved the index; otherwise
    // the run waits for Continue.
    if (!paused && FSession.sequence()->current() != before) {
        BeginPoint(true);
    }
    return notice;
}

bool TAutoRun::Repeat() {
    // Read before Hold for the same reason as in Skip. A refused repeat leaves the run paused.
    const bool paused = FPhase == TPhase::phPaused;
    if (Active()) {
        Hold(TStopCause::scPause, "Точка будет измерена заново.", false);
    }
    if (!FSession.Repeat()) {
        return false;
    }
    if (Active() && !paused) {
        BeginPoint(true);
    }
    return true;
}

// Only an active run is held; the operator continues once the instrument is back.
void TAutoRun::InstrumentLost() {
    if (Active()) {
        Hold(TStopCause::scInstrumentLost,
             "Связь с прибором потеряна: выход калибратора переведён в STBY. Когда прибор снова будет на связи, "
             "нажмите «Продолжить».",
             true);
    }
}

// Single place where the phase and message change, so the Changed hook sees every transition.
void TAutoRun::Show(TPhase Phase, std::string Text, bool Error) {
    FPhase = Phase;
    FMessage = std::move(Text);
    FError = Error;
    if (FHooks.Changed) {
        FHooks.Changed();
    }
}

// One-based for the operator: index 0 reads "Точка 1". Without a sequence, or once it is finished,
// the number is left out.
std::string TAutoRun::PointText() const {
    const std::optional<verify::Sequence>& sequence = FSession.sequence();
    return sequence && !sequence->finished() ? "Точка " + std::to_string(sequence->current() + 1) : "Точка";
}

}  // namespace tavrel::automatic
