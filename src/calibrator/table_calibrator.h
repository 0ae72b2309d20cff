#pragma once

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "calibrator/calibrator.h"
#include "calibrator/command_line.h"
#include "calibrator/command_table.h"
#include "calibrator/transport.h"

namespace tavrel::calibrator {

// A driver made of a command table: the built-in Fluke table and every lab profile run through it.
class TTableCalibrator final : public ICalibrator {
  public:
    TTableCalibrator(TCommandTable Table, std::unique_ptr<ITransport> Transport, int AnswerTimeoutMs = 2000);

    std::string Name() const override { return FTable.Name; }
    std::string Describe() const override { return FTransport->Describe(); }
    TStatus Open() override;
    void Close() override;
    TResult<TIdentity> Identify() override;
    bool Expected(const TIdentity& Identity) const override;
    TStatus Reset() override;
    TStatus ClearStatus() override;
    TStatus SetRemote(bool Remote) override;
    TStatus SetDcVoltage(double Volts) override;
    TStatus SetDcCurrent(double Amperes) override;
    TStatus Operate() override;
    TStatus Standby() override;
    bool HasStatus() const override { return !FTable.Status.empty(); }
    TResult<TOutputStatus> ReadStatus() override;
    TResult<bool> IsSettled() override;
    TResult<std::vector<TCalibratorError>> ReadErrors() override;
    bool HasOutputQuery() const override { return !FTable.OutputQuery.empty(); }
    TResult<TOutputReading> QueryOutput() override;
    bool HasLimit() const override { return !FTable.LimitVoltage.empty() || !FTable.LimitCurrent.empty(); }
    TStatus SetLimits(const TOutputLimits& Limits) override;

  private:
    // Sends a command and, where the table has one, waits until it completed.
    TStatus Command(const std::string& Text, int TimeoutMs = 0);
    // Drops anything stale on the line, then queries.
    TResult<std::string> Ask(const std::string& Query);
    // Asks and reads the answer with Parse; an answer it refuses is a fault naming what was expected.
    template <class T>
    TResult<T> AskFor(const std::string& Query, bool (*Parse)(const std::string&, T&), const char* Expected);
    TResult<unsigned long> StatusRegister();
    TFault BadAnswer(const std::string& Query, const std::string& Answer, const std::string& Expected) const;
    TFault Unsupported(const std::string& What) const;

    TCommandTable FTable;
    std::regex FIdentity;
    std::unique_ptr<ITransport> FTransport;
    TCommandLine FLine;
};

// Fills {value}, {high} and {low} of a command template.
std::string FillTemplate(std::string Template, const std::string& Name, double Value);
// A number as a command takes it: the shortest text that reads back the same, decimal point.
std::string NumberText(double Value);
// `code,"text"` or `code,text` -> the entry; false when the answer has no leading number.
bool ParseErrorAnswer(const std::string& Answer, TCalibratorError& Error);
// `1.5E+00,V,...` -> 1.5 V; units V, MV, UV, A, MA, UA in any case.
bool ParseOutputAnswer(const std::string& Answer, TOutputReading& Reading);

}  // namespace tavrel::calibrator
