/*
 * Fills the built-in command table for one calibrator family and wraps it, together with a
 * transport, in the table-driven driver; the table holds what a JSON profile would otherwise
 * supply.
 */
#include "calibrator/fluke_55xx.h"

#include <utility>

namespace tavrel::calibrator {

TCommandTable Fluke55xxTable() {
    TCommandTable table;
    table.Name = "Fluke 5500A/5520A/5522A";
    // Accepts an identity answer whose first field is the maker and whose second is one of the
    // three listed models, followed by anything; spaces before it and around the comma are
    // allowed.
    table.IdentityPattern = R"(\s*FLUKE\s*,\s*55(00|20|22)A\b.*)";
    table.Identify = "*IDN?";
    table.Reset = "*RST";
    table.ClearStatus = "*CLS";
    table.Remote = "REMOTE";
    table.Local = "LOCAL";
    // ", 0 HZ" keeps the output DC even when the calibrator was left on an AC function.
    table.SetVoltage = "OUT {value} V, 0 HZ";
    table.SetCurrent = "OUT {value} A, 0 HZ";
    table.Operate = "OPER";
    table.Standby = "STBY";
    table.Complete = "*OPC?";
    table.ReadError = "ERR?";
    table.Status = "ISR?";
    // Bit numbers in the answer to the status query: the operate, high-voltage and settled flags
    // read from these positions.
    table.OperateBit = 0;
    table.HighVoltageBit = 7;
    table.SettledBit = 12;
    table.OutputQuery = "OUT?";
    table.LimitVoltage = "LIMIT {high} V, {low} V";
    table.LimitCurrent = "LIMIT {high} A, {low} A";
    return table;
}

std::unique_ptr<TTableCalibrator> MakeFluke55xx(std::unique_ptr<ITransport> Transport, int AnswerTimeoutMs) {
    return std::make_unique<TTableCalibrator>(Fluke55xxTable(), std::move(Transport), AnswerTimeoutMs);
}

}  // namespace tavrel::calibrator
