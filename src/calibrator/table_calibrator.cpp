/*
 * Implements the calibrator driver entirely from a command table: each operation fills a template
 * from the table, passes it through the command line object, and reads the answer with the small
 * parsers defined here. Command sends a command and, when the table has a completion query,
 * requires that query to answer "1". Ask drops stale input before every query, so a late answer to
 * an earlier query is never read as the current one. An empty table entry means either nothing to
 * do (reset, clear status, remote/local, limits) or an fkUnsupported fault (voltage, current,
 * status register, output query). Unparsable answers become fkBadAnswer faults that quote the
 * query, the answer and what was expected.
 */
#include "calibrator/table_calibrator.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <utility>

namespace tavrel::calibrator {
namespace {

std::string Upper(std::string Text) {
    for (char& c : Text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return Text;
}

// Strips spaces, tabs and double quotes from both ends, so `"NO ERROR"` becomes NO ERROR. Text
// made only of those characters gives an empty string.
std::string Trim(const std::string& Text) {
    const auto first = Text.find_first_not_of(" \t\"");
    if (first == std::string::npos) {
        return {};
    }
    return Text.substr(first, Text.find_last_not_of(" \t\"") - first + 1);
}

// Always returns at least one part. "a,,b" gives a, an empty part and b; "" gives one empty part.
// On the last part, comma is npos and substr takes the rest of the text.
std::vector<std::string> SplitCommas(const std::string& Text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = Text.find(',', start);
        parts.push_back(Trim(Text.substr(start, comma - start)));
        if (comma == std::string::npos) {
            return parts;
        }
        start = comma + 1;
    }
}

bool ParseNumber(const std::string& Text, double& Value) {
    const std::string text = Trim(Text);
    // from_chars does not accept a leading '+', so it is skipped: "+1.5E+00" reads as 1.5.
    const char* first = text.data() + (text.starts_with('+') ? 1 : 0);
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, Value);
    // Refuses empty text, trailing characters and non-finite values (from_chars reads "inf" and
    // "nan", and isfinite rejects them).
    return first != last && error == std::errc() && end == last && std::isfinite(Value);
}

// A status register as a decimal number.
bool ParseRegister(const std::string& Answer, unsigned long& Register) {
    double value = 0;
    // The register must be a whole non-negative number that fits in 32 bits. "12" and "12.0" give
    // 12, while "12.5" and "-1" are refused.
    if (!ParseNumber(Answer, value) || value < 0 || value != std::floor(value) || value > 4294967295.0) {
        return false;
    }
    Register = static_cast<unsigned long>(value);
    return true;
}

// A negative bit number means the table defines no such bit, and reads as clear.
bool HasBit(unsigned long Register, int Bit) {
    return Bit >= 0 && ((Register >> static_cast<unsigned>(Bit)) & 1UL) != 0;
}

// Unlike HasBit, this keeps "the table has no such bit" (nullopt) apart from "the bit is clear"
// (false).
std::optional<bool> BitIfAny(unsigned long Register, int Bit) {
    return Bit >= 0 ? std::optional<bool>(HasBit(Register, Bit)) : std::nullopt;
}

}  // namespace

std::string QuantityText(TQuantity Quantity, double Value) {
    return NumberText(Value) + (Quantity == TQuantity::qVoltage ? " В" : " А");
}

// to_chars gives the shortest text that reads back to the same double, with a '.' whatever the
// locale. For example, 0.1 becomes "0.1" rather than 0.10000000000000001.
std::string NumberText(double Value) {
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), Value);
    return error == std::errc() ? std::string(buffer.data(), end) : std::string("0");
}

std::string FillTemplate(std::string Template, const std::string& Name, double Value) {
    const std::string key = "{" + Name + "}";
    const std::string text = NumberText(Value);
    // The search resumes after the inserted number, so the replacement itself is never searched
    // again. Every occurrence is filled: "SRC {value};OUT {value}" with 2 gives "SRC 2;OUT 2".
    for (std::size_t at = Template.find(key); at != std::string::npos; at = Template.find(key, at + text.size())) {
        Template.replace(at, key.size(), text);
    }
    return Template;
}

bool ParseErrorAnswer(const std::string& Answer, TCalibratorError& Error) {
    const std::size_t comma = Answer.find(',');
    // With no comma, substr(0, npos) takes the whole answer as the code, so "0" alone parses as
    // code 0 with empty text.
    const std::string codeText = Trim(Answer.substr(0, comma));
    const char* first = codeText.data() + (codeText.starts_with('+') ? 1 : 0);
    const auto [end, error] = std::from_chars(first, codeText.data() + codeText.size(), Error.Code);
    if (codeText.empty() || error != std::errc() || end != codeText.data() + codeText.size()) {
        return false;
    }
    // The text is everything after the first comma, trimmed of quotes. `-302,"Bad unit"` gives
    // -302 and Bad unit.
    Error.Text = comma == std::string::npos ? std::string() : Trim(Answer.substr(comma + 1));
    return true;
}

bool ParseOutputAnswer(const std::string& Answer, TOutputReading& Reading) {
    const std::vector<std::string> parts = SplitCommas(Answer);
    if (parts.size() < 2 || !ParseNumber(parts[0], Reading.Value)) {
        return false;
    }
    // Every prefix is tried with both V and A after upper-casing the second field. For
    // "2.5E+01,mA", MA matches prefix M with A, giving 0.025 A. An unknown unit such as "KV" falls
    // through to false.
    static const std::array<std::pair<const char*, double>, 3> kScales = {
        {{"", 1.0}, {"M", 1e-3}, {"U", 1e-6}}};
    const std::string unit = Upper(parts[1]);
    for (const auto& [prefix, scale] : kScales) {
        for (const TQuantity quantity : {TQuantity::qVoltage, TQuantity::qCurrent}) {
            if (unit == std::string(prefix) + (quantity == TQuantity::qVoltage ? "V" : "A")) {
                Reading.Value *= scale;
                Reading.Quantity = quantity;
                return true;
            }
        }
    }
    return false;
}

// Relies on member declaration order: FIdentity is built from the already moved FTable, and FLine
// from the already moved FTransport. The regex is compiled once, case-insensitive, and a malformed
// pattern makes std::regex throw here.
TTableCalibrator::TTableCalibrator(TCommandTable Table, std::unique_ptr<ITransport> Transport, int AnswerTimeoutMs)
    : FTable(std::move(Table)),
      FIdentity(FTable.IdentityPattern, std::regex::ECMAScript | std::regex::icase),
      FTransport(std::move(Transport)),
      FLine(*FTransport, AnswerTimeoutMs) {}

TFault TTableCalibrator::BadAnswer(const std::string& Query, const std::string& Answer,
                                   const std::string& Expected) const {
    return {TFaultKind::fkBadAnswer, "Непонятный ответ калибратора на «" + Query + "»: «" + Answer + "» (ожидался " +
                                         Expected + ")"};
}

TFault TTableCalibrator::Unsupported(const std::string& What) const {
    return {TFaultKind::fkUnsupported, "У калибратора «" + FTable.Name + "» нет команды: " + What};
}

TStatus TTableCalibrator::Open() {
    if (TStatus opened = FTransport->Open(); !opened) {
        return opened;
    }
    // Drops anything the device sent before the driver took the line, so that the first answer
    // read is the reply to the first query.
    return FLine.Discard();
}

void TTableCalibrator::Close() {
    FTransport->Close();
}

TStatus TTableCalibrator::Command(const std::string& Text, int TimeoutMs) {
    // Without a completion query the command is only written; nothing confirms that the device
    // executed it.
    if (FTable.Complete.empty()) {
        return FLine.Send(Text);
    }
    if (TStatus discarded = FLine.Discard(); !discarded) {
        return discarded;
    }
    if (TStatus sent = FLine.Send(Text); !sent) {
        return sent;
    }
    // TimeoutMs bounds only this wait for completion. Reset passes the table's ResetTimeoutMs,
    // while the other commands pass the default 0.
    const TResult<std::string> done = FLine.Query(FTable.Complete, TimeoutMs);
    if (!done) {
        return done.Fault();
    }
    // Only the exact answer "1" counts as done; "0" or anything else is a bad answer.
    if (done.Value() != "1") {
        return BadAnswer(FTable.Complete, done.Value(), "«1»");
    }
    return {};
}

TResult<std::string> TTableCalibrator::Ask(const std::string& Query) {
    if (TStatus discarded = FLine.Discard(); !discarded) {
        return discarded.Fault();
    }
    return FLine.Query(Query);
}

template <class T>
TResult<T> TTableCalibrator::AskFor(const std::string& Query, bool (*Parse)(const std::string&, T&),
                                    const char* Expected) {
    const TResult<std::string> answer = Ask(Query);
    if (!answer) {
        return answer.Fault();
    }
    T value{};
    if (!Parse(answer.Value(), value)) {
        return BadAnswer(Query, answer.Value(), Expected);
    }
    return value;
}

TResult<TIdentity> TTableCalibrator::Identify() {
    const TResult<std::string> answer = Ask(FTable.Identify);
    if (!answer) {
        return answer.Fault();
    }
    const std::vector<std::string> parts = SplitCommas(answer.Value());
    TIdentity identity;
    identity.Raw = answer.Value();
    // Comma fields fill manufacturer, model, serial and firmware in that order. A shorter answer
    // leaves the remaining fields empty, and extra fields are ignored. Raw keeps the whole answer
    // for Expected.
    std::string* const fields[] = {&identity.Manufacturer, &identity.Model, &identity.Serial, &identity.Firmware};
    for (std::size_t i = 0; i < parts.size() && i < std::size(fields); ++i) {
        *fields[i] = parts[i];
    }
    return identity;
}

bool TTableCalibrator::Expected(const TIdentity& Identity) const {
    // regex_match requires the pattern to cover the whole identity string, not just a part of it.
    return std::regex_match(Identity.Raw, FIdentity);
}

TStatus TTableCalibrator::Reset() {
    return FTable.Reset.empty() ? TStatus() : Command(FTable.Reset, FTable.ResetTimeoutMs);
}

TStatus TTableCalibrator::ClearStatus() {
    return FTable.ClearStatus.empty() ? TStatus() : Command(FTable.ClearStatus);
}

TStatus TTableCalibrator::SetRemote(bool Remote) {
    const std::string& text = Remote ? FTable.Remote : FTable.Local;
    // Skipped when the table has no such command, or when the transport is not a serial line.
    return text.empty() || !FTransport->IsSerialLine() ? TStatus() : Command(text);
}

TStatus TTableCalibrator::SetDcVoltage(double Volts) {
    if (FTable.SetVoltage.empty()) {
        return Unsupported("установка постоянного напряжения");
    }
    return Command(FillTemplate(FTable.SetVoltage, "value", Volts));
}

TStatus TTableCalibrator::SetDcCurrent(double Amperes) {
    if (FTable.SetCurrent.empty()) {
        return Unsupported("установка постоянного тока");
    }
    return Command(FillTemplate(FTable.SetCurrent, "value", Amperes));
}

TStatus TTableCalibrator::Operate() {
    return Command(FTable.Operate);
}

TStatus TTableCalibrator::Standby() {
    return Command(FTable.Standby);
}

TResult<unsigned long> TTableCalibrator::StatusRegister() {
    if (FTable.Status.empty()) {
        return TResult<unsigned long>(Unsupported("чтение регистра состояния"));
    }
    return AskFor(FTable.Status, &ParseRegister, "целое число");
}

TResult<TOutputStatus> TTableCalibrator::ReadStatus() {
    const TResult<unsigned long> value = StatusRegister();
    if (!value) {
        return value.Fault();
    }
    // One register read gives both flags; a bit the table leaves negative comes back as unknown.
    return TOutputStatus{BitIfAny(value.Value(), FTable.OperateBit), BitIfAny(value.Value(), FTable.HighVoltageBit)};
}

TResult<bool> TTableCalibrator::IsSettled() {
    if (FTable.SettledQuery.empty()) {
        // Without a dedicated query, settling is a bit of the status register. A negative
        // SettledBit therefore always reads as not settled, and a table without Status gives the
        // Unsupported fault.
        const TResult<unsigned long> value = StatusRegister();
        return value ? TResult<bool>(HasBit(value.Value(), FTable.SettledBit)) : TResult<bool>(value.Fault());
    }
    const TResult<std::string> answer = Ask(FTable.SettledQuery);
    // The answer must equal SettledAnswer exactly: case and spacing count.
    return answer ? TResult<bool>(answer.Value() == FTable.SettledAnswer) : TResult<bool>(answer.Fault());
}

TResult<std::vector<TCalibratorError>> TTableCalibrator::ReadErrors() {
    std::vector<TCalibratorError> errors;
    if (FTable.ReadError.empty()) {
        return errors;
    }
    // The queue is short on every calibrator; the bound keeps a stuck answer from looping forever.
    for (int i = 0; i < 32; ++i) {
        // Any line fault or unparsable entry aborts and returns the fault, and entries already
        // read in this call are dropped with it.
        const TResult<TCalibratorError> error = AskFor(FTable.ReadError, &ParseErrorAnswer, "код ошибки и её текст");
        if (!error) {
            return error.Fault();
        }
        // Code 0 is the empty-queue answer that ends the loop.
        if (error.Value().Code == 0) {
            break;
        }
        errors.push_back(error.Value());
    }
    return errors;
}

TResult<TOutputReading> TTableCalibrator::QueryOutput() {
    if (FTable.OutputQuery.empty()) {
        return Unsupported("чтение установленного значения");
    }
    return AskFor(FTable.OutputQuery, &ParseOutputAnswer, "значение и единица");
}

TStatus TTableCalibrator::SetLimits(const TOutputLimits& Limits) {
    // {high} is filled before {low} in both templates. An empty template sends nothing.
    const auto apply = [this](const std::string& Template, double High, double Low) {
        return Template.empty() ? TStatus()
                                : Command(FillTemplate(FillTemplate(Template, "high", High), "low", Low));
    };
    // A failure on the voltage limit returns before the current limit is sent.
    if (TStatus voltage = apply(FTable.LimitVoltage, Limits.MaxVolts, Limits.MinVolts); !voltage) {
        return voltage;
    }
    return apply(FTable.LimitCurrent, Limits.MaxAmperes, Limits.MinAmperes);
}

}  // namespace tavrel::calibrator
