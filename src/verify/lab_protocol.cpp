/*
 * Builds the texts of a verification protocol from an ExportSource. BuildLabProtocol fills the
 * instrument and session fields, putting «не указано» where a value is empty. It adds one row per
 * reference standard and one for the conditions. It then evaluates the stages once and derives
 * both the stage rows and the conclusion from that single result, so the two cannot disagree.
 */
#include "verify/lab_protocol.h"

namespace tavrel::verify {

namespace {

std::string OrMissing(const std::string& text) {
    return text.empty() ? std::string("не указано") : text;
}

std::string ConditionsLine(const SessionRecord& r) {
    std::string line = "температура " + OrMissing(TemperatureText(r.conditions)) + ", давление " +
                       OrMissing(PressureText(r.conditions)) + ", влажность " + OrMissing(HumidityText(r.conditions));
    // The free-text other conditions follow the three measured ones after a semicolon, only when
    // they were entered.
    return r.otherConditions.empty() ? line : line + "; " + r.otherConditions;
}

std::string ConclusionText(const SessionRecord& r, const Stages& stages) {
    const Conclusion conclusion = Conclude(stages);
    switch (conclusion) {
        case Conclusion::Fit: {
            // A fit conclusion names a validity date only when ValidUntil finds a parsable date
            // and an interval within 1..240. Otherwise the sentence ends after «пригодно к
            // применению».
            const auto until = ValidUntil(r, conclusion);
            return "Средство измерений пригодно к применению." +
                   (until ? " Результаты поверки действительны до " + RussianText(*until) + " включительно." : "");
        }
        case Conclusion::Unfit:
            return "Средство измерений непригодно к применению. Причины: " +
                   (r.reasons.empty() ? DefaultReasons(stages) : r.reasons);
        case Conclusion::Undecided:
            break;
    }
    // Undecided, and any value the switch does not name, gives the list of stages not done.
    return UndecidedText(stages);
}

}  // namespace

LabProtocol BuildLabProtocol(const ExportSource& s) {
    const SessionRecord& r = s.record;
    LabProtocol p;
    p.title = "Протокол поверки № " + OrMissing(s.protocolNumber);
    // The date is shown as ДД.ММ.ГГГГ when it parses, and as entered otherwise, so a malformed
    // date still appears in the protocol.
    const auto day = ParseIsoDate(r.date);
    p.fields = {
        {"Средство измерений", "Таврель, модификация " + OrMissing(r.lab.modification)},
        {"Номер в Госреестре", OrMissing(r.lab.typeNumber)},
        {"Заводской номер", OrMissing(s.serial)},
        {"Год выпуска", OrMissing(YearOfProduction(s.production))},
        {"Владелец", OrMissing(r.owner)},
        {"Методика поверки", OrMissing(r.lab.procedure)},
        {"Вид поверки", r.kind ? KindText(*r.kind) : "не указан"},
        {"Дата поверки", day ? RussianText(*day) : OrMissing(r.date)},
    };
    for (const auto& standard : s.standards) {
        p.fields.emplace_back("Эталон", StandardText(standard));
    }
    p.fields.emplace_back("Условия поверки", ConditionsLine(r));
    // The points' verdict and the firmware read decide the metrology and software stages. The same
    // Stages value feeds both StageRows and ConclusionText below.
    const Stages stages = EvaluateStages(r, s.firmware, s.points);
    p.stages = StageRows(stages, s.firmware, r.firmwareExpected);
    p.conclusion = ConclusionText(r, stages);
    p.signatures = {"Поверитель ____________ " + s.metrologist};
    return p;
}

}  // namespace tavrel::verify
