#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim_line.h"
#include "source_output.h"

// Plays a calibrator of the Fluke 5500A family (5520A by default) on a pseudo-terminal, a TCP socket on the
// loopback interface or an in-process loopback line, with the faults a session must survive.
namespace tavrel::sim {

struct TCalibratorSimOptions {
    std::string Identity = "FLUKE,5520A,9876543,2.61+1.3+2.0+*";
    bool TerminalMode = false;  // echo every line and prompt "=>" after it, as the calibrator's terminal mode
    bool RefuseOperate = false;
    int ErrorOnOutput = 0;      // put this error code in the queue at every OUT; 0 never
    int SettleMs = 300;         // from OPER or a new value to the settled bit; negative: never settles
    int DropAtOperate = 0;      // close the line once, right after the Nth OPER (the output stays on); 0 never
};

class CalibratorSimulator {
  public:
    explicit CalibratorSimulator(TCalibratorSimOptions Options);
    ~CalibratorSimulator();
    CalibratorSimulator(const CalibratorSimulator&) = delete;
    CalibratorSimulator& operator=(const CalibratorSimulator&) = delete;

#ifndef _WIN32
    // Opens a pseudo-terminal and returns the path the tool opens; empty on failure (see LastError).
    std::string OpenPty();
    // Listens on 127.0.0.1 (only there); Port 0 takes a free one. Returns the port, or -1.
    int ListenTcp(int Port);
#endif
    // Opens an in-process line and returns the port name under which this process's serial port opens it;
    // empty on failure.
    std::string OpenLoopback();
    void Start();
    void Stop();

    // What is on the output terminals: zero in standby. Any thread (the instrument simulator reads it).
    TSourceOutput Output() const;
    bool Operating() const;
    // Every command line received, in order (for the tests).
    std::vector<std::string> Received() const;
    std::string LastError() const;

    void SetRefuseOperate(bool Value);
    void SetSettleMs(int Value);
    void SetErrorOnOutput(int Code);
    // Drops the line at the Count-th OPER from now.
    void SetDropAtOperate(int Count);

  private:
    struct TError {
        int Code;
        std::string Text;
    };

    void Run();
    void ReadClient();
    void HandleLine(const std::string& Line);
    // Empty text: no answer; the bool says whether the command was understood.
    bool Execute(const std::string& Command, std::string& Answer);
    bool ExecuteOut(const std::string& Arguments);
    bool ExecuteLimit(const std::string& Arguments);
    std::string StatusRegister();
    void Write(const std::string& Text);
    void DropClient();
    void SetLastError(const std::string& Text);
    void PushError(int Code, const std::string& Text);

    TCalibratorSimOptions FOptions;
    std::unique_ptr<TSimLine> FLine;  // replaced only while the thread does not run
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::string FInput;

    mutable std::mutex FLock;  // everything below
    bool FOperate = false;
    bool FCurrent = false;
    double FValue = 0;
    double FLimitHigh[2] = {1020, 20.5};  // volts, amperes: the 5520A's own range
    double FLimitLow[2] = {-1020, -20.5};
    std::chrono::steady_clock::time_point FSettleFrom;
    int FOperateCount = 0;
    std::deque<TError> FErrors;
    std::vector<std::string> FReceived;
    std::string FLastError;
};

}  // namespace tavrel::sim
