/*
 * Wraps a calibrator driver in a state machine that keeps the output in standby unless a point is
 * being applied, with states Disconnected, Standby, Operate, and Unknown when standby could not be
 * confirmed. Connect identifies the instrument and forces standby before anything else; Apply
 * checks a point, programs it in standby, turns the output on and waits until it is on and
 * settled; Watch polls during measurement. Every failure after OPER may have been sent ends in
 * LeaveOperate. Interrupt, callable from another thread, wakes the waits through a condition
 * variable.
 */
#include "calibrator/safe_output.h"

#include <chrono>
#include <cmath>
#include <utility>

#include "calibrator/table_calibrator.h"

namespace tavrel::calibrator {
namespace {

using Clock = std::chrono::steady_clock;

// The 5500A family flags its output above this many volts.
constexpr double kSafeVoltageFlag = 33;

TFault WithContext(TFault Fault, const std::string& Context) {
    Fault.Text = Context + ": " + Fault.Text;
    return Fault;
}

// Joins the entries as code and quoted text separated by "; "; an empty list gives an empty
// string.
std::string ErrorsText(const std::vector<TCalibratorError>& Errors) {
    std::string text;
    for (const TCalibratorError& error : Errors) {
        text += (text.empty() ? "" : "; ") + std::to_string(error.Code) + " «" + error.Text + "»";
    }
    return text;
}

}  // namespace

std::string ManualStandbyAdvice() {
    return "Выход калибратора может остаться включённым: нажмите STBY на калибраторе";
}

TSafeOutput::TSafeOutput(std::unique_ptr<ICalibrator> Driver, TSafetyOptions Options)
    : FDriver(std::move(Driver)), FOptions(Options) {}

TSafeOutput::~TSafeOutput() {
    if (State() != TOutputState::osDisconnected) {
        Disconnect();
    }
}

void TSafeOutput::Interrupt() {
    {
        // The flag is set under the mutex Sleep waits on, so a sleeper cannot test it and then
        // miss the notification.
        const std::lock_guard guard(FWaitLock);
        FInterrupted = true;
    }
    FWake.notify_all();
}

void TSafeOutput::ClearInterrupt() {
    const std::lock_guard guard(FWaitLock);
    FInterrupted = false;
}

// Returns true when the whole time passed, false as soon as the interrupt flag is set (at once if
// it already was); the flag stays set until ClearInterrupt.
bool TSafeOutput::Sleep(int Ms) {
    std::unique_lock guard(FWaitLock);
    return !FWake.wait_for(guard, std::chrono::milliseconds(Ms), [this] { return FInterrupted.load(); });
}

// Sends standby and, where the driver reads status, checks that Operate is off; an unknown operate
// flag counts as off. On success the state becomes Standby and Because, if given, is still
// returned as the fault, so callers pass their own error through here. On failure the state
// becomes Unknown and the fault (Because, or else the standby fault) gets the standby error and
// the manual advice appended.
TStatus TSafeOutput::LeaveOperate(std::optional<TFault> Because) {
    TStatus sent = FDriver->Standby();
    if (sent && FDriver->HasStatus()) {
        const TResult<TOutputStatus> status = FDriver->ReadStatus();
        if (!status) {
            sent = status.Status();
        } else if (status.Value().Operate.value_or(false)) {
            sent = TFault{TFaultKind::fkOperateRefused, "после STBY калибратор остался в режиме OPER"};
        }
    }
    if (!sent) {
        FState = TOutputState::osUnknown;
        TFault fault = Because.value_or(sent.Fault());
        fault.Text += ". Не удалось перевести калибратор в режим STBY (" + sent.Fault().Text + "). " +
                      ManualStandbyAdvice();
        return fault;
    }
    FState = TOutputState::osStandby;
    return Because ? TStatus(*Because) : TStatus();
}

TResult<TConnectInfo> TSafeOutput::Connect() {
    if (State() != TOutputState::osDisconnected) {
        Disconnect();
    }
    if (TStatus opened = FDriver->Open(); !opened) {
        return opened.Fault();
    }
    // Each failure below closes the line and returns to Disconnected, whatever state LeaveOperate
    // left.
    const auto fail = [this](TFault Fault) {
        FDriver->Close();
        FState = TOutputState::osDisconnected;
        return Fault;
    };
    const TResult<TIdentity> identity = FDriver->Identify();
    if (!identity) {
        return fail(WithContext(identity.Fault(), "Калибратор не назвал себя"));
    }
    // The wrong instrument is still sent standby before the line is closed, as its output may be
    // on.
    if (!FDriver->Expected(identity.Value())) {
        const TStatus standby = FDriver->Standby();
        return fail({TFaultKind::fkUnexpectedIdentity,
                     "Калибратор назвал себя «" + identity.Value().Raw + "», а ожидался " + FDriver->Name() +
                         (standby ? ": выход переведён в STBY, работа с ним остановлена"
                                  : ". " + ManualStandbyAdvice())});
    }
    TConnectInfo info{identity.Value(), false};
    // Read before LeaveOperate so the caller learns the output was on at connect; a failed read
    // counts as not operating.
    if (FDriver->HasStatus()) {
        const TResult<TOutputStatus> status = FDriver->ReadStatus();
        info.WasOperating = status && status.Value().Operate.value_or(false);
    }
    if (TStatus left = LeaveOperate(std::nullopt); !left) {
        return fail(left.Fault());
    }
    // The unary plus turns each lambda into a plain function pointer, so both share one type in
    // the initializer list.
    for (const auto step : {+[](ICalibrator& d) { return d.SetRemote(true); },
                            +[](ICalibrator& d) { return d.ClearStatus(); }}) {
        if (TStatus done = step(*FDriver); !done) {
            return fail(WithContext(done.Fault(), "Не удалось подготовить калибратор"));
        }
    }
    if (FOptions.ResetOnConnect) {
        if (TStatus reset = FDriver->Reset(); !reset) {
            return fail(WithContext(reset.Fault(), "Калибратор не выполнил сброс"));
        }
    }
    if (TStatus clean = CheckErrors("при подключении"); !clean) {
        return fail(clean.Fault());
    }
    // Limits stored by an earlier SetPlanLimits are applied again on each connection; the state
    // here is Standby after LeaveOperate succeeded.
    if (FLimits && FDriver->HasLimit()) {
        if (TStatus limited = SetPlanLimits(*FLimits); !limited) {
            return fail(limited.Fault());
        }
    }
    return info;
}

TStatus TSafeOutput::Disconnect() {
    if (State() == TOutputState::osDisconnected) {
        return {};
    }
    TStatus result = LeaveOperate(std::nullopt);
    // Local mode is requested only after standby was confirmed; its result is ignored, and the
    // line is closed either way.
    if (result) {
        FDriver->SetRemote(false);
    }
    FDriver->Close();
    FState = TOutputState::osDisconnected;
    return result;
}

TStatus TSafeOutput::SetPlanLimits(const TOutputLimits& Limits) {
    // The calibrator's limit pair must hold zero: standby and the path between points pass through it.
    TOutputLimits limits{std::min(Limits.MinVolts, 0.0), std::max(Limits.MaxVolts, 0.0),
                         std::min(Limits.MinAmperes, 0.0), std::max(Limits.MaxAmperes, 0.0)};
    FLimits = limits;
    // Outside Standby, or without a limit command, the limits are only stored: Refuse still checks
    // points against them, and Connect applies them later.
    if (State() != TOutputState::osStandby || !FDriver->HasLimit()) {
        return {};
    }
    if (TStatus set = FDriver->SetLimits(limits); !set) {
        return LeaveOperate(WithContext(set.Fault(), "Не удалось установить предел выхода калибратора"));
    }
    return CheckErrors("при установке предела выхода");
}

void TSafeOutput::ConfirmHighVoltage(double UpToVolts) {
    // Stores a magnitude, so confirming 100 V also allows -100 V; each call replaces the previous
    // confirmation.
    FConfirmedVolts = std::fabs(UpToVolts);
}

TStatus TSafeOutput::Refuse(const TPointOutput& Point) {
    const double magnitude = std::fabs(Point.Nominal);
    const std::string value = QuantityText(Point.Quantity, Point.Nominal);
    if (!std::isfinite(Point.Nominal)) {
        return TFault{TFaultKind::fkOutOfPlan, "Значение точки не является числом"};
    }
    // Only voltages need confirmation, and only above both the configured threshold and the
    // confirmed level: with a 30 V threshold and 50 V confirmed, -40 V passes and 60 V is refused.
    if (Point.Quantity == TQuantity::qVoltage && magnitude > FOptions.ConfirmAboveVolts &&
        magnitude > FConfirmedVolts) {
        return TFault{TFaultKind::fkUnconfirmed, "Напряжение " + value + " выше " +
                                                     NumberText(FOptions.ConfirmAboveVolts) +
                                                     " В: нужно подтверждение инженера на этот сеанс"};
    }
    if (FLimits) {
        const bool volts = Point.Quantity == TQuantity::qVoltage;
        const double low = volts ? FLimits->MinVolts : FLimits->MinAmperes;
        const double high = volts ? FLimits->MaxVolts : FLimits->MaxAmperes;
        // The stored limits are the widened ones, so a point of 0 never fails this test.
        if (Point.Nominal < low || Point.Nominal > high) {
            return TFault{TFaultKind::fkOutOfPlan, "Значение " + value + " вне пределов плана"};
        }
    }
    return {};
}

TStatus TSafeOutput::CheckErrors(const std::string& Context) {
    const TResult<std::vector<TCalibratorError>> errors = FDriver->ReadErrors();
    if (!errors) {
        return errors.Status();
    }
    if (!errors.Value().empty()) {
        return TFault{TFaultKind::fkCalibratorError,
                      "Калибратор сообщил об ошибке " + Context + ": " + ErrorsText(errors.Value())};
    }
    return {};
}

TStatus TSafeOutput::CheckReadback(const TPointOutput& Point) {
    if (!FDriver->HasOutputQuery()) {
        return {};
    }
    const TResult<TOutputReading> reading = FDriver->QueryOutput();
    if (!reading) {
        return reading.Status();
    }
    // 1 ppm of the nominal plus 1e-12 for a zero point: for 10 V the tolerance is about 1e-5 V, so
    // a readback of 10.00002 V is refused.
    const double tolerance = 1e-6 * std::fabs(Point.Nominal) + 1e-12;
    if (reading.Value().Quantity != Point.Quantity || std::fabs(reading.Value().Value - Point.Nominal) > tolerance) {
        return TFault{TFaultKind::fkOutOfPlan, "Калибратор установил " +
                                                   QuantityText(reading.Value().Quantity, reading.Value().Value) +
                                                   " вместо " + QuantityText(Point.Quantity, Point.Nominal)};
    }
    return {};
}

// Programs the value while the output is off, then checks the error queue and the readback, so a
// rejected or altered value is caught before OPER.
TStatus TSafeOutput::Program(const TPointOutput& Point) {
    const std::string context = "при установке " + QuantityText(Point.Quantity, Point.Nominal);
    const TStatus set = Point.Quantity == TQuantity::qVoltage ? FDriver->SetDcVoltage(Point.Nominal)
                                                              : FDriver->SetDcCurrent(Point.Nominal);
    if (!set) {
        return WithContext(set.Fault(), "Ошибка " + context);
    }
    if (TStatus clean = CheckErrors(context); !clean) {
        return clean;
    }
    return CheckReadback(Point);
}

TStatus TSafeOutput::WaitOperate(const TPointOutput& Point) {
    if (!FDriver->HasStatus()) {
        return {};
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(FOptions.OperateTimeoutMs);
    for (;;) {
        const TResult<TOutputStatus> status = FDriver->ReadStatus();
        if (!status) {
            return status.Status();
        }
        // The high-voltage flag is an error only when the point is a current or at most 33 V; a 10
        // V point with the flag set is refused at once.
        const bool lowVoltage = Point.Quantity == TQuantity::qCurrent || std::fabs(Point.Nominal) <= kSafeVoltageFlag;
        if (lowVoltage && status.Value().AboveSafeVoltage.value_or(false)) {
            return TFault{TFaultKind::fkOutOfPlan, "Калибратор сообщает о напряжении выше 33 В на выходе, а точка " +
                                                       QuantityText(Point.Quantity, Point.Nominal)};
        }
        // An operate flag that cannot be read counts as on, so the wait ends on the first poll.
        if (status.Value().Operate.value_or(true)) {
            return {};
        }
        if (Clock::now() >= deadline) {
            // The error queue only explains the refusal: its text is appended when it holds errors
            // or could not be read.
            TStatus errors = CheckErrors("при включении выхода");
            return TFault{TFaultKind::fkOperateRefused,
                          "Калибратор не включил выход (OPER) за " + std::to_string(FOptions.OperateTimeoutMs) +
                              " мс" + (errors ? std::string() : ": " + errors.Fault().Text)};
        }
        if (!Sleep(FOptions.PollMs)) {
            return TFault{TFaultKind::fkStopped, "Точка остановлена"};
        }
    }
}

// Settling is polled even without a status register; IsSettled decides how it is detected.
TStatus TSafeOutput::WaitSettled(const TPointOutput& Point) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(FOptions.SettleTimeoutMs);
    for (;;) {
        const TResult<bool> settled = FDriver->IsSettled();
        if (!settled) {
            return settled.Status();
        }
        if (settled.Value()) {
            return {};
        }
        if (Clock::now() >= deadline) {
            return TFault{TFaultKind::fkNotSettled, "Выход калибратора не установился за " +
                                                        NumberText(FOptions.SettleTimeoutMs / 1000.0) +
                                                        " с (" + QuantityText(Point.Quantity, Point.Nominal) + ")"};
        }
        if (!Sleep(FOptions.PollMs)) {
            return TFault{TFaultKind::fkStopped, "Точка остановлена"};
        }
    }
}

TStatus TSafeOutput::Apply(const TPointOutput& Point) {
    const TOutputState state = State();
    // Unknown refuses every point until a fresh Connect, since the output may still be on.
    if (state == TOutputState::osDisconnected || state == TOutputState::osUnknown) {
        return TFault{TFaultKind::fkNotConnected, state == TOutputState::osDisconnected
                                                      ? "Калибратор не подключён"
                                                      : "Состояние выхода калибратора неизвестно: подключите его заново. " +
                                                            ManualStandbyAdvice()};
    }
    // A point already on is switched to standby first, so the next value is programmed with the
    // output off.
    if (state == TOutputState::osOperate) {
        if (TStatus left = LeaveOperate(std::nullopt); !left) {
            return left;
        }
    }
    if (Interrupted()) {
        return TFault{TFaultKind::fkStopped, "Точка остановлена"};
    }
    if (TStatus refused = Refuse(Point); !refused) {
        return refused;
    }
    if (TStatus programmed = Program(Point); !programmed) {
        return LeaveOperate(programmed.Fault());
    }
    FState = TOutputState::osOperate;  // from the moment OPER may have been sent, every exit is LeaveOperate
    if (TStatus operate = FDriver->Operate(); !operate) {
        return LeaveOperate(WithContext(operate.Fault(), "Не удалось включить выход калибратора"));
    }
    // First waits for OPER to take, then for the output to settle; any failure or stop goes to
    // standby.
    for (const auto step : {&TSafeOutput::WaitOperate, &TSafeOutput::WaitSettled}) {
        if (TStatus done = (this->*step)(Point); !done) {
            return LeaveOperate(done.Fault());
        }
    }
    if (TStatus clean = CheckErrors("при включении выхода"); !clean) {
        return LeaveOperate(clean.Fault());
    }
    return {};
}

// Does nothing unless the output is on. A failed status read, a dropped operate flag or any queued
// error sends the output to standby and returns the fault.
TStatus TSafeOutput::Watch() {
    if (State() != TOutputState::osOperate) {
        return {};
    }
    if (FDriver->HasStatus()) {
        const TResult<TOutputStatus> status = FDriver->ReadStatus();
        if (!status) {
            return LeaveOperate(WithContext(status.Fault(), "Калибратор не ответил во время измерения"));
        }
        if (!status.Value().Operate.value_or(true)) {
            return LeaveOperate(TFault{TFaultKind::fkOperateRefused, "Калибратор вышел из режима OPER во время измерения"});
        }
    }
    if (TStatus clean = CheckErrors("во время измерения"); !clean) {
        return LeaveOperate(clean.Fault());
    }
    return {};
}

// Otherwise goes to standby even from Standby or Unknown; a confirmed standby turns Unknown back
// into Standby.
TStatus TSafeOutput::Standby() {
    return State() == TOutputState::osDisconnected ? TStatus() : LeaveOperate(std::nullopt);
}

}  // namespace tavrel::calibrator
