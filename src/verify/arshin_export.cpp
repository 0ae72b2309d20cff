/*
 * Builds the XML upload for the Arshin register from verification sessions. For each session,
 * BuildArshinResult gathers trimmed fields from the record and derives the conclusion from the
 * evaluated stages. It collects every missing or unreadable field as a labelled problem, then runs
 * CheckArshinResult over the assembled result for lengths and formats. ExportToArshin prefixes
 * each problem with the session's serial and protocol number and writes XML only when no session
 * has any problem, so one faulty session blocks the whole batch. WriteResult fixes the element
 * order, and XmlWriter with Escaped produces indented, escaped elements.
 */
#include "verify/arshin_export.h"

#include "verify/digest.h"
#include "verify/json_fields.h"
#include "verify/text_rules.h"

namespace tavrel::verify {

namespace {

constexpr std::size_t kShort = 32;   // type and registration numbers
constexpr std::size_t kName = 128;   // serial numbers, modification, procedure, verifier, conditions
constexpr std::size_t kOwner = 512;  // owner
constexpr std::size_t kLong = 1024;  // reasons, additional information

std::string Additional(const ExportSource& s) {
    // The protocol sentence comes first, and the operator's text is joined with one space only
    // when both exist. Example: number "12" and text "x" give "Протокол поверки № 12. x".
    std::string text = s.protocolNumber.empty() ? std::string() : "Протокол поверки № " + s.protocolNumber + ".";
    const std::string own = Trimmed(s.record.additionalInfo);
    if (!own.empty()) {
        text += (text.empty() ? "" : " ") + own;
    }
    return text;
}

void Means(const std::vector<ReferenceStandard>& standards, ArshinResult& r) {
    for (const auto& st : standards) {
        // Standards are listed by registration number alone; every other kind is listed as an
        // instrument by type number and serial.
        if (st.kind == ReferenceStandard::Kind::Standard) {
            r.etalons.push_back(Trimmed(st.registration));
        } else {
            r.instruments.emplace_back(Trimmed(st.typeNumber), Trimmed(st.serial));
        }
    }
}

// Escapes the five characters XML reserves, and the white space a parser would normalise (CR in text, tab and
// line breaks in attributes), so that every value reads back as written; the same for text and attributes.
std::string Escaped(std::string_view text) {
    // Quotes and apostrophes are escaped in element text too, so one function serves both text and
    // attribute values.
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Writes elements with two spaces per level of nesting.
class XmlWriter {
  public:
    void Open(std::string_view name, std::string_view attributes = {}) {
        Indent();
        // `attributes` is copied as given, so it must start with a space and already be escaped.
        out_ += "<" + std::string(name) + std::string(attributes) + ">\n";
        ++depth_;
    }
    void Close(std::string_view name) {
        // Depth drops before indenting so the closing tag lines up with its opening tag; Close
        // calls must mirror the Open calls in reverse order.
        --depth_;
        Indent();
        out_ += "</" + std::string(name) + ">\n";
    }
    void Leaf(std::string_view name, std::string_view text, std::string_view attributes = {}) {
        Indent();
        out_ +=
            "<" + std::string(name) + std::string(attributes) + ">" + Escaped(text) + "</" + std::string(name) + ">\n";
    }
    // Returned by reference so ArshinXml can put the declaration in front of the first element and
    // move the finished text out.
    std::string& text() { return out_; }

  private:
    void Indent() { out_.append(static_cast<std::size_t>(depth_) * 2, ' '); }

    std::string out_;
    int depth_ = 0;
};

const char* Bool(bool v) {
    return v ? "true" : "false";
}

// Optional parts (validDate, stickerNum, the mieta and mis groups, other, additional_info,
// protocol) are left out when unset or empty, never written as empty elements.
void WriteResult(XmlWriter& w, const ArshinResult& r) {
    w.Open("result");
    w.Open("miInfo");
    w.Open("singleMI");
    w.Leaf("mitypeNumber", r.typeNumber);
    w.Leaf("manufactureNum", r.serial);
    w.Leaf("manufactureYear", r.manufactureYear);
    w.Leaf("modification", r.modification);
    w.Close("singleMI");
    w.Close("miInfo");
    w.Leaf("signCipher", r.signCipher);
    w.Leaf("miOwner", r.owner);
    w.Leaf("vrfDate", r.vrfDate);
    if (r.validDate) {
        w.Leaf("validDate", *r.validDate);
    }
    w.Leaf("type", std::to_string(r.type));
    // Always false: every exported result is a verification.
    w.Leaf("calibration", "false");
    if (r.applicable) {
        w.Open("applicable");
        if (!r.stickerNum.empty()) {
            w.Leaf("stickerNum", r.stickerNum);
        }
        w.Leaf("signPass", Bool(r.signPass));
        w.Leaf("signMi", Bool(r.signMi));
        w.Close("applicable");
    } else {
        w.Open("inapplicable");
        w.Leaf("reasons", r.reasons);
        w.Close("inapplicable");
    }
    w.Leaf("docTitle", r.docTitle);
    w.Leaf("metrologist", r.metrologist);
    w.Open("means");
    if (!r.etalons.empty()) {
        w.Open("mieta");
        for (const auto& number : r.etalons) {
            w.Leaf("number", number);
        }
        w.Close("mieta");
    }
    if (!r.instruments.empty()) {
        w.Open("mis");
        for (const auto& [typeNum, serial] : r.instruments) {
            w.Open("mi");
            w.Leaf("typeNum", typeNum);
            w.Leaf("manufactureNum", serial);
            w.Close("mi");
        }
        w.Close("mis");
    }
    w.Close("means");
    w.Open("conditions");
    w.Leaf("temperature", r.temperature);
    w.Leaf("pressure", r.pressure);
    w.Leaf("hymidity", r.humidity);
    if (!r.other.empty()) {
        w.Leaf("other", r.other);
    }
    w.Close("conditions");
    if (!r.additionalInfo.empty()) {
        w.Leaf("additional_info", r.additionalInfo);
    }
    if (r.protocol) {
        // The PDF travels as Base64 element text. Its filename goes into an attribute, which Leaf
        // does not escape, so it is escaped here.
        w.Leaf("protocol", Base64(r.protocol->pdf),
               " mimetype=\"application/pdf\" filename=\"" + Escaped(r.protocol->filename) + "\"");
    }
    w.Close("result");
}

}  // namespace

ArshinBuild BuildArshinResult(const ExportSource& s) {
    const SessionRecord& rec = s.record;
    ArshinBuild build;
    auto problem = [&build](const std::string& field, const std::string& what) {
        build.problems.push_back(detail::FieldError(field, what));
    };
    // Everything about fitness is derived from the measured stages; this function only maps the
    // conclusion onto fields.
    const Stages stages = EvaluateStages(rec, s.firmware, s.points);
    const Conclusion conclusion = Conclude(stages);
    ArshinResult r;
    r.typeNumber = Trimmed(rec.lab.typeNumber);
    r.serial = Trimmed(s.serial);
    // An empty year means none could be read from the production text; the raw text is quoted in
    // the problem.
    r.manufactureYear = YearOfProduction(Trimmed(s.production));
    if (r.manufactureYear.empty()) {
        problem("Год выпуска", "не распознан в дате выпуска «" + s.production + "»");
    }
    r.modification = Trimmed(rec.lab.modification);
    r.signCipher = Trimmed(rec.lab.signCipher);
    r.owner = Trimmed(rec.owner);
    const auto day = ParseIsoDate(rec.date);
    if (day) {
        r.vrfDate = IsoText(*day);
    } else {
        // A missing date and an unreadable one get different messages.
        problem("Дата поверки", rec.date.empty() ? "не заполнено" : "дата не распознана");
    }
    if (rec.kind) {
        // The kind is cast to an int as it stands; CheckArshinResult later accepts only 1 or 2.
        r.type = static_cast<int>(*rec.kind);
    } else {
        problem("Вид поверки", "не заполнено");
    }
    r.applicable = conclusion == Conclusion::Fit;
    // An undecided conclusion leaves `applicable` false and adds a problem, so no result is
    // produced for this session.
    if (conclusion == Conclusion::Undecided) {
        build.problems.push_back(UndecidedText(stages));
    } else if (r.applicable) {
        // Only a fit instrument gets a validity date, a sticker and the two sign flags; an unfit
        // one carries only its reasons.
        const auto until = ValidUntil(rec, conclusion);
        if (until) {
            r.validDate = IsoText(*until);
        } else {
            problem("Межповерочный интервал", "не заполнено");
        }
        r.stickerNum = Trimmed(rec.stickerNumber);
        r.signPass = rec.signPass;
        r.signMi = rec.signMi;
    } else {
        r.reasons = Trimmed(rec.reasons);
    }
    r.docTitle = Trimmed(rec.lab.procedure);
    r.metrologist = Trimmed(s.metrologist);
    Means(s.standards, r);
    r.temperature = TemperatureText(rec.conditions);
    r.pressure = PressureText(rec.conditions);
    r.humidity = HumidityText(rec.conditions);
    r.other = Trimmed(rec.otherConditions);
    r.additionalInfo = Additional(s);
    r.protocol = s.protocol;
    // The second pass checks the assembled result, so a field already reported above, such as an
    // empty date, can be reported again here.
    for (auto& p : CheckArshinResult(r)) {
        build.problems.push_back(std::move(p));
    }
    // The caller gets either a result or problems, never both.
    if (build.problems.empty()) {
        build.result = std::move(r);
    }
    return build;
}

std::vector<std::string> CheckArshinResult(const ArshinResult& r) {
    std::vector<std::string> problems;
    auto text = [&problems](const std::string& label, std::string_view value, std::size_t max) {
        Collect(problems, CheckText(label, value, max));
    };
    // Only the two free-text fields may be empty; every other field goes to CheckText even when
    // empty.
    auto optional = [&text](const std::string& label, std::string_view value, std::size_t max) {
        if (!value.empty()) {
            text(label, value, max);
        }
    };
    auto problem = [&problems](const std::string& label, const std::string& what) {
        problems.push_back(detail::FieldError(label, what));
    };
    text("Номер типа в Госреестре", r.typeNumber, kShort);
    text("Заводской номер", r.serial, kName);
    if (!IsYear(r.manufactureYear)) {
        problem("Год выпуска", "четыре цифры, а не «" + r.manufactureYear + "»");
    }
    text("Модификация", r.modification, kName);
    Collect(problems, CheckSignCipher(r.signCipher));
    text("Владелец", r.owner, kOwner);
    const auto vrf = ParseIsoDate(r.vrfDate);
    // The length check accepts only the ten-character form, even where ParseIsoDate accepts other
    // text.
    if (!vrf || r.vrfDate.size() != 10) {
        problem("Дата поверки", "дата не распознана");
    }
    if (r.validDate && (!ParseIsoDate(*r.validDate) || r.validDate->size() != 10)) {
        problem("Действительна до", "дата не распознана");
    }
    if (r.type != 1 && r.type != 2) {
        problem("Вид поверки", "1 (первичная) или 2 (периодическая)");
    }
    if (r.applicable) {
        if (!r.stickerNum.empty() && !IsStickerNumber(r.stickerNum)) {
            problem("Номер наклейки", "ровно 11 цифр, а не «" + r.stickerNum + "»");
        }
    } else {
        // BuildArshinResult never sets a validity date on this branch, so this only catches
        // results assembled by other callers.
        if (r.validDate) {
            problem("Действительна до", "у непригодного средства измерений срока действия нет");
        }
        text("Причины непригодности", r.reasons, kLong);
    }
    text("Методика поверки", r.docTitle, kName);
    text("Поверитель", r.metrologist, kName);
    // At least one standard of either kind must be listed.
    if (r.etalons.empty() && r.instruments.empty()) {
        problem("Эталоны", "не выбран ни один эталон");
    }
    for (const auto& number : r.etalons) {
        text("Регистрационный номер эталона", number, kShort);
    }
    for (const auto& [typeNum, serial] : r.instruments) {
        text("Номер типа средства измерений", typeNum, kShort);
        text("Заводской номер эталона", serial, kName);
    }
    text("Температура", r.temperature, kName);
    text("Давление", r.pressure, kName);
    text("Влажность", r.humidity, kName);
    optional("Прочие условия", r.other, kLong);
    optional("Дополнительные сведения", r.additionalInfo, kLong);
    if (r.protocol) {
        text("Имя файла протокола", r.protocol->filename, kName);
        if (r.protocol->pdf.empty()) {
            problem("Протокол", "файл пуст");
        }
    }
    return problems;
}

std::string ArshinXml(const std::vector<ArshinResult>& results) {
    XmlWriter w;
    w.text() = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    w.Open("application", std::string(" xmlns=\"") + kArshinNamespace + "\"");
    for (const auto& r : results) {
        WriteResult(w, r);
    }
    w.Close("application");
    // Moving out the writer's buffer avoids copying the whole document, including any Base64 PDFs.
    return std::move(w.text());
}

ArshinExport ExportToArshin(const std::vector<ExportSource>& sessions) {
    ArshinExport out;
    // An empty batch is reported as a problem rather than exported as an empty application.
    if (sessions.empty()) {
        out.problems.emplace_back("Нет сессий для выгрузки.");
        return out;
    }
    std::vector<ArshinResult> results;
    for (const auto& s : sessions) {
        ArshinBuild b = BuildArshinResult(s);
        // Example prefix: "Зав. № 1234, протокол № 12: ", without the protocol part when there is
        // no number.
        const std::string who = "Зав. № " + s.serial +
                                (s.protocolNumber.empty() ? std::string() : ", протокол № " + s.protocolNumber) + ": ";
        for (const auto& p : b.problems) {
            out.problems.push_back(who + p);
        }
        if (b.result) {
            results.push_back(std::move(*b.result));
        }
    }
    // All or nothing: any problem in any session suppresses the XML, and the valid results
    // gathered so far are discarded.
    if (out.problems.empty()) {
        out.xml = ArshinXml(results);
    }
    return out;
}

}  // namespace tavrel::verify
