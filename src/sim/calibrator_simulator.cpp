/*
 * Plays a calibrator's command interface on a TSimLine. Start launches a worker thread that runs
 * Run, which waits on the line; ReadClient splits the arriving bytes into lines ended by CR or LF,
 * and HandleLine passes each line to Execute, writes any answer and, when configured, drops the
 * line after a chosen OPER. Execute and its helpers keep the output state under FLock: the operate
 * flag, the value, volts or amperes, the limits, the settle start and the error queue. Because of
 * that lock, Output, Operating, Received and the setters may be called from other threads while
 * the worker runs. The line must be opened before Start; Stop wakes and joins the worker, then
 * hangs up and releases the line.
 */
#include "calibrator_simulator.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tavrel::sim {
namespace {

using Clock = std::chrono::steady_clock;

// Codes queued for ERR?: 1 for bad syntax or parameters, 2 for an entry outside the LIMIT range, 3
// for a refused OPER.
constexpr int kErrorSyntax = 1;
constexpr int kErrorLimit = 2;
constexpr int kErrorOperate = 3;

// Works on its by-value copy and returns it with every byte upper-cased; the cast to unsigned char
// keeps toupper defined for bytes above 127.
std::string Upper(std::string Text) {
    for (char& c : Text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return Text;
}

// Strips only spaces and tabs, not CR or LF, from both ends; empty or all-blank text gives an
// empty string, and " 5 V " gives "5 V".
std::string Trim(const std::string& Text) {
    const auto first = Text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return Text.substr(first, Text.find_last_not_of(" \t") - first + 1);
}

// "1.5 MV" -> 0.0015 volts; false for anything else than a number and V, MV, UV, A, MA, UA.
bool ParseQuantity(const std::string& Text, double& Value, bool& Current) {
    const std::string text = Upper(Trim(Text));
    char* end = nullptr;
    // strtod takes the leading number, exponents included, and leaves end on the first byte after
    // it; with no digits end stays at the start, which is rejected, as are infinities and NaN.
    Value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(Value)) {
        return false;
    }
    std::string unit = Trim(end);
    double scale = 1;
    // Only a two-letter unit can carry a prefix, so "MV" becomes scale 1e-3 with unit "V", while
    // "M" or "MMV" fail the check below. Trace: "1.5 mV" upper-cases to "1.5 MV", giving 0.0015
    // with Current false.
    if (unit.size() == 2 && (unit[0] == 'M' || unit[0] == 'U')) {
        scale = unit[0] == 'M' ? 1e-3 : 1e-6;
        unit.erase(0, 1);
    }
    if (unit != "V" && unit != "A") {
        return false;
    }
    Value *= scale;
    Current = unit == "A";
    return true;
}

// " 0 HZ": the DC form of the frequency argument.
bool IsZeroHertz(const std::string& Text) {
    // Case is folded and spaces before HZ are allowed, so "0 hz" and "0.0HZ" pass; "0 KHZ" fails
    // because text follows the number, and "5 HZ" fails the zero test.
    std::string text = Upper(Trim(Text));
    if (!text.ends_with("HZ")) {
        return false;
    }
    text = Trim(text.substr(0, text.size() - 2));
    char* end = nullptr;
    const double hertz = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && hertz == 0;
}

}  // namespace

CalibratorSimulator::CalibratorSimulator(TCalibratorSimOptions Options) : FOptions(std::move(Options)) {}

CalibratorSimulator::~CalibratorSimulator() {
    // Stopping here joins the worker before the members it uses are destroyed.
    Stop();
}

std::string CalibratorSimulator::OpenLoopback() {
    std::string name;
    // On failure FLine stays null, which makes Start return at once, and the returned name is
    // empty.
    FLine = OpenLoopbackLine("CALIBRATOR", name);
    if (FLine == nullptr) {
        SetLastError("no free name for an in-process line");
    }
    return name;
}

void CalibratorSimulator::SetLastError(const std::string& Text) {
    const std::lock_guard guard(FLock);
    FLastError = Text;
}

void CalibratorSimulator::Start() {
    // Without a line there is nothing to serve, and a running worker is never started twice.
    if (FLine == nullptr || FThread.joinable()) {
        return;
    }
    // Cleared before the thread starts, so a Start after an earlier Stop and a newly opened line
    // does not leave its loop at once.
    FStop = false;
    FThread = std::thread([this] { Run(); });
}

void CalibratorSimulator::Stop() {
    // Set before the wake so the worker, once its Wait returns, sees the flag and leaves the loop.
    FStop = true;
    if (FLine != nullptr) {
        FLine->Wake();
    }
    if (FThread.joinable()) {
        FThread.join();
    }
    if (FLine != nullptr) {
        FLine->HangUp();  // the tool sees the calibrator gone: a loopback line outlives this end while opened
    }
    // Released only after the join, so the worker never touches a freed line; a later Start
    // returns at once until a new line is opened.
    FLine.reset();
}

void CalibratorSimulator::Run() {
    while (!FStop) {
        // The 100 ms timeout makes the loop recheck FStop at least that often even if no event
        // arrives.
        switch (FLine->Wait(100)) {
            case TSimLine::TEvent::evStop:
                return;
            case TSimLine::TEvent::evInput:
                ReadClient();
                break;
            case TSimLine::TEvent::evTrouble:
                FLine->Sleep(10);  // the tool's side is away
                break;
            case TSimLine::TEvent::evTimeout:
                break;
        }
    }
}

void CalibratorSimulator::ReadClient() {
    std::uint8_t buffer[512];
    // A command may arrive in several pieces; FInput keeps the unfinished tail between calls.
    const std::size_t got = FLine->Read(buffer, sizeof(buffer));
    if (got == 0) {
        FInput.clear();  // input announced but nothing there: the tool's side closed, a half command with it
        return;
    }
    FInput.append(reinterpret_cast<const char*>(buffer), got);
    // A dropped line empties FInput, which ends the loop.
    for (std::size_t end = FInput.find_first_of("\r\n"); end != std::string::npos; end = FInput.find_first_of("\r\n")) {
        // A CR LF pair ends the line at the CR, and the LF left behind gives an empty line that is
        // skipped. Example: "*IDN?\r\nOPER" handles "*IDN?", skips the empty line and keeps "OPER"
        // until its terminator arrives.
        const std::string line = Trim(FInput.substr(0, end));
        FInput.erase(0, end + 1);
        if (!line.empty()) {
            HandleLine(line);
        }
    }
}

void CalibratorSimulator::DropClient() {
    FLine->HangUp();  // the tool's side sees the line gone; a socket takes the next connection
    // Discards a half-received command so it cannot join the next client's first line.
    FInput.clear();
}

void CalibratorSimulator::Write(const std::string& Text) {
    FLine->Write(reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size());
}

void CalibratorSimulator::HandleLine(const std::string& Line) {
    // The lock covers only recording the line and reading TerminalMode; the writes run outside it,
    // so a slow line never blocks Output or the setters on other threads.
    bool terminal = false;
    {
        const std::lock_guard guard(FLock);
        FReceived.push_back(Line);
        terminal = FOptions.TerminalMode;
    }
    if (terminal) {
        // Terminal mode sends the echo first, then the answer, then the prompt.
        Write(Line + "\r\n");
    }
    std::string answer;
    const bool understood = Execute(Line, answer);
    if (!answer.empty()) {
        Write(answer + "\r\n");
    }
    bool drop = false;
    {
        const std::lock_guard guard(FLock);
        // FOperateCount counts every OPER, refused or not, and the check runs after every line, so
        // with DropAtOperate 2 the drop comes right after the second OPER line.
        drop = FOptions.DropAtOperate > 0 && FOperateCount == FOptions.DropAtOperate;
        if (drop) {
            FOptions.DropAtOperate = 0;  // once: a reconnected tool finds the output still on
        }
    }
    if (drop) {
        DropClient();
        return;
    }
    // No prompt follows a drop, since the line is already hung up; "?>" marks a command Execute
    // did not understand.
    if (terminal) {
        Write(understood ? "=>" : "?>");
    }
}

void CalibratorSimulator::PushError(int Code, const std::string& Text) {
    // The queue has no bound; entries leave only through ERR?, oldest first, or *CLS. It is called
    // only from Execute and its helpers, with FLock held.
    FErrors.push_back({Code, Text});
}

bool CalibratorSimulator::Execute(const std::string& Command, std::string& Answer) {
    // Matching uses the upper-cased text, and only exact strings match, so "*IDN ?" is a syntax
    // error; OUT and LIMIT get the original arguments, which ParseQuantity upper-cases itself.
    // REMOTE and LOCAL are accepted with no effect and no answer.
    const std::string upper = Upper(Command);
    const std::lock_guard guard(FLock);
    if (upper == "*IDN?") {
        Answer = FOptions.Identity;
    } else if (upper == "*RST") {
        // *RST returns to standby at 0 V, but it keeps the error queue, the LIMIT values and the
        // operate count.
        FOperate = false;
        FCurrent = false;
        FValue = 0;
    } else if (upper == "*CLS") {
        FErrors.clear();
    } else if (upper == "*OPC?") {
        Answer = "1";
    } else if (upper == "REMOTE" || upper == "LOCAL") {
    } else if (upper == "OPER") {
        // Counted before the refusal check, so a refused OPER still moves the drop counter.
        ++FOperateCount;
        if (FOptions.RefuseOperate) {
            PushError(kErrorOperate, "Can't enter operate: output interlock");
        } else {
            FOperate = true;
            // Settling restarts at each entry to operate; ISR? shows the settled bit once SettleMs
            // has passed from here.
            FSettleFrom = Clock::now();
        }
    } else if (upper == "STBY") {
        FOperate = false;
    } else if (upper == "ISR?") {
        Answer = StatusRegister();
    } else if (upper == "ERR?") {
        if (FErrors.empty()) {
            Answer = "0,\"No Error\"";
        } else {
            // The answer has the form code,"text", for example 2,"Entry exceeds the output limit";
            // each query removes one entry.
            Answer = std::to_string(FErrors.front().Code) + ",\"" + FErrors.front().Text + "\"";
            FErrors.pop_front();
        }
    } else if (upper == "OUT?") {
        char text[96];
        // The value goes out in scientific notation with six decimals, followed by the unit and
        // fixed zero fields, even in standby. Example: 1.5 V gives
        // 1.500000E+00,V,0.00E+00,0,0.00E+00.
        std::snprintf(text, sizeof(text), "%.6E,%s,0.00E+00,0,0.00E+00", FValue, FCurrent ? "A" : "V");
        Answer = text;
    } else if (upper.starts_with("OUT ")) {
        // substr(4) skips "OUT " in the original text, so error messages echo the arguments as
        // they were sent.
        return ExecuteOut(Command.substr(4));
    } else if (upper.starts_with("LIMIT ")) {
        return ExecuteLimit(Command.substr(6));
    } else {
        PushError(kErrorSyntax, "Bad syntax: " + Command);
        return false;
    }
    return true;
}

// "OUT <value> <unit>[, 0 HZ]": DC only; the frequency, when given, must be zero.
bool CalibratorSimulator::ExecuteOut(const std::string& Arguments) {
    // Without a comma the whole text is the quantity and the output is DC; with a comma, the part
    // after it must be zero hertz.
    const std::size_t comma = Arguments.find(',');
    double value = 0;
    bool current = false;
    const bool dc = comma == std::string::npos || IsZeroHertz(Arguments.substr(comma + 1));
    if (!ParseQuantity(Arguments.substr(0, comma), value, current) || !dc) {
        PushError(kErrorSyntax, "Bad parameter: OUT " + Arguments);
        return false;
    }
    // The injected error replaces setting the value, yet the command still counts as understood,
    // as with the limit error below.
    if (FOptions.ErrorOnOutput != 0) {
        PushError(FOptions.ErrorOnOutput, "Output overload: check the connections");
        return true;
    }
    // Index 0 holds the volt limits and index 1 the ampere limits.
    const std::size_t kind = current ? 1 : 0;
    // The bounds are inclusive: with the default volt limits, 1020 V is taken, while 1020.001 V
    // queues error 2 and keeps the old value.
    if (value > FLimitHigh[kind] || value < FLimitLow[kind]) {
        PushError(kErrorLimit, "Entry exceeds the output limit");
        return true;
    }
    FValue = value;
    FCurrent = current;
    // A new value restarts settling even while operating, so ISR? clears the settled bit until
    // SettleMs passes again.
    FSettleFrom = Clock::now();
    // The check is on magnitude, so -50 V also forces standby; a current never does.
    if (!current && std::fabs(value) > 33) {
        FOperate = false;  // the calibrator drops to standby when a value above 33 V is entered
    }
    return true;
}

// "LIMIT <high> <unit>, <low> <unit>"
bool CalibratorSimulator::ExecuteLimit(const std::string& Arguments) {
    // Both quantities must be present and of one kind, with low not above high. Example: "10 V,
    // -10 V" sets the volt limits to 10 and -10 and leaves the ampere limits as they were.
    const std::size_t comma = Arguments.find(',');
    double high = 0;
    double low = 0;
    bool highCurrent = false;
    bool lowCurrent = false;
    if (comma == std::string::npos || !ParseQuantity(Arguments.substr(0, comma), high, highCurrent) ||
        !ParseQuantity(Arguments.substr(comma + 1), low, lowCurrent) || highCurrent != lowCurrent || low > high) {
        PushError(kErrorSyntax, "Bad parameter: LIMIT " + Arguments);
        return false;
    }
    FLimitHigh[highCurrent ? 1 : 0] = high;
    FLimitLow[highCurrent ? 1 : 0] = low;
    return true;
}

// Bit 0 (1) means operating, bit 7 (128) means a voltage above 33 V, and bit 12 (4096) means
// settled; in standby the answer is 0. Example: OUT 50 V forces standby, and a later OPER gives 1
// + 128, then 4225 once settled. Called only from Execute, under FLock.
std::string CalibratorSimulator::StatusRegister() {
    unsigned value = 0;
    if (FOperate) {
        value |= 1U << 0U;
        if (!FCurrent && std::fabs(FValue) > 33) {
            value |= 1U << 7U;
        }
        const int settle = FOptions.SettleMs;
        // A negative SettleMs never sets the bit; 0 sets it at once.
        if (settle >= 0 && Clock::now() - FSettleFrom >= std::chrono::milliseconds(settle)) {
            value |= 1U << 12U;
        }
    }
    return std::to_string(value);
}

TSourceOutput CalibratorSimulator::Output() const {
    const std::lock_guard guard(FLock);
    // In standby the value reads zero, but the unit stays that of the last entry.
    return FOperate ? TSourceOutput{FValue, FCurrent} : TSourceOutput{0, FCurrent};
}

bool CalibratorSimulator::Operating() const {
    const std::lock_guard guard(FLock);
    return FOperate;
}

std::vector<std::string> CalibratorSimulator::Received() const {
    const std::lock_guard guard(FLock);
    // Returned as a copy, so callers read it without holding the lock while the worker appends.
    return FReceived;
}

std::string CalibratorSimulator::LastError() const {
    const std::lock_guard guard(FLock);
    return FLastError;
}

void CalibratorSimulator::SetRefuseOperate(bool Value) {
    // The setters take the same lock Execute holds, so a change applies from the next command on.
    const std::lock_guard guard(FLock);
    FOptions.RefuseOperate = Value;
}

void CalibratorSimulator::SetSettleMs(int Value) {
    const std::lock_guard guard(FLock);
    FOptions.SettleMs = Value;
}

void CalibratorSimulator::SetErrorOnOutput(int Code) {
    const std::lock_guard guard(FLock);
    FOptions.ErrorOnOutput = Code;
}

void CalibratorSimulator::SetDropAtOperate(int Count) {
    const std::lock_guard guard(FLock);
    // The count is relative to now: with three OPERs already seen, Count 1 drops the line right
    // after the fourth.
    FOptions.DropAtOperate = FOperateCount + Count;
}

}  // namespace tavrel::sim
