/*
 * Turns a finished or partial verification Sequence into protocol content, and then into CSV.
 * BuildProtocol fills the header fields from SessionInfo and makes one ProtocolRow per plan point,
 * pairing each point with the record at the same index. Row writes both display texts with units
 * and unitless ProtocolNumber values, and OverallText explains the conclusion. ProtocolCsv then
 * writes the rows through CsvText and CsvNumber, using the numeric values rather than the display
 * texts, so a spreadsheet gets real numbers.
 */
#include "verify/report.h"

#include <algorithm>
#include <string_view>

#include "verify/json_fields.h"

namespace tavrel::verify {

namespace {

constexpr const char* kDash = "—";

// A point taken through a shunt sits on the 0.1 V range, so that range is written before the
// shunt's own range text.
std::string RangeCell(const TestPoint& p) {
    const std::string range = detail::RangeText(p.range, p.shunt, p.layout);
    return p.shunt != 0 ? "0.1 В, " + range : range;
}

std::string WithUnit(const std::string& number, const TestPoint& p) {
    return number + " " + UnitText(p.unit);
}

// The row number is 1-based. The nominal text and value are filled for every status, while pending
// and skipped points keep "—" in the measured cells and no numeric values, so their CSV cells stay
// blank.
ProtocolRow Row(std::size_t index, const TestPoint& p, const PointRecord& r) {
    ProtocolRow row;
    row.number = std::to_string(index + 1);
    row.channel = std::to_string(p.channel);
    row.layout = LayoutText(p.layout);
    row.range = RangeCell(p);
    row.nominal = NominalText(p);
    row.unit = UnitText(p.unit);
    row.nominalValue = ProtocolNumber{RoundTo(p.nominal, ValueDecimals(p)), ValueDecimals(p)};
    row.mean = row.deviation = row.error = row.errorPercent = row.limit = kDash;
    switch (r.status) {
        case PointRecord::Status::Pending:
            row.note = "не измерена";
            return row;
        case PointRecord::Status::Skipped:
            row.note = "пропущена: " + r.skipReason;
            return row;
        case PointRecord::Status::Accepted:
            break;
    }
    const Outcome& o = r.outcome;
    row.mean = WithUnit(FormatFixed(o.mean, o.decimals, true), p);
    row.deviation = WithUnit(FormatFixed(o.stdDev, o.decimals), p);
    row.error = WithUnit(FormatFixed(o.error, o.decimals, true), p);
    row.errorPercent = FormatFixed(o.errorPercent, o.percentDecimals, true) + " %";
    row.meanValue = ProtocolNumber{o.mean, o.decimals};
    row.deviationValue = ProtocolNumber{o.stdDev, o.decimals};
    row.errorValue = ProtocolNumber{o.error, o.decimals};
    row.errorPercentValue = ProtocolNumber{o.errorPercent, o.percentDecimals};
    // Without a limit the verdict column still shows the outcome's verdict text, and the note
    // starts with the no-conclusion remark, so later notes are appended after it.
    if (o.limit) {
        row.limit = "±" + WithUnit(FormatFixed(*o.limit, o.decimals), p);
        row.limitValue = ProtocolNumber{*o.limit, o.decimals};
    } else {
        row.limit = "не задан";
        row.note = "нет предела — без заключения";
    }
    row.verdict = VerdictText(o.verdict);
    // Notes are joined with "; " in a fixed order: any note already set, then the limit history
    // from LimitNote, then the calibrator source. An empty source adds nothing. For example, no
    // limit and source "K1" give "нет предела — без заключения; калибратор: K1".
    for (const std::string& note : {LimitNote(r), r.source.empty() ? r.source : "калибратор: " + r.source}) {
        if (!note.empty()) {
            row.note = row.note.empty() ? note : row.note + "; " + note;
        }
    }
    return row;
}

// With no overall verdict, the reason is chosen in priority order: any pending point first, then
// any skipped point, and otherwise an accepted point without a limit.
std::string OverallText(Verdict overall, const std::vector<PointRecord>& records) {
    if (overall != Verdict::None) {
        return "Заключение: " + VerdictText(overall);
    }
    bool pending = false;
    bool skipped = false;
    for (const auto& r : records) {
        pending = pending || r.status == PointRecord::Status::Pending;
        skipped = skipped || r.status == PointRecord::Status::Skipped;
    }
    if (pending) {
        return "Заключение не вынесено: измерены не все точки";
    }
    if (skipped) {
        return "Заключение не вынесено: есть пропущенные точки";
    }
    return "Заключение не вынесено: не для всех точек заданы пределы";
}

// The value is written with one decimal and the unit attached, or "не указана" when it is absent.
std::string Optional(const std::optional<double>& value, const char* unit) {
    return value ? FormatFixed(*value, 1) + unit : std::string("не указана");
}

// Cell texts joined into one CSV line.
std::string CsvLine(const std::vector<std::string>& cells) {
    // Cells are joined with ";" and ended with CRLF. Nothing here quotes, so callers pass cells
    // already escaped by CsvText or CsvNumber.
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        line += (i == 0 ? "" : ";") + cells[i];
    }
    return line + "\r\n";
}

// A missing value becomes an empty cell, not a dash, so the column stays numeric.
std::string CsvOptional(const std::optional<ProtocolNumber>& number) {
    return number ? CsvNumber(*number) : std::string();
}

// Writes thirteen cells to match the header in ProtocolCsv: the unit gets its own column after the
// range, and the nominal comes from nominalValue rather than its text.
std::string CsvRow(const ProtocolRow& r) {
    return CsvLine({CsvText(r.number), CsvText(r.channel), CsvText(r.layout), CsvText(r.range), CsvText(r.unit),
                    CsvOptional(r.nominalValue), CsvOptional(r.meanValue), CsvOptional(r.deviationValue),
                    CsvOptional(r.errorValue), CsvOptional(r.errorPercentValue), CsvOptional(r.limitValue),
                    CsvText(r.verdict), CsvText(r.note)});
}

}  // namespace

ProtocolData BuildProtocol(const SessionInfo& info, const Sequence& sequence) {
    ProtocolData d;
    d.title = "Протокол поверки";
    // The type and serial are joined with ", " only when both are present. With no type the line
    // reads "зав. № …" alone, and with no serial just the type.
    std::string calibrator = info.calibratorType;
    if (!info.calibratorSerial.empty()) {
        calibrator += (calibrator.empty() ? "" : ", ") + std::string("зав. № ") + info.calibratorSerial;
    }
    d.fields = {
        {"Средство измерений", "Таврель, зав. № " + info.serial},
        {"Дата выпуска", info.production},
        {"Версия встроенного ПО", info.firmware},
        {"Калибратор", calibrator},
        {"Температура", Optional(info.temperature, " °C")},
        {"Влажность", Optional(info.humidity, " %")},
        {"Поверитель", info.operatorName},
        {"Дата и время", info.dateTime},
    };
    d.columns = {"№",        "Канал",       "Режим",
                 "Диапазон", "Номинал",     "Среднее",
                 "СКО",      "Погрешность", "Погрешность, % диапазона",
                 "Предел",   "Заключение",  "Примечание"};
    const auto& points = sequence.plan().points;
    const auto& records = sequence.records();
    // records[i] is read for every point. Sequence sizes its records to the plan's point count, so
    // the two vectors line up.
    for (std::size_t i = 0; i < points.size(); ++i) {
        d.rows.push_back(Row(i, points[i], records[i]));
    }
    d.overall = OverallVerdict(records);
    d.overallText = OverallText(d.overall, records);
    return d;
}

std::string CsvText(const std::string& text) {
    // Only the first character is checked, and before the quoting test, so a text that starts with
    // CR gets the apostrophe and is quoted as well. Example: "-5" becomes "'-5", and a"b;c becomes
    // "a""b;c" inside quotes.
    const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
    const std::string guarded = formula ? "'" + text : text;
    if (guarded.find_first_of(";\"\r\n") == std::string::npos) {
        return guarded;
    }
    std::string quoted = "\"";
    for (const char c : guarded) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

std::string CsvNumber(const ProtocolNumber& number) {
    std::string text = FormatFixed(number.value, number.decimals);
    // Only the decimal point is swapped for a comma, and FormatFixed decides the digits.
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

std::string ProtocolCsv(const ProtocolData& protocol) {
    // The byte-order mark goes before the title line, so it forms the file's first bytes. The
    // title then sits alone as a one-cell line.
    std::string out = "\xEF\xBB\xBF" + CsvLine({CsvText(protocol.title)});
    for (const auto& [name, value] : protocol.fields) {
        out += CsvLine({CsvText(name), CsvText(value)});
    }
    // Empty lines separate the identity block, the table and the conclusion.
    out += "\r\n";
    out += CsvLine({"№", "Канал", "Режим", "Диапазон", "Единица", "Номинал", "Среднее", "СКО", "Погрешность",
                    "Погрешность, % диапазона", "Предел, ±", "Заключение", "Примечание"});
    for (const auto& r : protocol.rows) {
        out += CsvRow(r);
    }
    return out + "\r\n" + CsvLine({CsvText(protocol.overallText)});
}

}  // namespace tavrel::verify
