// The calls of the port seam, declared once for the seam (os::) and once for the system's own ports
// (os::native::); included by serial_os.h inside each namespace, so deliberately without include guard.
// NOLINTBEGIN(llvm-header-guard)
// Opens exclusively for non-blocking reads and writes; Hint receives extra text for the operator.
int Open(const std::string& Path, THandle& Handle, std::string& Hint);
void Close(THandle Handle);

int SetLineSettings(THandle Handle, int Baud, int Bits, char Parity, int Stop, bool SoftFlow, bool HardFlow);
int SetModemLine(THandle Handle, bool Rts, bool On);
int GetModemLines(THandle Handle, bool& Dsr, bool& Cts);
int Purge(THandle Handle);
int BytesWaiting(THandle Handle, int& Count);
int ReadLineCounters(THandle Handle, TLineCounters& Counters);

// Non-blocking transfers: Count receives what moved; ErrWouldBlock means nothing could move now.
int ReadSome(THandle Handle, std::uint8_t* Buffer, int Length, int& Count);
int WriteSome(THandle Handle, const std::uint8_t* Buffer, int Length, int& Count);

// Waits until the port is readable (or writable), Wake is signalled or TimeoutMs (-1: no limit) passes.
TWaitResult Wait(THandle Handle, THandle Wake, bool ForWrite, int TimeoutMs, int& Error);

// A wake-up object for the port another thread can signal to end Wait at once.
int CreateWake(THandle Port, THandle& Wake);
void SignalWake(THandle Wake);
void CloseWake(THandle Wake);

// The OS's own text for an error code.
std::string ErrorText(int Code);
int LastOsError();
// NOLINTEND(llvm-header-guard)
