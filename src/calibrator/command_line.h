#pragma once

#include <string>
#include <vector>

#include "calibrator/fault.h"
#include "calibrator/transport.h"

namespace tavrel::calibrator {

// Command lines over a transport, in either mode of the calibrator's line: computer mode (answers only)
// or terminal mode, where every command comes back as an echo and each line is followed by a prompt
// ("=>", or "?>" and "!>" after a fault). Echoes, prompts and empty lines are dropped, so a query answers
// with the calibrator's answer line in both modes.
class TCommandLine {
  public:
    TCommandLine(ITransport& Transport, int AnswerTimeoutMs);

    // Writes the command and CR LF.
    TStatus Send(const std::string& Command);
    // Sends and returns the first answer line; TimeoutMs 0 takes the default answer time-out.
    TResult<std::string> Query(const std::string& Command, int TimeoutMs = 0);
    // Drops whatever the calibrator sent before (a late answer, a prompt) so the next answer is ours.
    TStatus Discard();
    int AnswerTimeoutMs() const { return FAnswerTimeoutMs; }

  private:
    bool TakeLine(std::string& Line);

    ITransport& FTransport;
    int FAnswerTimeoutMs;
    std::string FInput;
    std::vector<std::string> FEchoes;  // commands sent since the last answer, as terminal mode echoes them
};

// "=>OUT 1 V" -> "OUT 1 V": the prompts a terminal-mode line may start with, and spaces.
std::string StripPrompts(const std::string& Line);

}  // namespace tavrel::calibrator
