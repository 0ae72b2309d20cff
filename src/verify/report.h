#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "verify/arshin_export.h"
#include "verify/limits.h"
#include "verify/sequence.h"

namespace tavrel::verify {

// Who and what took part in the session.
struct SessionInfo {
    std::string serial;      // instrument's serial number as read from it
    std::string production;  // month and year of production, "07.2021"
    std::string firmware;
    std::string operatorName;
    std::string calibratorType;
    std::string calibratorSerial;
    std::optional<double> temperature;  // °C
    std::optional<double> humidity;     // %
    std::string dateTime;               // as shown: "10.12.2026 12:30"
};

// A value of the table as the protocol rounds it: `value` shown with `decimals` digits after the point.
struct ProtocolNumber {
    double value = 0;
    int decimals = 0;
    bool operator==(const ProtocolNumber&) const = default;
};

// The protocol's content, every cell already rounded and written out; the application only lays it out.
struct ProtocolRow {
    std::string number, channel, layout, range, nominal, mean, deviation, error, errorPercent, limit, verdict, note;
    // The same values without their units, for a table that keeps numbers as numbers; empty where the
    // cell above shows "—" or "не задан".
    std::string unit;  // of the nominal, mean, deviation, error and limit: "В", "мА", "А"
    std::optional<ProtocolNumber> nominalValue, meanValue, deviationValue, errorValue, errorPercentValue, limitValue;
};

struct ProtocolData {
    std::string title;                                        // "Протокол поверки"
    std::vector<std::pair<std::string, std::string>> fields;  // identity, conditions, calibrator, operator, date
    std::vector<std::string> columns;                         // headers of the table, one per ProtocolRow cell
    std::vector<ProtocolRow> rows;
    Verdict overall = Verdict::None;
    std::string overallText;  // "Заключение: годен" / "… не годен" / "… не вынесено: …"
    // The lab's record of the session, for the protocol a lab files (verify::BuildLabProtocol); empty when the
    // protocol is made without one.
    std::optional<ExportSource> lab;
};

ProtocolData BuildProtocol(const SessionInfo& info, const Sequence& sequence);
// The protocol as CSV for a Russian spreadsheet: UTF-8 with a byte-order mark, ";" between cells, CRLF line
// ends. The title and the identity fields ("name;value") come first, then an empty line, the table with the
// unit in a column of its own and numbers written as numbers, and the conclusion last.
std::string ProtocolCsv(const ProtocolData& protocol);
// One text cell: a leading "=", "+", "-", "@", tab or CR gets an apostrophe before it, so that a spreadsheet
// shows the text instead of evaluating it as a formula; quoted when it holds ";", a quote or a line break.
std::string CsvText(const std::string& text);
// A number as a spreadsheet with a decimal comma reads it: "-0,0003", "12".
std::string CsvNumber(const ProtocolNumber& number);

}  // namespace tavrel::verify
