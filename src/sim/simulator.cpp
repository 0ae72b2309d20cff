/*
 * Simulates the instrument on a TSimLine. Start runs Run on a worker thread, which waits on the
 * line, reassembles the tool's frames, checks their CRC, answers each command, and streams
 * measurements at the configured rate. Frames are STX ';' body ';' two hex CRC digits ';' ETX,
 * built by BuildFrame and sent through Answer, SendFrame and WriteAll, which apply the fault
 * options (bad CRC, noise, split frames, baud pacing). Counts and the last error are read by other
 * threads under FLock. Stop sets FStop, wakes the line, joins the thread and only then hangs up
 * and drops the line.
 */
#include "simulator.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <numbers>
#include <stdexcept>

#include "protocol/crc_helper.h"
#include "protocol/instrument_facts.h"

namespace tavrel::sim {
namespace {

constexpr std::uint8_t kStx = 0x02;
constexpr std::uint8_t kEtx = 0x03;
// First byte of the acknowledgement bodies built by Acknowledge; kAccepted and kRefused are its
// result byte.
constexpr std::uint8_t kAck = 0x7F;
constexpr std::uint8_t kAccepted = 4;
constexpr std::uint8_t kRefused = 1;
// Bound on bytes buffered after an STX that has no ETX yet; past it HandleInput drops them all.
constexpr std::size_t kMaxInput = 4096;

using protocol::TCRCHelper;

namespace instrument = protocol::instrument;

// Range code of the channel command -> range as the instrument writes it, in volts; "0" when off.
const char* RangeText(char code) {
    const instrument::TRangeFact* range = instrument::RangeOfCode(static_cast<std::uint8_t>(code));
    return range == nullptr ? "0" : range->text;
}

double RangeVolts(char code) {
    const instrument::TRangeFact* range = instrument::RangeOfCode(static_cast<std::uint8_t>(code));
    return range == nullptr ? 0 : range->volts;
}

// Off, or one of the ranges of the channel (0-based).
bool RangeAllowed(int channel, char code) {
    const instrument::TRangeFact* range = instrument::RangeOfCode(static_cast<std::uint8_t>(code));
    // An unknown code is allowed only when it is the off code.
    if (range == nullptr) {
        return code == static_cast<char>(instrument::kRangeOffCode);
    }
    // ChannelRanges takes channels from 1, so channel 0 here asks for channel 1's ranges.
    const auto ranges = instrument::ChannelRanges(channel + 1);
    return std::find(ranges.begin(), ranges.end(), range->volts) != ranges.end();
}

// Empty pieces between semicolons are kept, a trailing one is not: "3;0" gives {"3","0"}, "3;;"
// gives {"3",""}.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> pieces;
    std::string piece;
    for (const char c : text) {
        if (c == ';') {
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) {
        pieces.push_back(piece);
    }
    return pieces;
}

std::string Escaped(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (const std::uint8_t b : bytes) {
        // A backslash is escaped too, so a literal "\x02" in the log can only come from byte 0x02.
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            text += static_cast<char>(b);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02X", b);
            text += hex;
        }
    }
    return text;
}

// The local time of Now; the C library has no thread-safe form common to every system.
std::tm LocalTime(std::time_t Now) {
    std::tm local{};
#ifdef _WIN32
    ::localtime_s(&local, &Now);
#else
    ::localtime_r(&Now, &local);
#endif
    return local;
}

}  // namespace

// Parses comma-separated CHANNEL=VALUE items, e.g. "1=0.5,3=+2" gives {0.5, none, 2}; Hold is
// written only when every item parses, and an empty Text or a trailing comma fails on an empty
// item.
bool ParseHoldValues(const std::string& Text, std::array<std::optional<double>, 3>& Hold, std::string& Error) {
    std::array<std::optional<double>, 3> parsed;
    std::size_t start = 0;
    // The condition uses <= so the item after the last comma is parsed; start then passes
    // Text.size() and the loop ends.
    while (start <= Text.size()) {
        const std::size_t comma = std::min(Text.find(',', start), Text.size());
        const std::string item = Text.substr(start, comma - start);
        const std::size_t equals = item.find('=');
        // Requiring '=' at index 1 allows only a one-digit channel, e.g. "12=1" fails.
        if (equals != 1 || item[0] < '1' || item[0] > '3') {
            Error = "'" + item + "' is not CHANNEL=VALUE with a channel from 1 to 3";
            return false;
        }
        const std::string valueText = item.substr(2);
        // from_chars: a decimal point whatever the locale; it takes no leading '+'.
        const char* first = valueText.c_str() + (valueText.starts_with('+') ? 1 : 0);
        const char* last = valueText.c_str() + valueText.size();
        double value = 0;
        const auto [end, code] = std::from_chars(first, last, value);
        // end != last rejects trailing text such as "1.5x", first == last rejects "" and a lone
        // "+", and isfinite rejects "inf" and "nan", which from_chars accepts.
        if (first == last || code != std::errc() || end != last || !std::isfinite(value)) {
            Error = "'" + valueText + "' is not a number (channel " + item[0] + ")";
            return false;
        }
        // Channel digits '1' to '3' map to slots 0 to 2.
        std::optional<double>& slot = parsed[static_cast<std::size_t>(item[0] - '1')];
        if (slot.has_value()) {
            Error = std::string("channel ") + item[0] + " is given twice";
            return false;
        }
        slot = value;
        start = comma + 1;
    }
    Hold = parsed;
    return true;
}

Simulator::Simulator(TSimOptions Options)
    : FOptions(std::move(Options)),
      FRefuseModes(FOptions.RefuseModes),
      FSilent(FOptions.Silent),
      FRandom(FOptions.Seed) {
    // When the log cannot be opened, FLog stays null and Log writes nothing.
    if (!FOptions.LogFile.empty()) {
#ifdef _WIN32
        FLog = std::fopen(FOptions.LogFile.c_str(), "w");
#else
        FLog = std::fopen(FOptions.LogFile.c_str(), "we");  // not inherited by programs the tool starts
#endif
    }
}

Simulator::~Simulator() {
    // Stop joins the thread before the log is closed, since Run logs.
    Stop();
    if (FLog != nullptr) {
        std::fclose(FLog);
    }
}

// Body "K;1" becomes STX ';' 'K' ';' '1' ';' followed by the two CRC digits, ';' and ETX; the CRC
// is taken while the frame still ends at the ';' after the body.
std::vector<std::uint8_t> Simulator::BuildFrame(const std::vector<std::uint8_t>& Body, bool BadCrc) {
    std::vector<std::uint8_t> frame(Body.size() + 3);
    frame[0] = kStx;
    frame[1] = ';';
    std::copy(Body.begin(), Body.end(), frame.begin() + 2);
    frame.back() = ';';
    const int good = TCRCHelper::CRC7Calc(frame, -1);
    // Flipping the lowest bit always gives a different value, so a bad frame never passes the
    // tool's check.
    const int crc = BadCrc ? (good ^ 0x01) : good;
    char text[3];
    std::snprintf(text, sizeof(text), "%02X", crc);
    frame.push_back(static_cast<std::uint8_t>(text[0]));
    frame.push_back(static_cast<std::uint8_t>(text[1]));
    frame.push_back(';');
    frame.push_back(kEtx);
    // The check the tool's parser makes: CRC text at e-3/e-2 over bytes s..e-4.
    const int last = static_cast<int>(frame.size()) - 1;
    [[maybe_unused]] const bool valid = TCRCHelper::CRC7Check(crc, frame.data(), 0, last - 3);
    // Compiled out under NDEBUG.
    assert(valid != BadCrc);
    return frame;
}

std::vector<std::uint8_t> Simulator::BuildFrame(const std::string& Body, bool BadCrc) {
    return BuildFrame(std::vector<std::uint8_t>(Body.begin(), Body.end()), BadCrc);
}

// Start does nothing without a line, and Run uses FLine without FLock, so the line is set before
// Start.
void Simulator::SetLine(std::unique_ptr<TSimLine> Line) {
    FLine = std::move(Line);
}

void Simulator::SetLastError(const std::string& Text) {
    const std::lock_guard guard(FLock);
    FLastError = Text;
}

void Simulator::Start() {
    // A second Start while a thread exists is ignored; FStart restarts the clock used by the
    // hang-up and stall deadlines and by the measurement drift.
    if (FLine == nullptr || FThread.joinable()) {
        return;
    }
    FStop = false;
    FRunning = true;
    FStart = std::chrono::steady_clock::now();
    FThread = std::thread([this] { Run(); });
}

void Simulator::Stop() {
    // FStop first, so Run's loop and WriteAll stop; Wake then ends a Wait or Sleep in progress;
    // the join comes before the line is hung up and destroyed, so the thread never touches a
    // destroyed line. A second call finds no line and no thread.
    FStop = true;
    if (FLine != nullptr) {
        FLine->Wake();
    }
    if (FThread.joinable()) {
        FThread.join();
    }
    CloseLine();
    FLine.reset();
}

void Simulator::CloseLine() {
    if (FLine != nullptr) {
        FLine->HangUp();
    }
    FRunning = false;
}

void Simulator::Stall() {
    FStall = true;  // seen within one turn of Run, at most 50 ms
}

bool Simulator::Running() const {
    return FRunning;
}

TSimCounts Simulator::Counts() const {
    const std::lock_guard guard(FLock);
    return FCounts;
}

std::string Simulator::LastError() const {
    const std::lock_guard guard(FLock);
    return FLastError;
}

void Simulator::Run() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point nextTick = Clock::now();
    bool stalled = false;
    while (!FStop) {
        const Clock::time_point now = Clock::now();
        // E.g. HangUpAfterMs 5000: five seconds after Start the line is closed and the thread
        // ends; it stays joinable until Stop.
        if (FOptions.HangUpAfterMs > 0 && now - FStart >= std::chrono::milliseconds(FOptions.HangUpAfterMs)) {
            Log("hangup", {});
            CloseLine();  // the tool's side now sees POLLHUP / EIO
            return;
        }
        if (FOptions.StallAfterMs > 0 && now - FStart >= std::chrono::milliseconds(FOptions.StallAfterMs)) {
            FStall = true;
        }
        if (FStall) {
            if (!stalled) {
                stalled = true;
                Log("stall", {});
            }
            FLine->Fill();  // again every turn: a pty moves some of it on to the master and makes room
            // Sleep returns true only after Wake, so a stalled simulator still stops at once.
            if (FLine->Sleep(50)) {
                break;  // Stop
            }
            continue;
        }
        if (FOptions.Flood) {
            FloodOnce();
        }
        int timeout = 50;
        // nextTick starts at the loop's start, so the first measurement goes out at once;
        // afterwards Wait lasts until the next tick, e.g. RateMs 100 and 30 ms since the tick
        // gives 70.
        if (FStreaming && !FSilent) {
            if (now >= nextTick) {
                Answer(Measurement());
                nextTick = now + std::chrono::milliseconds(FOptions.RateMs);
            }
            timeout = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - Clock::now()).count());
            timeout = std::max(timeout, 0);
        }
        if (FOptions.Flood) {
            // A zero timeout makes the loop spin, with one FloodOnce per turn.
            timeout = 0;
        }
        const TSimLine::TEvent event = FLine->Wait(timeout);
        if (event == TSimLine::TEvent::evStop) {
            break;
        }
        if (event == TSimLine::TEvent::evTrouble) {
            // A short pause, so a line whose other side is away does not make the loop spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else if (event == TSimLine::TEvent::evInput) {
            // Longer input arrives over several turns; HandleInput keeps the unfinished frame
            // across calls.
            std::uint8_t buffer[512];
            const std::size_t got = FLine->Read(buffer, sizeof(buffer));
            if (got > 0) {
                HandleInput(buffer, got);
            }
        }
    }
}

// Bytes before an STX are discarded, and a frame runs from an STX to the first ETX after it, e.g.
// "xx" STX ";3;0;HH;" ETX drops "xx" and handles one frame.
void Simulator::HandleInput(const std::uint8_t* Data, std::size_t Length) {
    FInput.insert(FInput.end(), Data, Data + Length);
    for (;;) {
        const auto stx = std::find(FInput.begin(), FInput.end(), kStx);
        if (stx == FInput.end()) {
            FInput.clear();
            return;
        }
        FInput.erase(FInput.begin(), stx);
        const auto etx = std::find(FInput.begin(), FInput.end(), kEtx);
        if (etx == FInput.end()) {
            // An unfinished frame waits for its ETX unless more than kMaxInput bytes are held,
            // then everything is dropped.
            if (FInput.size() > kMaxInput) {
                FInput.clear();
            }
            return;
        }
        const std::vector<std::uint8_t> frame(FInput.begin(), etx + 1);
        FInput.erase(FInput.begin(), etx + 1);
        const int e = static_cast<int>(frame.size()) - 1;
        // The shortest frame, STX ';' one body byte ';' two CRC digits ';' ETX, is 8 bytes, so e
        // is at least 7.
        if (e < 7) {
            Log("rx-short", frame);
            continue;
        }
        const char crcText[3] = {static_cast<char>(frame[static_cast<std::size_t>(e - 3)]),
                                 static_cast<char>(frame[static_cast<std::size_t>(e - 2)]), 0};
        char* end = nullptr;
        const long crc = std::strtol(crcText, &end, 16);
        // strtol must use both digits, e.g. "7G" stops after one and counts as a bad CRC.
        if (end != crcText + 2 || !TCRCHelper::CRC7Check(static_cast<int>(crc), frame.data(), 0, e - 3)) {
            {
                const std::lock_guard guard(FLock);
                ++FCounts.BadCrc;
            }
            Log("rx-bad-crc", frame);
            continue;
        }
        // For STX ";3;0;HH;" ETX, e is 9 and the body is bytes 2 to 4, "3;0".
        const std::string body(frame.begin() + 2, frame.begin() + (e - 4));
        {
            const std::lock_guard guard(FLock);
            ++FCounts.Received;
        }
        Log("rx", std::vector<std::uint8_t>(body.begin(), body.end()));
        HandleCommand(body, frame);
    }
}

void Simulator::HandleCommand(const std::string& Body, const std::vector<std::uint8_t>& /*Raw*/) {
    // Silent or flooding: frames are still counted and logged, but never answered.
    if (FSilent || FOptions.Flood) {
        return;
    }
    const std::vector<std::string> pieces = Split(Body);
    if (pieces.empty() || pieces[0].size() != 1) {
        Log("rx-unknown", std::vector<std::uint8_t>(Body.begin(), Body.end()));
        return;
    }
    const char command = pieces[0][0];
    const std::string sub = pieces.size() > 1 ? pieces[1] : std::string();
    switch (command) {
        // Queries: 0 identity, 7 one measurement, 9 battery, D a fixed pair, K the current mode;
        // other subs get no answer.
        case '3':
            if (sub == "0") {
                Answer("0;" + FOptions.Serial + ";" + std::to_string(FOptions.Month) + ";" +
                       std::to_string(FOptions.Year) + ";" + FOptions.Firmware);
            } else if (sub == "7") {
                Answer(Measurement());
            } else if (sub == "9") {
                Answer(Battery());
            } else if (sub == "D") {
                Answer("D;1048576;524288");
            } else if (sub == "K") {
                Answer("K;" + std::to_string(FMode));
            } else {
                Log("rx-unknown", std::vector<std::uint8_t>(Body.begin(), Body.end()));
            }
            return;
        case '1':
            // "1;1" streams over USB; "1;3" (and the other modes) stop the USB stream.
            FStreaming = sub == "1";
            return;
        case '4': {
            // Only "4;K;1" and "4;K;4" are known; an acknowledgement always goes out, and the mode
            // answer follows only when accepted.
            const bool known = sub == "K" && pieces.size() == 3 && (pieces[2] == "1" || pieces[2] == "4");
            const bool accepted = known && !FRefuseModes;
            Acknowledge('4', 'K', accepted);
            if (accepted) {
                FIppCurrent = false;
                FMode = pieces[2][0] - '0';
                Answer("K;" + std::to_string(FMode));
            }
            return;
        }
        case 'F':
            Acknowledge('F', 0, !FRefuseModes && !sub.empty());
            // Accepted or not, F clears the IPP current layout unless modes are refused.
            FIppCurrent = FIppCurrent && FRefuseModes;
            return;
        case 'E':
            Acknowledge('E', 0, !FRefuseModes);
            // E turns the IPP current layout on unless modes are refused, and otherwise leaves it
            // as it was.
            FIppCurrent = FIppCurrent || !FRefuseModes;
            return;
        case '6':
            // Other subs are ignored without an answer.
            if (sub == "E" || sub == "D") {
                FUsbCharging = sub == "E";
            }
            return;
        case '0': {
            // r1;r2;r3;shunt: the shunt follows channel 3 only.
            bool valid = pieces.size() == 5;
            for (int channel = 0; valid && channel < 3; ++channel) {
                const std::string& code = pieces[static_cast<std::size_t>(channel) + 1];
                valid = code.size() == 1 && RangeAllowed(channel, code[0]);
            }
            char* end = nullptr;
            const long shunt = valid ? std::strtol(pieces[4].c_str(), &end, 10) : 0;
            // end stays null when the codes were invalid; *end == '\0' rejects trailing text in
            // the shunt.
            valid = valid && end != nullptr && *end == '\0' && shunt >= 0;
            if (valid) {
                for (int channel = 0; channel < 3; ++channel) {
                    FRange[channel] = pieces[static_cast<std::size_t>(channel) + 1][0];
                }
                FShunt = static_cast<int>(shunt);
            }
            Acknowledge('0', 0, valid);
            return;
        }
        default:
            Log("rx-unknown", std::vector<std::uint8_t>(Body.begin(), Body.end()));
            return;
    }
}

// Builds "7;v1(r1);v2(r2);v3(r3);shunt;YYYY;MM;DD;hh;mm;ss;" followed by RecordState. Each value
// is the held value if given, else FSource's reading, else a sine drift between 0.1 and 0.9 of the
// range, e.g. 10 V at the peak gives 9.
std::string Simulator::Measurement() {
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
    static constexpr double kPeriods[3] = {20.0, 31.0, 43.0};  // seconds: a slow, distinct drift per channel
    std::string text = "7";
    for (int channel = 0; channel < 3; ++channel) {
        // In the IPP current layout channel 3 reads milliamperes on its 30 mA range.
        const bool current = channel == 2 && FIppCurrent;
        const double range = current ? instrument::kCurrentRangeMilliamps : RangeVolts(FRange[channel]);
        const std::optional<double>& hold = FOptions.Hold[static_cast<std::size_t>(channel)];
        const double value =
            hold.has_value() ? *hold
            : FSource        ? SourceReading(channel, range, current)
                             : range * (0.5 + 0.4 * std::sin(2 * std::numbers::pi * t / kPeriods[channel] + channel));
        char piece[64];
        std::snprintf(piece, sizeof(piece), ";%.5f(%s)", value,
                      current ? instrument::kCurrentRangeText : RangeText(FRange[channel]));
        text += piece;
    }
    char shunt[32];
    // The shunt is sent as the command's value divided by kShuntCommandScale.
    std::snprintf(shunt, sizeof(shunt), ";%g", FShunt / instrument::kShuntCommandScale);
    text += shunt;
    const std::time_t now = std::time(nullptr);
    const std::tm local = LocalTime(now);
    char clock[64];
    // tm_year counts from 1900 and tm_mon from 0.
    std::snprintf(clock, sizeof(clock), ";%04d;%02d;%02d;%02d;%02d;%02d;", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text + clock + FOptions.RecordState;
}

double Simulator::SourceReading(int Channel, double Range, bool Current) {
    // Calls FSource once per channel. A current source reads only on the IPP current channel or
    // across the shunt on channel 3's 0.1 V range, a voltage source only on voltage channels;
    // other pairings read 0 plus noise.
    const TSourceOutput source = FSource();
    double value = 0;
    if (Current && source.Current) {
        value = source.Value * 1000;  // the IPP current input reads milliamperes
    } else if (Channel == 2 && FRange[2] == instrument::RangeOfVolts(0.1)->code && FShunt > 0 && source.Current) {
        // across the shunt, which drops its rated voltage at its nominal current
        value = source.Value / (FShunt / instrument::kShuntCommandScale) * instrument::kShuntDropVolts;
    } else if (!Current && !source.Current) {
        value = source.Value;
    }
    // Noise with a standard deviation of 2e-5 of the range, e.g. 0.2 mV on a 10 V range.
    std::normal_distribution<double> noise(0, Range * 2e-5);
    return value + noise(FRandom);
}

std::string Simulator::Battery() const {
    // Fixed battery figures; only the charging flags follow command 6.
    return std::string("9;U;") + (FUsbCharging ? "C;E" : "D;D") + ";4.10;87;5.02;24";
}

void Simulator::Acknowledge(char Command, std::uint8_t Code, bool Accepted) {
    // 0x7F ; command ; code ; result - the code and result are raw bytes.
    Answer(std::vector<std::uint8_t>{kAck, ';', static_cast<std::uint8_t>(Command), ';', Code, ';',
                                     Accepted ? kAccepted : kRefused});
}

void Simulator::Answer(const std::string& Body) {
    Answer(std::vector<std::uint8_t>(Body.begin(), Body.end()));
}

void Simulator::Answer(const std::vector<std::uint8_t>& Body) {
    // Every answer counts, e.g. CrcErrorEvery 3 corrupts frames 3, 6, 9 and so on; the counts rise
    // even when the write fails.
    ++FFrameNumber;
    const bool bad =
        FOptions.CrcErrorEvery > 0 && FFrameNumber % static_cast<std::uint64_t>(FOptions.CrcErrorEvery) == 0;
    Log(bad ? "tx-bad-crc" : "tx", Body);
    SendFrame(BuildFrame(Body, bad));
    const std::lock_guard guard(FLock);
    ++(bad ? FCounts.SentBadCrc : FCounts.Sent);
}

void Simulator::SendFrame(std::vector<std::uint8_t> Frame) {
    // NoiseBytes random lowercase letters go out before every frame.
    if (FOptions.NoiseBytes > 0) {
        std::uniform_int_distribution<int> letter('a', 'z');
        std::vector<std::uint8_t> noise(static_cast<std::size_t>(FOptions.NoiseBytes));
        for (std::uint8_t& b : noise) {
            b = static_cast<std::uint8_t>(letter(FRandom));
        }
        WriteAll(noise.data(), noise.size());
        const std::lock_guard guard(FLock);
        FCounts.NoiseBytes += noise.size();
    }
    if (!FOptions.SplitFrames) {
        WriteAll(Frame.data(), Frame.size());
        return;
    }
    // Thirds with 3 ms gaps, e.g. a 12-byte frame goes out as 4, 4 and 4 bytes.
    const std::size_t first = Frame.size() / 3;
    const std::size_t second = 2 * Frame.size() / 3;
    WriteAll(Frame.data(), first);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    WriteAll(Frame.data() + first, second - first);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    WriteAll(Frame.data() + second, Frame.size() - second);
}

void Simulator::Pace(std::size_t Length) {
    if (FOptions.Baud <= 0) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // Waits until the previous write would have finished on the wire.
    if (FNextWrite > now) {
        std::this_thread::sleep_until(FNextWrite);
    }
    // 8N1: ten bits on the wire per byte.
    FNextWrite = std::max(FNextWrite, now) +
                 std::chrono::microseconds(static_cast<long long>(Length) * 10 * 1000000 / FOptions.Baud);
}

bool Simulator::WriteAll(const std::uint8_t* Data, std::size_t Length) {
    Pace(Length);
    // Paces before checking FStop; false when stopping, or when the line dropped the data.
    return !FStop && FLine->Write(Data, Length);
}

void Simulator::FloodOnce() {
    // One turn in ten sends 16 uppercase letters, one sends a measurement with a bad CRC, and the
    // other eight a good one; counts rise only when the write succeeds.
    std::uniform_int_distribution<int> pick(0, 9);
    const int kind = pick(FRandom);
    const std::string body = Measurement();
    if (kind == 0) {
        std::uniform_int_distribution<int> letter('A', 'Z');
        std::uint8_t noise[16];
        for (std::uint8_t& b : noise) {
            b = static_cast<std::uint8_t>(letter(FRandom));
        }
        if (WriteAll(noise, sizeof(noise))) {
            const std::lock_guard guard(FLock);
            FCounts.NoiseBytes += sizeof(noise);
        }
        return;
    }
    const bool bad = kind == 1;
    const std::vector<std::uint8_t> frame = BuildFrame(body, bad);
    if (WriteAll(frame.data(), frame.size())) {
        const std::lock_guard guard(FLock);
        ++(bad ? FCounts.SentBadCrc : FCounts.Sent);
    }
}

void Simulator::Log(const char* Direction, const std::vector<std::uint8_t>& Bytes) {
    // The lock keeps lines written by different threads whole; while flooding nothing is logged,
    // and each line is flushed as it is written.
    const std::lock_guard guard(FLock);
    if (FLog == nullptr || FOptions.Flood) {
        return;
    }
    std::fprintf(FLog, "%s %s\n", Direction, Escaped(Bytes).c_str());
    std::fflush(FLog);
}

}  // namespace tavrel::sim
