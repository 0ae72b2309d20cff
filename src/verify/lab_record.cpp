/*
 * Keeps the lab's settings and a session's record. It checks them field by field into Russian
 * problem sentences, converts them to and from JSON, and turns a record's stage marks into stages,
 * a conclusion and protocol texts. Reading goes through Reader, which walks one JSON object, keeps
 * defaults for absent or null members and remembers the first member of a wrong type; FromObject
 * wraps it for whole texts. Kinds and stage results are stored as names whose position in
 * kKindNames and kStageNames is the enum's value, so those arrays must stay in enum order.
 */
#include "verify/lab_record.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "verify/json_fields.h"
#include "verify/text_rules.h"

namespace tavrel::verify {

namespace {

using nlohmann::json;

// Each index equals the enum value: NotDone 0, Passed 1, Failed 2; Primary 1, Periodic 2. The
// empty name at 0 stands for "none" or "not done".
constexpr const char* kStageNames[] = {"", "passed", "failed"};
constexpr const char* kKindNames[] = {"", "primary", "periodic"};

// Reads members of one JSON object; the first member of a wrong type is remembered as the error.
class Reader {
  public:
    // Holds references to the object and the error string, so both must outlive the reader. When
    // error is null, faults only clear ok.
    Reader(const json& object, std::string* error) : j_(object), error_(error) {}

    void Text(const char* name, std::string& out) {
        if (Has(name, j_.contains(name) && j_[name].is_string())) {
            out = j_[name].get<std::string>();
        }
    }
    void Number(const char* name, std::optional<double>& out) {
        if (Has(name, j_.contains(name) && j_[name].is_number())) {
            out = j_[name].get<double>();
        }
    }
    void Integer(const char* name, std::optional<int>& out) {
        if (Has(name, j_.contains(name) && j_[name].is_number_integer())) {
            out = j_[name].get<int>();
        }
    }
    void Flag(const char* name, bool& out) {
        if (Has(name, j_.contains(name) && j_[name].is_boolean())) {
            out = j_[name].get<bool>();
        }
    }
    // One of `names` (by position); the empty first name is the default.
    template <class E, std::size_t N>
    void Choice(const char* name, const char* const (&names)[N], E& out) {
        // An absent or null member leaves text empty, which matches the empty first name, so a
        // missing choice yields index 0 rather than a fault. An unknown string such as "passes"
        // fails. A member of the wrong type has already failed in Text and then also sets index 0.
        std::string text;
        Text(name, text);
        for (std::size_t i = 0; i < N; ++i) {
            if (text == names[i]) {
                out = static_cast<E>(i);
                return;
            }
        }
        Fail(name);
    }
    // A nested object read by `read(Reader&)`; its faults are this reader's.
    template <class F>
    void Object(const char* name, F read) {
        if (Has(name, j_.contains(name) && j_[name].is_object())) {
            Reader inner(j_[name], error_);
            read(inner);
            // The nested reader writes into the same error string. Afterwards this reader's ok
            // becomes false if anything inside the object failed.
            ok_ = ok_ && inner.ok();
        }
    }
    bool ok() const { return ok_; }

  private:
    // Absent or null: keep the default. Present with another type: an error.
    bool Has(const char* name, bool typed) {
        // Null counts as absent, so the nulls that SessionRecordToJson writes for missing
        // measurements read back as defaults.
        if (!j_.contains(name) || j_[name].is_null()) {
            return false;
        }
        if (!typed) {
            Fail(name);
        }
        return typed;
    }
    void Fail(const char* name) {
        // Only the first fault's message is kept: once ok_ is false, later fails leave the error
        // text alone.
        if (ok_ && error_ != nullptr) {
            *error_ = detail::FieldError(name, "неверное значение");
        }
        ok_ = false;
    }

    const json& j_;
    std::string* error_;
    bool ok_ = true;
};

json Optional(const std::optional<double>& v) {
    // A missing measurement is written as null, which Has treats as absent on reading.
    return v ? json(*v) : json(nullptr);
}

json SettingsObject(const LabSettings& s) {
    // An unset interval becomes null, matching how Integer reads null as absent.
    return {{"signCipher", s.signCipher}, {"owner", s.owner},
            {"typeNumber", s.typeNumber}, {"modification", s.modification},
            {"procedure", s.procedure},   {"intervalMonths", s.intervalMonths ? json(*s.intervalMonths) : json()}};
}

void ReadSettings(Reader& r, LabSettings& s) {
    r.Text("signCipher", s.signCipher);
    r.Text("owner", s.owner);
    r.Text("typeNumber", s.typeNumber);
    r.Text("modification", s.modification);
    r.Text("procedure", s.procedure);
    // Integer accepts only JSON integers, so 12.0 or "12" in the text is a fault.
    r.Integer("intervalMonths", s.intervalMonths);
}

// A value read from a JSON object by `read(Reader&, T&)`; empty, with the message in `error`, on a fault.
template <class T, class F>
std::optional<T> FromObject(std::string_view text, std::string* error, const char* what, F read) {
    // Parsing with exceptions off yields a discarded value on malformed text instead of throwing.
    // That case and a non-object top level share one message.
    const json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        if (error != nullptr) {
            *error = std::string(what) + ": текст не является объектом JSON.";
        }
        return std::nullopt;
    }
    T value;
    Reader r(j, error);
    read(r, value);
    // The value is returned only when no member failed. Members read before the fault are dropped
    // with it.
    return r.ok() ? std::optional<T>(std::move(value)) : std::nullopt;
}

// Only Pass and Fail decide the metrology stage; a verdict of None leaves it NotDone.
StageResult FromVerdict(Verdict v) {
    switch (v) {
        case Verdict::Pass:
            return StageResult::Passed;
        case Verdict::Fail:
            return StageResult::Failed;
        case Verdict::None:
            break;
    }
    return StageResult::NotDone;
}

std::string ResultText(StageResult r) {
    switch (r) {
        case StageResult::Passed:
            return "соответствует";
        case StageResult::Failed:
            return "не соответствует";
        case StageResult::NotDone:
            break;
    }
    return "не выполнено";
}

// An absent value yields an empty text, which the protocol shows as «не указано».
std::string Measured(const std::optional<double>& value, const char* unit) {
    return value ? detail::NumberText(*value) + " " + unit : std::string();
}

// Empty, "не заполнено", or the bounds a measured condition is out of.
std::string CheckCondition(const char* label, const std::optional<double>& value, double low, double high) {
    if (!value) {
        return detail::FieldError(label, "не заполнено");
    }
    // The range test is negated so that NaN, which fails every comparison, is also reported. For
    // example, a pressure of 750 gives «от 50 до 150, а не 750».
    if (!(*value >= low && *value <= high)) {
        return detail::FieldError(label, "от " + detail::NumberText(low) + " до " + detail::NumberText(high) +
                                             ", а не " + detail::NumberText(*value));
    }
    return {};
}

// This order must match InOrder, because StageRows treats index 2 as the software row.
constexpr const char* kStageTitles[] = {"Внешний осмотр", "Опробование", "Подтверждение соответствия ПО",
                                        "Метрологические характеристики"};

std::vector<StageResult> InOrder(const Stages& s) {
    return {s.inspection, s.testing, s.software, s.metrology};
}

}  // namespace

std::string TemperatureText(const Conditions& c) {
    return Measured(c.temperature, "°C");
}

std::string PressureText(const Conditions& c) {
    return Measured(c.pressure, "кПа");
}

std::string HumidityText(const Conditions& c) {
    return Measured(c.humidity, "%");
}

std::string YearOfProduction(const std::string& production) {
    // The year is the last four characters, so "07.2021" gives "2021" when IsYear accepts it. Text
    // shorter than four characters gives empty.
    const std::string year = production.size() >= 4 ? production.substr(production.size() - 4) : std::string();
    return IsYear(year) ? year : std::string();
}

std::vector<std::string> LabSettingsProblems(const LabSettings& s) {
    std::vector<std::string> problems;
    auto add = [&problems](std::string message) { Collect(problems, std::move(message)); };
    add(CheckSignCipher(s.signCipher));
    // The lab's owner is only the starting value for new sessions, so it may be empty. The
    // session's own owner is checked unconditionally in SessionRecordProblems.
    if (!s.owner.empty()) {
        add(CheckText("Владелец", s.owner, 512));
    }
    add(CheckText("Номер типа в Госреестре", s.typeNumber, 32));
    add(CheckText("Модификация", s.modification, 128));
    add(CheckText("Методика поверки", s.procedure, 128));
    // Missing and out-of-range values get separate messages. For example, 300 gives «от 1 до 240
    // месяцев, а не 300».
    if (!s.intervalMonths) {
        add(detail::FieldError("Межповерочный интервал", "не заполнено"));
    } else if (*s.intervalMonths < 1 || *s.intervalMonths > kMaxIntervalMonths) {
        add(detail::FieldError("Межповерочный интервал", "от 1 до " + std::to_string(kMaxIntervalMonths) +
                                                             " месяцев, а не " + std::to_string(*s.intervalMonths)));
    }
    return problems;
}

std::vector<std::string> SessionRecordProblems(const SessionRecord& r) {
    std::vector<std::string> problems;
    auto add = [&problems](std::string message) { Collect(problems, std::move(message)); };
    auto optional = [&add](const char* label, const std::string& value, std::size_t max) {
        if (!value.empty()) {
            add(CheckText(label, value, max));
        }
    };
    if (!r.kind) {
        add(detail::FieldError("Вид поверки", "не заполнено"));
    }
    add(CheckText("Владелец", r.owner, 512));
    // ParseIsoDate accepts a trailing time after a space, so the length test is needed to reject
    // "2026-12-10 10:00" for the record.
    if (!ParseIsoDate(r.date) || r.date.size() != 10) {
        add(detail::FieldError("Дата поверки",
                               r.date.empty() ? "не заполнено" : "дата ГГГГ-ММ-ДД, а не «" + r.date + "»"));
    }
    // Bounds a lab's room lies well within; they catch a value typed in another unit (750 mm Hg for kPa).
    add(CheckCondition("Температура", r.conditions.temperature, -50, 60));
    add(CheckCondition("Давление", r.conditions.pressure, 50, 150));
    add(CheckCondition("Влажность", r.conditions.humidity, 0, 100));
    optional("Прочие условия", r.otherConditions, 1024);
    // An empty sticker number is allowed; a non-empty one must pass IsStickerNumber.
    if (!r.stickerNumber.empty() && !IsStickerNumber(r.stickerNumber)) {
        add(detail::FieldError("Номер наклейки", "ровно 11 цифр, а не «" + r.stickerNumber + "»"));
    }
    optional("Причины непригодности", r.reasons, 1024);
    optional("Дополнительные сведения", r.additionalInfo, 1024);
    return problems;
}

std::string LabSettingsToJson(const LabSettings& s) {
    return SettingsObject(s).dump(2);
}

std::optional<LabSettings> LabSettingsFromJson(std::string_view text, std::string* error) {
    return FromObject<LabSettings>(text, error, "Настройки лаборатории", ReadSettings);
}

std::string SessionRecordToJson(const SessionRecord& r) {
    // A missing kind is written as the empty name at index 0, which Choice reads back as no kind.
    // The stage results are written by casting them to their index.
    const json j = {
        {"lab", SettingsObject(r.lab)},
        {"kind", kKindNames[r.kind ? static_cast<int>(*r.kind) : 0]},
        {"owner", r.owner},
        {"date", r.date},
        {"temperature", Optional(r.conditions.temperature)},
        {"pressure", Optional(r.conditions.pressure)},
        {"humidity", Optional(r.conditions.humidity)},
        {"otherConditions", r.otherConditions},
        {"inspection", kStageNames[static_cast<int>(r.inspection)]},
        {"testing", kStageNames[static_cast<int>(r.testing)]},
        {"software", kStageNames[static_cast<int>(r.software)]},
        {"firmwareExpected", r.firmwareExpected},
        {"stickerNumber", r.stickerNumber},
        {"signPass", r.signPass},
        {"signMi", r.signMi},
        {"reasons", r.reasons},
        {"additionalInfo", r.additionalInfo},
    };
    return j.dump();
}

std::optional<SessionRecord> SessionRecordFromJson(std::string_view text, std::string* error) {
    return FromObject<SessionRecord>(text, error, "Запись сессии", [](Reader& r, SessionRecord& rec) {
        // A missing or null lab object keeps the default settings. A fault inside it fails the
        // whole record.
        r.Object("lab", [&rec](Reader& lab) { ReadSettings(lab, rec.lab); });
        // Choice writes into a plain int so that 0, the empty name, can leave kind unset instead
        // of casting 0 to a VerificationKind with no such value.
        int kind = 0;
        r.Choice("kind", kKindNames, kind);
        if (kind != 0) {
            rec.kind = static_cast<VerificationKind>(kind);
        }
        r.Text("owner", rec.owner);
        r.Text("date", rec.date);
        r.Number("temperature", rec.conditions.temperature);
        r.Number("pressure", rec.conditions.pressure);
        r.Number("humidity", rec.conditions.humidity);
        r.Text("otherConditions", rec.otherConditions);
        r.Choice("inspection", kStageNames, rec.inspection);
        r.Choice("testing", kStageNames, rec.testing);
        r.Choice("software", kStageNames, rec.software);
        r.Text("firmwareExpected", rec.firmwareExpected);
        r.Text("stickerNumber", rec.stickerNumber);
        r.Flag("signPass", rec.signPass);
        r.Flag("signMi", rec.signMi);
        r.Text("reasons", rec.reasons);
        r.Text("additionalInfo", rec.additionalInfo);
    });
}

Stages EvaluateStages(const SessionRecord& record, std::string_view firmwareRead, Verdict points) {
    Stages s{record.inspection, record.testing, record.software, FromVerdict(points)};
    // When the plan names a version, comparing the trimmed versions replaces the engineer's own
    // mark. Without a planned version, the mark stands as entered.
    if (!record.firmwareExpected.empty()) {
        s.software =
            Trimmed(firmwareRead) == Trimmed(record.firmwareExpected) ? StageResult::Passed : StageResult::Failed;
    }
    return s;
}

Conclusion Conclude(const Stages& stages) {
    const auto all = InOrder(stages);
    // A failure outweighs stages not done, so one failed stage plus stages not done gives Unfit,
    // not Undecided.
    if (std::find(all.begin(), all.end(), StageResult::Failed) != all.end()) {
        return Conclusion::Unfit;
    }
    if (std::find(all.begin(), all.end(), StageResult::NotDone) != all.end()) {
        return Conclusion::Undecided;
    }
    return Conclusion::Fit;
}

std::vector<std::pair<std::string, std::string>> StageRows(const Stages& stages, std::string_view firmwareRead,
                                                           std::string_view firmwareExpected) {
    std::vector<std::pair<std::string, std::string>> rows;
    const auto all = InOrder(stages);
    for (std::size_t i = 0; i < all.size(); ++i) {
        rows.emplace_back(kStageTitles[i], ResultText(all[i]));
    }
    // Index 2 is the software stage in InOrder and kStageTitles. Its text gains the version read
    // and, when planned, the expected one, e.g. «соответствует; версия ПО 1.4, по плану 1.4».
    std::string& software = rows[2].second;
    software += "; версия ПО " + (firmwareRead.empty() ? std::string("не считана") : std::string(firmwareRead));
    if (!firmwareExpected.empty()) {
        software += ", по плану " + std::string(firmwareExpected);
    }
    return rows;
}

std::vector<std::string> StagesWith(const Stages& stages, StageResult result) {
    std::vector<std::string> names;
    const auto all = InOrder(stages);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] == result) {
            names.emplace_back(kStageTitles[i]);
        }
    }
    return names;
}

std::string UndecidedText(const Stages& stages) {
    std::string names;
    for (const auto& name : StagesWith(stages, StageResult::NotDone)) {
        // Names are quoted and separated by commas: «Внешний осмотр», «Опробование». If no stage
        // is NotDone, the sentence ends right after «этапы».
        names += (names.empty() ? "«" : ", «") + name + "»";
    }
    return "Заключение не вынесено: не выполнены этапы " + names + ".";
}

std::string DefaultReasons(const Stages& stages) {
    std::string failed;
    for (const auto& name : StagesWith(stages, StageResult::Failed)) {
        // Names are separated by semicolons. With nothing failed the result is empty, rather than
        // a sentence naming no stages.
        failed += (failed.empty() ? "" : "; ") + name;
    }
    return failed.empty() ? failed : "Не соответствует по этапам: " + failed + ".";
}

std::optional<CivilDate> ValidUntil(const SessionRecord& record, Conclusion conclusion) {
    const auto day = ParseIsoDate(record.date);
    const auto months = record.lab.intervalMonths;
    // The interval's range is checked again here, so an out-of-range value stored in a record
    // gives no date at all rather than a far one.
    if (conclusion != Conclusion::Fit || !day || !months || *months < 1 || *months > kMaxIntervalMonths) {
        return std::nullopt;
    }
    return ValidityEnd(*day, *months);
}

std::string KindText(VerificationKind kind) {
    // Any value other than Primary reads as periodic.
    return kind == VerificationKind::Primary ? "первичная" : "периодическая";
}

}  // namespace tavrel::verify
