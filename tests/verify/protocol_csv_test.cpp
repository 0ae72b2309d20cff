/*
 * Checks the CSV export of a verification protocol at two levels: single cells from CsvText and
 * CsvNumber, each driven by a table of cases, and a whole file that ProtocolCsv builds from
 * BuildProtocol over a Sequence. The cases show the rules. A text cell starting with =, +, -, @,
 * tab or carriage return gets a leading apostrophe. A cell holding a semicolon, a quote, a line
 * feed or a carriage return is wrapped in quotes, with inner quotes doubled. Numbers use a decimal
 * comma and never a plus sign. The whole-file test splits the output with Lines and counts cells
 * with CellCount, so the layout is checked apart from the quoting.
 */
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_points.h"
#include "verify/arithmetic.h"
#include "verify/report.h"
#include "verify/sequence.h"

namespace tavrel::verify {
namespace {

// ---- One cell --------------------------------------------------------------------------------------------

struct TextCase {
    // Used by PrintTo and as the generated test name, so it must stay a valid gtest name: letters
    // and digits only.
    const char* name;
    std::string text;
    std::string cell;
};

// Printing only the name keeps gtest failure output readable; without this overload gtest would
// dump the struct's bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class CsvTextCell : public testing::TestWithParam<TextCase> {};

TEST_P(CsvTextCell, GuardedAndQuotedAsNeeded) {
    EXPECT_EQ(CsvText(GetParam().text), GetParam().cell);
}

// Only the first character triggers the guard, so signs inside the text stay as they are.
// "Formula" is guarded and also wrapped because it holds quotes. "CarriageReturn" is guarded and
// wrapped, while "Tab" is only guarded. "FormulaWithSeparator" is guarded, then wrapped because of
// its semicolon.
INSTANTIATE_TEST_SUITE_P(Cases, CsvTextCell,
                         testing::Values(TextCase{"Plain", "Регистратор", "Регистратор"}, TextCase{"Empty", "", ""},
                                         TextCase{"Formula", "=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
                                         TextCase{"Plus", "+7 912 000", "'+7 912 000"},
                                         TextCase{"Minus", "-5.0 °C", "'-5.0 °C"},
                                         TextCase{"At", "@SUM(A1)", "'@SUM(A1)"}, TextCase{"Tab", "\t=1", "'\t=1"},
                                         TextCase{"CarriageReturn", "\r=1", "\"'\r=1\""},
                                         TextCase{"SignsInsideAreText", "a=b+c-d@e", "a=b+c-d@e"},
                                         TextCase{"Separator", "нет; калибратора", "\"нет; калибратора\""},
                                         TextCase{"Quote", "«ТЗ» \"А\"", "\"«ТЗ» \"\"А\"\"\""},
                                         TextCase{"LineBreak", "две\nстроки", "\"две\nстроки\""},
                                         TextCase{"FormulaWithSeparator", "=1;2", "\"'=1;2\""}),
                         [](const auto& c) { return std::string(c.param.name); });

struct NumberCase {
    const char* name;
    ProtocolNumber number;
    std::string cell;
};

void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.name;
}

class CsvNumberCell : public testing::TestWithParam<NumberCase> {};

TEST_P(CsvNumberCell, DecimalCommaNoPlusSign) {
    EXPECT_EQ(CsvNumber(GetParam().number), GetParam().cell);
}

// The second member acts as a count of decimals. 4 keeps four places, including trailing zeros, 0
// gives a whole number, and -1 rounds to tens, so 1234.5 becomes 1230. -0.00004 rounds to zero and
// prints with no minus sign.
INSTANTIATE_TEST_SUITE_P(Cases, CsvNumberCell,
                         testing::Values(NumberCase{"Positive", {0.1003, 4}, "0,1003"},
                                         NumberCase{"Negative", {-0.0003, 4}, "-0,0003"},
                                         NumberCase{"TrailingZerosKept", {0.9, 4}, "0,9000"},
                                         NumberCase{"NoMinusZero", {-0.00004, 4}, "0,0000"},
                                         NumberCase{"Whole", {12, 0}, "12"},
                                         NumberCase{"CoarserThanUnits", {1234.5, -1}, "1230"}),
                         [](const auto& c) { return std::string(c.param.name); });

// ---- The whole file --------------------------------------------------------------------------------------

// Lines without their CRLF; fails the test on a bare LF outside quotes.
std::vector<std::string> Lines(const std::string& csv) {
    // Lines are split by hand, not with a library, so that a bare LF can be reported and a quoted
    // CRLF kept inside its cell.
    std::vector<std::string> lines;
    std::string line;
    bool quoted = false;
    for (std::size_t i = 0; i < csv.size(); ++i) {
        const char c = csv[i];
        // A quote flips the state. A doubled quote inside a quoted cell flips it twice, so the
        // state comes back unchanged.
        quoted = c == '"' ? !quoted : quoted;
        // Only a CRLF outside quotes ends a line. The i + 1 bound keeps a trailing CR from reading
        // past the end, and ++i steps over the LF.
        if (!quoted && c == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n') {
            lines.push_back(line);
            line.clear();
            ++i;
            continue;
        }
        // A LF inside quotes belongs to the cell, as in the LineBreak case, so only a LF outside
        // quotes is an error.
        EXPECT_FALSE(!quoted && c == '\n') << "bare line feed after: " << line;
        line += c;
    }
    // Text left over means the last line lacked its CRLF. An empty input yields no lines and
    // passes.
    EXPECT_EQ(line, "") << "the last line ends with CRLF";
    return lines;
}

// Separators outside quotes, plus one.
std::size_t CellCount(const std::string& line) {
    std::size_t cells = 1;
    bool quoted = false;
    for (const char c : line) {
        quoted = c == '"' ? !quoted : quoted;
        // A semicolon inside quotes, as in the skip note, adds no cell.
        cells += !quoted && c == ';' ? 1 : 0;
    }
    return cells;
}

// Evaluates a single reading equal to mean. The absolute limit has the given value as its only
// nonzero term. Without a limit the outcome carries no verdict, which gives row 2 its empty
// conclusion.
Outcome Accepted(const TestPoint& p, double mean, std::optional<double> limit) {
    const double values[] = {mean};
    std::optional<Limit> l;
    if (limit) {
        l = Limit{Limit::Form::Absolute, 0, 0, *limit};
    }
    return Evaluate(p, values, l);
}

TEST(ProtocolCsv, IdentityFirstThenTheTableWithNumbersAsNumbers) {
    TestPoint volts;
    volts.range = 1;
    volts.nominal = 0.1;
    TestPoint negative = volts;
    negative.nominal = -0.9;
    const TestPoint current = test::IppCurrent(15);
    Plan plan;
    // The fourth point repeats the first, so the skipped row shows a nominal with empty measured
    // cells.
    plan.points = {volts, negative, current, volts};
    Sequence s(plan);
    s.Accept(Accepted(volts, 0.1003, 0.0002), "t");
    s.Accept(Accepted(negative, -0.9001, std::nullopt), "t");
    s.Accept(Accepted(current, 15.002, 0.01), "t");
    // The reason holds a semicolon, so the note cell must be quoted for the row to keep 13 cells.
    s.Skip("нет; калибратора", "t");

    SessionInfo info;
    info.serial = "1234";
    // Begins with '=', so the operator cell must come out with a leading apostrophe.
    info.operatorName = "=cmd|' /C calc'!A0";
    info.dateTime = "10.12.2026 12:30";
    const std::string csv = ProtocolCsv(BuildProtocol(info, s));
    ASSERT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF") << "a byte-order mark, so that Excel reads UTF-8";
    // The mark is cut off before splitting, so the first line compares as plain text.
    const std::vector<std::string> lines = Lines(csv.substr(3));
    // Row 1 traced: nominal 0.1 and mean 0.1003 give an error of 0.0003, which is 0.03 % of range
    // 1. That exceeds the 0.0002 limit, so the row fails and makes the overall verdict a fail.
    const std::vector<std::string> expected = {
        "Протокол поверки",
        "Средство измерений;Таврель, зав. № 1234",
        "Дата выпуска;",
        "Версия встроенного ПО;",
        "Калибратор;",
        "Температура;не указана",
        "Влажность;не указана",
        "Поверитель;'=cmd|' /C calc'!A0",
        "Дата и время;10.12.2026 12:30",
        "",
        "№;Канал;Режим;Диапазон;Единица;Номинал;Среднее;СКО;Погрешность;Погрешность, % диапазона;Предел, ±;"
        "Заключение;Примечание",
        "1;1;Регистратор;1 В;В;0,1000;0,1003;0,0000;0,0003;0,03;0,0002;не годен;",
        "2;1;Регистратор;1 В;В;-0,9000;-0,9001;0,0000;-0,0001;-0,01;;;нет предела — без заключения",
        "3;3;Iп ток;30 мА;мА;15,0000;15,0020;0,0000;0,0020;0,007;0,0100;годен;",
        "4;1;Регистратор;1 В;В;0,1000;;;;;;;\"пропущена: нет; калибратора\"",
        "",
        "Заключение: не годен",
    };
    EXPECT_EQ(lines, expected) << csv;
    // Indexes 10 to 14 are the table header and its four rows. Each must have exactly 13 cells,
    // including the row whose quoted note holds a semicolon.
    for (std::size_t i = 10; i < 15 && i < lines.size(); ++i) {
        EXPECT_EQ(CellCount(lines[i]), 13U) << lines[i];
    }
}

}  // namespace
}  // namespace tavrel::verify
