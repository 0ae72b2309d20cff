/*
 * Checks, describes, gates and stores the lab's reference standards. StandardProblems lists every
 * defect of one entry, StandardText writes its one-line description, StandardsRefusal decides
 * whether a session may start on a given day, and StandardToJson and StandardFromJson keep an
 * entry as a JSON object. The kind decides which identifier counts: the registration number for a
 * registered standard, the type number for an instrument. The other identifier is still stored and
 * read back. The validity date stays text and is parsed with ParseIsoDate at each use.
 */
#include "verify/reference_standard.h"

#include <nlohmann/json.hpp>

#include "verify/json_fields.h"
#include "verify/text_rules.h"

namespace tavrel::verify {

namespace {

using nlohmann::json;

bool IsStandard(const ReferenceStandard& s) {
    return s.kind == ReferenceStandard::Kind::Standard;
}

}  // namespace

// Every field is checked, not just the first bad one, so the list can name all problems at once.
// The caps passed to CheckText are 256 for the type, 128 for the serial and the certificate, and
// 32 for either identifier.
std::vector<std::string> StandardProblems(const ReferenceStandard& s) {
    std::vector<std::string> problems;
    auto add = [&problems](std::string message) { Collect(problems, std::move(message)); };
    add(CheckText("Тип эталона", s.type, 256));
    add(CheckText("Заводской номер эталона", s.serial, 128));
    if (IsStandard(s)) {
        add(CheckText("Регистрационный номер эталона", s.registration, 32));
    } else {
        add(CheckText("Номер типа средства измерений", s.typeNumber, 32));
    }
    add(CheckText("Номер свидетельства о поверке эталона", s.certificate, 128));
    // An empty date and an unreadable one get different messages, so the user can tell whether to
    // fill the field or correct it.
    if (!ParseIsoDate(s.validUntil)) {
        add(detail::FieldError("Действует до", s.validUntil.empty() ? "не заполнено" : "дата не распознана"));
    }
    return problems;
}

std::string StandardText(const ReferenceStandard& s) {
    std::string text = s.type + ", зав. № " + s.serial;
    text += IsStandard(s) ? ", рег. № " + s.registration : ", тип № " + s.typeNumber;
    text += ", свидетельство № " + s.certificate;
    const auto until = ParseIsoDate(s.validUntil);
    // When the date does not parse, the stored text is shown as it stands, so a damaged entry
    // still prints its date.
    return text + ", действительно до " + (until ? RussianText(*until) : s.validUntil);
}

// Returns only the first reason found: an empty list first, then, in list order, the first
// standard whose date is unreadable or already past.
std::string StandardsRefusal(const std::vector<ReferenceStandard>& standards, const CivilDate& day) {
    if (standards.empty()) {
        return "Не выбран ни один эталон: выберите из реестра эталоны, с которыми выполняется поверка.";
    }
    for (const auto& s : standards) {
        const auto until = ParseIsoDate(s.validUntil);
        if (!until) {
            return "У эталона «" + s.type + "», зав. № " + s.serial + " не указан срок действия свидетельства.";
        }
        // The comparison is strict, so a certificate whose last valid day is the session day still
        // passes.
        if (*until < day) {
            return "Срок действия свидетельства эталона «" + s.type + "», зав. № " + s.serial + " истёк " +
                   RussianText(*until) + ": поверку с ним начать нельзя.";
        }
    }
    return {};
}

std::string StandardToJson(const ReferenceStandard& s) {
    return json{{"kind", IsStandard(s) ? "standard" : "instrument"},
                {"type", s.type},
                {"serial", s.serial},
                {"registration", s.registration},
                {"typeNumber", s.typeNumber},
                {"certificate", s.certificate},
                {"validUntil", s.validUntil}}
        .dump();
}

std::optional<ReferenceStandard> StandardFromJson(std::string_view text, std::string* error) {
    // Parsing with exceptions off turns malformed text into a discarded value, which is not an
    // object, so bad JSON gets the same refusal as a missing field.
    const json j = json::parse(text, nullptr, false);
    ReferenceStandard s;
    // All six fields must be present as strings whatever the kind, which matches StandardToJson,
    // since it always writes both identifiers.
    const char* names[] = {"type", "serial", "registration", "typeNumber", "certificate", "validUntil"};
    std::string* fields[] = {&s.type, &s.serial, &s.registration, &s.typeNumber, &s.certificate, &s.validUntil};
    bool ok = j.is_object() && j.contains("kind") && (j["kind"] == "standard" || j["kind"] == "instrument");
    for (std::size_t i = 0; ok && i < std::size(names); ++i) {
        ok = j.contains(names[i]) && j[names[i]].is_string();
        if (ok) {
            *fields[i] = j[names[i]].get<std::string>();
        }
    }
    if (!ok) {
        if (error != nullptr) {
            *error = "Запись эталона повреждена.";
        }
        return std::nullopt;
    }
    s.kind = j["kind"] == "standard" ? ReferenceStandard::Kind::Standard : ReferenceStandard::Kind::Instrument;
    return s;
}

}  // namespace tavrel::verify
