// The protocol's CSV as a spreadsheet program with Russian settings opens it: LibreOffice, headless, reads it
// and converts it to its flat XML format, which tells each cell's type. (LibreOffice, unlike Excel, does not
// choose the character set by the byte-order mark; the unit tests check that the mark is there.)
#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include "app/protocol_pdf.h"
#include "protocol_sample.h"

namespace {

namespace verify = tavrel::verify;

// One cell of the converted sheet; formula is set when the cell carries table:formula, which means
// the spreadsheet read its text as a formula rather than as data.
struct Cell {
    QString type;  // office:value-type: "float", "date", "string"; empty for an empty cell
    double value = 0;
    QString date;  // office:date-value, ISO 8601
    QString text;
    bool formula = false;
};
using Sheet = std::vector<std::vector<Cell>>;

// The attributes are read while the reader is still on the cell's start element, before the loop
// below moves past it. A missing attribute gives an empty string, and a missing value gives 0.
Cell ReadCell(QXmlStreamReader& xml) {
    const QXmlStreamAttributes a = xml.attributes();
    Cell cell{a.value(QStringLiteral("office:value-type")).toString(),
              a.value(QStringLiteral("office:value")).toDouble(),
              a.value(QStringLiteral("office:date-value")).toString(),
              {},
              a.hasAttribute(QStringLiteral("table:formula"))};
    // readNextStartElement returns false at the cell's end tag, so the reader is left there and
    // ReadFlatOds's next readNext goes on after the cell.
    while (xml.readNextStartElement()) {
        if (xml.qualifiedName() == QStringLiteral("text:p")) {
            // Several paragraphs are joined with no separator between them.
            cell.text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else {
            // Non-paragraph children are skipped whole, so nested elements cannot end the loop
            // early.
            xml.skipCurrentElement();
        }
    }
    return cell;
}

// The rows of the first sheet; a cell repeated n times (the format's shorthand) appears n times.
Sheet ReadFlatOds(const QString& path) {
    QFile file(path);
    Sheet sheet;
    if (!file.open(QIODevice::ReadOnly)) {
        return sheet;
    }
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        xml.readNext();
        // Only the first table is read; rows of later sheets are never reached.
        if (xml.isEndElement() && xml.qualifiedName() == QStringLiteral("table:table")) {
            break;
        }
        if (xml.isStartElement() && xml.qualifiedName() == QStringLiteral("table:table-row")) {
            sheet.emplace_back();
        } else if (xml.isStartElement() && xml.qualifiedName().endsWith(QStringLiteral("table-cell"))) {
            // A missing or unreadable count gives toInt 0, raised to 1;
            // number-columns-repeated="3" inserts three identical cells.
            const int repeated =
                std::max(1, xml.attributes().value(QStringLiteral("table:number-columns-repeated")).toInt());
            const Cell cell = ReadCell(xml);
            sheet.back().insert(sheet.back().end(), static_cast<std::size_t>(repeated), cell);
        }
    }
    return sheet;
}

// The cell, or an empty one past the row's end.
Cell At(const Sheet& sheet, std::size_t row, std::size_t column) {
    // A default Cell has an empty type, so a missing cell fails the type check with its position
    // instead of indexing out of range.
    return row < sheet.size() && column < sheet[row].size() ? sheet[row][column] : Cell{};
}

void ExpectText(const Sheet& sheet, std::size_t row, std::size_t column, const std::string& text) {
    const Cell cell = At(sheet, row, column);
    EXPECT_EQ(cell.type.toStdString(), "string") << "row " << row << ", column " << column;
    EXPECT_EQ(cell.text.toStdString(), text) << "row " << row << ", column " << column;
}

void ExpectNumber(const Sheet& sheet, std::size_t row, std::size_t column, const std::optional<double>& value) {
    const Cell cell = At(sheet, row, column);
    // The cell's text is added to any failure below, which shows what the spreadsheet actually
    // displayed.
    SCOPED_TRACE(testing::Message() << "row " << row << ", column " << column << ": " << cell.text.toStdString());
    // No number means an empty CSV field, which must come out as a cell with no value type.
    if (!value) {
        EXPECT_EQ(cell.type.toStdString(), "");
        return;
    }
    EXPECT_EQ(cell.type.toStdString(), "float");
    EXPECT_NEAR(cell.value, *value, 1e-9);
}

// The expected value is RoundTo of the number at its own decimals; an absent number expects an
// empty cell.
std::optional<double> ValueOf(const std::optional<verify::ProtocolNumber>& number) {
    return number ? std::optional<double>(verify::RoundTo(number->value, number->decimals)) : std::nullopt;
}

TEST(CsvInSpreadsheet, LibreOfficeKeepsTheCyrillicAndReadsNumbersAsNumbers) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    // The test is skipped rather than failed when soffice is not on the PATH.
    if (soffice.isEmpty()) {
        GTEST_SKIP() << "soffice not found (Debian package libreoffice-calc-nogui): the CSV was not opened in a "
                        "spreadsheet program";
    }
    QTemporaryDir dir;
    // An operator's name that a spreadsheet would take for a formula.
    const verify::ProtocolData protocol = tavrel::test::SampleProtocol(12, "=1+1 Иванов");
    const QString csv = dir.filePath(QStringLiteral("protocol.csv"));
    // An empty error string is how WriteProtocolCsv reports success.
    ASSERT_EQ(tavrel::app::WriteProtocolCsv(protocol, csv).error, QString());

    // Separator ";", quote '"', UTF-8 (76), from line 1, Russian (1049) for numbers and dates.
    QProcess office;
    // Merged channels put stderr into output as well, which the failure messages print.
    office.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    // A separate profile in the temporary folder, given as a file URL, keeps the conversion away
    // from the user's own LibreOffice profile. The output goes to dir as protocol.fods, named
    // after the input.
    office.start(soffice, {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                           QStringLiteral("-env:UserInstallation=") +
                               QUrl::fromLocalFile(dir.filePath(QStringLiteral("profile"))).toString(),
                           QStringLiteral("--infilter=CSV:59,34,76,1,,1049"), QStringLiteral("--convert-to"),
                           QStringLiteral("fods"), QStringLiteral("--outdir"), dir.path(), csv});
    // The timeout is given in milliseconds: 100000 ms is 100 s.
    ASSERT_TRUE(office.waitForFinished(100000)) << "soffice did not finish within 100 s";
    const QByteArray output = office.readAll();
    ASSERT_EQ(office.exitCode(), 0) << output.toStdString();
    std::cout << "soffice converted the CSV in " << timer.elapsed() << " ms\n";
    const Sheet sheet = ReadFlatOds(dir.filePath(QStringLiteral("protocol.fods")));
    ASSERT_FALSE(sheet.empty()) << output.toStdString();

    ExpectText(sheet, 0, 0, protocol.title);
    // Row 0 holds the title; each field then takes one row, with its name in column 0 and its
    // value in column 1.
    std::size_t row = 1;
    for (const auto& [name, value] : protocol.fields) {
        ExpectText(sheet, row, 0, name);
        if (name == "Дата и время") {
            // Taken for a date, day first: 10 December.
            EXPECT_EQ(At(sheet, row, 1).type.toStdString(), "date");
            EXPECT_EQ(At(sheet, row, 1).date.toStdString(), "2026-12-10T12:00:00");
        } else {
            // The operator's cell must be text beginning with an apostrophe followed by the name,
            // so that "=1+1" is shown and never calculated.
            ExpectText(sheet, row, 1, name == "Поверитель" ? "'" + value : value);
        }
        ++row;
    }
    ++row;  // the empty line
    // Only three header columns are checked: 0, 4 and 9.
    ExpectText(sheet, row, 0, "№");
    ExpectText(sheet, row, 4, "Единица");
    ExpectText(sheet, row, 9, "Погрешность, % диапазона");
    for (const verify::ProtocolRow& r : protocol.rows) {
        ++row;
        // The row number and the channel are parsed from their strings and must come out as
        // numeric cells.
        ExpectNumber(sheet, row, 0, std::stod(r.number));
        ExpectNumber(sheet, row, 1, std::stod(r.channel));
        ExpectText(sheet, row, 2, r.layout);
        ExpectText(sheet, row, 3, r.range);
        ExpectText(sheet, row, 4, r.unit);
        // These six optional values fill columns 5 to 10 in this order.
        const std::optional<verify::ProtocolNumber>* numbers[] = {
            &r.nominalValue, &r.meanValue, &r.deviationValue, &r.errorValue, &r.errorPercentValue, &r.limitValue};
        for (std::size_t i = 0; i < std::size(numbers); ++i) {
            ExpectNumber(sheet, row, 5 + i, ValueOf(*numbers[i]));
        }
        // Verdict and note are checked only when they are non-empty.
        if (!r.verdict.empty()) {
            ExpectText(sheet, row, 11, r.verdict);
        }
        if (!r.note.empty()) {
            ExpectText(sheet, row, 12, r.note);
        }
    }
    // The overall text sits two rows after the last data row, with one empty row between them.
    ExpectText(sheet, row + 2, 0, protocol.overallText);
    // Every cell of the sheet is checked, so a formula anywhere fails the test, not only in the
    // operator's cell.
    for (const auto& cells : sheet) {
        for (const Cell& cell : cells) {
            EXPECT_FALSE(cell.formula) << cell.text.toStdString();
        }
    }
}

}  // namespace
