// tavrel-sim: the Таврель instrument on a pseudo-terminal, for tests and for demonstrations without one.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "calibrator_simulator.h"
#include "simulator.h"

namespace {

// Set by the signal handler and polled by the main loop; a volatile sig_atomic_t is the type a
// handler may safely write.
volatile std::sig_atomic_t gStop = 0;

// Only sets the flag; the main loop notices it within 20 ms and runs the shutdown in normal
// context.
void OnSignal(int) {
    gStop = 1;
}

// Printed whole by -h or --help, after which the program exits with 0 before opening any line.
const char* const kHelp =
    "Usage: tavrel-sim [options] [TTY]\n"
    "\n"
    "Plays the Таврель meter-recorder on a serial line. Without TTY it opens a pseudo-terminal and prints\n"
    "the path to open (for example /dev/pts/3) as the first line of its output; point the tool at that path.\n"
    "With TTY (for example /dev/ttyUSB0 behind a null-modem cable) it plays on that line instead.\n"
    "It answers identity, measurement, battery, memory, mode, step and channel-setting commands, streams\n"
    "measurements after \"1;1\" until \"1;3\", and ignores commands whose CRC is wrong. Stop it with Ctrl+C\n"
    "or SIGTERM; it then prints what it sent and received on standard error.\n"
    "\n"
    "Identity:\n"
    "  --serial N            serial number (default 1234)\n"
    "  --firmware TEXT       firmware version (default 01.05)\n"
    "  --old-firmware        report firmware 00.12, which the tool refuses\n"
    "  --record-state WORD   recording word in measurements: log_off (default), log_on, log_aw, ...\n"
    "Readings:\n"
    "  --hold CH=V[,CH=V...] hold channel CH (1 to 3) at V as the instrument writes it instead of the slow\n"
    "                        drift: volts in every range, mA for channel 3 in the IPP current layout (which\n"
    "                        reads on its 30 mA range); for example --hold 1=0.9,2=-5, a verification session\n"
    "                        with known results (tavrel-check --simulate takes the same list as --sim-hold)\n"
    "Timing:\n"
    "  --rate MS             period of the measurement stream in ms (default 100)\n"
    "Faults:\n"
    "  --crc-error-every N   every Nth frame sent carries a wrong CRC\n"
    "  --split               write each frame in three pieces with short pauses\n"
    "  --noise N             write N printable noise bytes before each frame\n"
    "  --refuse-modes        answer mode and step commands with a refusal\n"
    "  --silent              answer nothing\n"
    "  --hangup-after S      close the line after S seconds (the tool sees the port vanish)\n"
    "  --flood               ignore commands; send valid measurements at full line rate mixed with noise\n"
    "                        and bad-CRC frames (soak tests); counts are printed at the end\n"
    "  --stall-after S       after S seconds play a firmware that hangs but stays enumerated: read and\n"
    "                        answer nothing and keep the line to the simulator full, so that every write\n"
    "                        of the tool waits for room (a pseudo-terminal is filled at once)\n"
    "  --baud N              pace everything written to N baud, 8N1 (on a pseudo-terminal bytes otherwise\n"
    "                        go as fast as the tool reads them; --flood --baud 115200 is a flood at the\n"
    "                        instrument's real line rate)\n"
    "Calibrator (a Fluke 5520A beside the instrument; the instrument's channels then read its output plus noise):\n"
    "  --calibrator          play it on a pseudo-terminal; its path follows the instrument's as\n"
    "                        \"calibrator: PATH\"\n"
    "  --calibrator-tcp PORT play it on a SCPI socket at 127.0.0.1:PORT instead (0: a free port), printed as\n"
    "                        \"calibrator: 127.0.0.1:PORT\"\n"
    "  --calibrator-terminal its terminal mode: echo every line and prompt \"=>\"\n"
    "  --calibrator-settle MS  time from OPER to settled (default 300)\n"
    "  --calibrator-never-settles\n"
    "  --calibrator-refuse-oper  refuse OPER with an error in the queue\n"
    "  --calibrator-error N  put error N in the queue at every OUT\n"
    "  --calibrator-drop-at N  close the line right after the Nth OPER, leaving the output on\n"
    "Other:\n"
    "  --log FILE            write one line per command received (\"rx 3;0\") and per answer sent (\"tx ...\");\n"
    "                        bytes that are not printable are written as \\xNN\n"
    "  --seed N              seed of the noise and flood choices (default 1)\n"
    "  -h, --help            this text\n";

// Accepts only a complete decimal string from 0 to 1000000000, so "", "12x" and "-3" fail; the
// upper bound keeps the cast to int lossless.
bool ParseInt(const char* text, int& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < 0 || parsed > 1000000000L) {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

}  // namespace

// Parses the options, opens the instrument line and, if asked, the calibrator, and prints their
// addresses on standard output. It then runs until a signal arrives or the simulator stops, and
// finally prints counts on standard error.
int main(int argc, char** argv) {
    tavrel::sim::TSimOptions options;
    tavrel::sim::TCalibratorSimOptions calibratorOptions;
    bool calibratorPty = false;
    int calibratorPort = -1;
    std::string tty;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the option's value and advances i past it; a missing value
        // exits with status 2.
        const auto needValue = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tavrel-sim: %s needs a value (see --help)\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        // Like needValue, but the value must also pass ParseInt, so negative numbers are refused
        // here as well.
        const auto needInt = [&](const char* name, int& value) {
            const char* text = needValue(name);
            if (!ParseInt(text, value)) {
                std::fprintf(stderr, "tavrel-sim: %s expects a whole number, not '%s'\n", name, text);
                std::exit(2);
            }
        };
        // Scratch value for options given in seconds or needing a cast; each branch sets it before
        // use.
        int number = 0;
        if (arg == "-h" || arg == "--help") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (arg == "--serial") {
            options.Serial = needValue("--serial");
        } else if (arg == "--firmware") {
            options.Firmware = needValue("--firmware");
        } else if (arg == "--old-firmware") {
            options.Firmware = "00.12";
        } else if (arg == "--record-state") {
            options.RecordState = needValue("--record-state");
        } else if (arg == "--hold") {
            std::string error;
            if (!tavrel::sim::ParseHoldValues(needValue("--hold"), options.Hold, error)) {
                std::fprintf(stderr, "tavrel-sim: --hold: %s\n", error.c_str());
                return 2;
            }
        } else if (arg == "--rate") {
            needInt("--rate", options.RateMs);
            // ParseInt allows 0, so a zero period is refused here.
            if (options.RateMs == 0) {
                std::fprintf(stderr, "tavrel-sim: --rate must be at least 1 ms\n");
                return 2;
            }
        } else if (arg == "--crc-error-every") {
            needInt("--crc-error-every", options.CrcErrorEvery);
        } else if (arg == "--split") {
            options.SplitFrames = true;
        } else if (arg == "--noise") {
            needInt("--noise", options.NoiseBytes);
        } else if (arg == "--refuse-modes") {
            options.RefuseModes = true;
        } else if (arg == "--silent") {
            options.Silent = true;
        } else if (arg == "--hangup-after") {
            needInt("--hangup-after", number);
            // Seconds on the command line become milliseconds in the options; "--hangup-after 2"
            // gives 2000.
            options.HangUpAfterMs = number * 1000;
        } else if (arg == "--flood") {
            options.Flood = true;
        } else if (arg == "--stall-after") {
            needInt("--stall-after", number);
            options.StallAfterMs = number * 1000;
        } else if (arg == "--baud") {
            needInt("--baud", options.Baud);
        } else if (arg == "--log") {
            options.LogFile = needValue("--log");
        } else if (arg == "--seed") {
            needInt("--seed", number);
            // ParseInt keeps the seed within 0 to 1000000000, so the cast never wraps.
            options.Seed = static_cast<std::uint32_t>(number);
        } else if (arg == "--calibrator") {
            calibratorPty = true;
        } else if (arg == "--calibrator-tcp") {
            // Any port given, 0 included, turns the TCP calibrator on, since the default -1 means
            // off; if --calibrator is also given, the pseudo-terminal wins below.
            needInt("--calibrator-tcp", calibratorPort);
        } else if (arg == "--calibrator-terminal") {
            calibratorOptions.TerminalMode = true;
        } else if (arg == "--calibrator-settle") {
            needInt("--calibrator-settle", calibratorOptions.SettleMs);
        } else if (arg == "--calibrator-never-settles") {
            // -1 is the negative value that never sets the settled bit; --calibrator-settle cannot
            // give it, because ParseInt refuses negatives.
            calibratorOptions.SettleMs = -1;
        } else if (arg == "--calibrator-refuse-oper") {
            calibratorOptions.RefuseOperate = true;
        } else if (arg == "--calibrator-error") {
            needInt("--calibrator-error", calibratorOptions.ErrorOnOutput);
        } else if (arg == "--calibrator-drop-at") {
            needInt("--calibrator-drop-at", calibratorOptions.DropAtOperate);
        } else if (!arg.empty() && arg[0] == '-') {
            // Any other argument starting with '-', a lone "-" included, is refused.
            std::fprintf(stderr, "tavrel-sim: unknown option '%s' (see --help)\n", arg.c_str());
            return 2;
        } else if (tty.empty()) {
            // The first argument that is not an option is the TTY, wherever it stands among the
            // options.
            tty = arg;
        } else {
            std::fprintf(stderr, "tavrel-sim: only one TTY may be given\n");
            return 2;
        }
    }

    tavrel::sim::Simulator simulator(options);
    std::string path = tty;
    // Without a TTY a pseudo-terminal is opened, and its path becomes the first line of output.
    if (tty.empty()) {
        path = simulator.OpenPty();
        if (path.empty()) {
            std::fprintf(stderr, "tavrel-sim: %s\n", simulator.LastError().c_str());
            return 1;
        }
    } else if (!simulator.OpenTty(tty)) {
        std::fprintf(stderr, "tavrel-sim: %s\n", simulator.LastError().c_str());
        return 1;
    }
    // Printed before any calibrator line, so a script can take the first line as the instrument's
    // path.
    std::printf("%s\n", path.c_str());
    // Constructed even when unused so that it is in scope for the lambda below; its destructor
    // stops it on return.
    tavrel::sim::CalibratorSimulator calibrator(calibratorOptions);
    if (calibratorPty || calibratorPort >= 0) {
        // The immediately called lambda lets one const string hold either result; ListenTcp's -1
        // becomes an empty string, the same failure mark OpenPty uses.
        const std::string where = calibratorPty ? calibrator.OpenPty()
                                                : [&calibrator, calibratorPort] {
                                                      const int port = calibrator.ListenTcp(calibratorPort);
                                                      return port < 0 ? std::string()
                                                                      : "127.0.0.1:" + std::to_string(port);
                                                  }();
        // Either failure exits with status 1 before any thread starts, after the instrument's path
        // has already been printed.
        if (where.empty()) {
            std::fprintf(stderr, "tavrel-sim: calibrator: %s\n", calibrator.LastError().c_str());
            return 1;
        }
        std::printf("calibrator: %s\n", where.c_str());
        // Output takes the calibrator's lock, so the simulator's thread can read it while the
        // calibrator's worker changes the state.
        simulator.SetInputSource([&calibrator] { return calibrator.Output(); });
        // Started after SetInputSource and before the instrument simulator.
        calibrator.Start();
    }
    // Flushed so that a reader on a pipe sees the addresses at once rather than when the buffer
    // fills.
    std::fflush(stdout);

    // The handlers are installed only after setup, so Ctrl+C during setup ends the process with
    // the default action.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    simulator.Start();
    // Polls every 20 ms; the loop also ends as soon as Running turns false.
    while (gStop == 0 && simulator.Running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The calibrator is not stopped here; its destructor does that on return.
    simulator.Stop();
    const tavrel::sim::TSimCounts counts = simulator.Counts();
    // The casts to unsigned long long match %llu whatever the width of the counters.
    std::fprintf(stderr,
                 "tavrel-sim: sent %llu frames, %llu with a wrong CRC, %llu noise bytes; received %llu commands, "
                 "%llu ignored for their CRC\n",
                 static_cast<unsigned long long>(counts.Sent), static_cast<unsigned long long>(counts.SentBadCrc),
                 static_cast<unsigned long long>(counts.NoiseBytes), static_cast<unsigned long long>(counts.Received),
                 static_cast<unsigned long long>(counts.BadCrc));
    return 0;
}
