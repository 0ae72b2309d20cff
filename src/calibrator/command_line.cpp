/*
 * Exchanges line-based commands and answers with a calibrator over a transport. Send writes a
 * command with CRLF and remembers it as a possible echo. Query then reads into a buffer kept
 * between calls until a line arrives that is neither empty nor such an echo, with leading prompts
 * removed, or until its deadline passes. Discard throws away whatever input is pending.
 */
#include "calibrator/command_line.h"

#include <algorithm>
#include <chrono>

namespace tavrel::calibrator {
namespace {

using Clock = std::chrono::steady_clock;

// Trims spaces, tabs and CR; all-whitespace text gives an empty string.
std::string Trimmed(const std::string& Text) {
    const auto first = Text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = Text.find_last_not_of(" \t\r");
    return Text.substr(first, last - first + 1);
}

bool IsPrompt(const std::string& Text, std::size_t At) {
    // A prompt is "=>", "?>" or "!>" at At; the size check comes first, so a lone "=" at the end
    // is not read past.
    return At + 1 < Text.size() && Text[At + 1] == '>' && (Text[At] == '=' || Text[At] == '?' || Text[At] == '!');
}

}  // namespace

std::string StripPrompts(const std::string& Line) {
    std::string text = Trimmed(Line);
    std::size_t at = 0;
    // Strips several prompts in a row: "=> ?> 1.5" gives "1.5", and a bare "=>" gives an empty
    // line.
    while (IsPrompt(text, at)) {
        at += 2;
        while (at < text.size() && text[at] == ' ') {
            ++at;
        }
    }
    return text.substr(at);
}

TCommandLine::TCommandLine(ITransport& Transport, int AnswerTimeoutMs)
    : FTransport(Transport), FAnswerTimeoutMs(AnswerTimeoutMs) {}

TStatus TCommandLine::Send(const std::string& Command) {
    FEchoes.push_back(Command);
    return FTransport.Write(Command + "\r\n");
}

bool TCommandLine::TakeLine(std::string& Line) {
    for (;;) {
        const auto end = FInput.find('\n');
        if (end == std::string::npos) {
            return false;
        }
        const std::string line = StripPrompts(FInput.substr(0, end));
        FInput.erase(0, end + 1);
        // Skips empty lines and echoes; an answer spelled exactly like a sent command would be
        // skipped too.
        if (line.empty() || std::find(FEchoes.begin(), FEchoes.end(), line) != FEchoes.end()) {
            continue;
        }
        Line = line;
        return true;
    }
}

TResult<std::string> TCommandLine::Query(const std::string& Command, int TimeoutMs) {
    if (TStatus sent = Send(Command); !sent) {
        return sent.Fault();
    }
    // A TimeoutMs of zero or less means the default answer timeout.
    const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs > 0 ? TimeoutMs : FAnswerTimeoutMs);
    std::string line;
    while (!TakeLine(line)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return TFault{TFaultKind::fkTimeout, "Калибратор не ответил на «" + Command + "» за " +
                                                     std::to_string(TimeoutMs > 0 ? TimeoutMs : FAnswerTimeoutMs) +
                                                     " мс (" + FTransport.Describe() + ")"};
        }
        // Read waits only for what is left: 1000 ms with 300 spent gives 700, so the total wait
        // stays within the deadline.
        if (TStatus read = FTransport.Read(FInput, static_cast<int>(left)); !read) {
            return read.Fault();
        }
    }
    // Echoes are dropped only after an answer; after a timeout they are still matched against the
    // lines that follow.
    FEchoes.clear();
    return line;
}

TStatus TCommandLine::Discard() {
    // The echoes stay: in terminal mode the echo of a command sent just before may still be on its way.
    FInput.clear();
    // A calibrator never streams; the bound only keeps a babbling line from holding the driver.
    for (int turn = 0; turn < 64; ++turn) {
        const std::size_t before = FInput.size();
        // A zero wait reads only what is already there; the loop stops at the first read that adds
        // nothing.
        if (TStatus read = FTransport.Read(FInput, 0); !read) {
            return read;
        }
        if (FInput.size() == before) {
            break;
        }
    }
    FInput.clear();
    return {};
}

}  // namespace tavrel::calibrator
