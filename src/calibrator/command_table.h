#pragma once

#include <string>

namespace tavrel::calibrator {

// The command texts of one calibrator. {value} stands for the number to put out, {high} and {low} for the
// limits; an empty text means the calibrator has no such command.
struct TCommandTable {
    std::string Name;
    std::string IdentityPattern;  // ECMAScript regex the whole *IDN? answer must match
    std::string Identify;
    std::string Reset;
    std::string ClearStatus;
    std::string Remote;  // sent on the serial line only
    std::string Local;
    std::string SetVoltage;
    std::string SetCurrent;
    std::string Operate;
    std::string Standby;
    std::string Complete;    // a query that answers "1" once every command before it has completed
    std::string ReadError;   // answers `code,"text"`; code 0 ends the queue
    std::string Status;      // answers the status register as a decimal number
    int OperateBit = -1;     // bits of the status register; -1 where it has none
    int SettledBit = -1;
    int HighVoltageBit = -1;
    std::string SettledQuery;   // instead of SettledBit: a query whose answer is SettledAnswer when settled
    std::string SettledAnswer;
    std::string OutputQuery;    // answers `value,unit[,...]`
    std::string LimitVoltage;
    std::string LimitCurrent;
    int ResetTimeoutMs = 10000;
};

}  // namespace tavrel::calibrator
