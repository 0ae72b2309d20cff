#!/usr/bin/env bash
# Cross-builds the win64 preset and runs the Windows build's tests under Wine, headless and in a private
# prefix inside the build folder: the protocol, bus, link and calibrator unit tests, then the Win32 serial
# port on COM5, which the prefix maps to a pseudo-terminal played by the natively built tavrel-sim.
# Usage: scripts/lib/run-wine-tests.sh [NATIVE_BUILD_DIR]   (default build/ci; it must hold src/sim/tavrel-sim)
set -euo pipefail
cd "$(dirname "$0")/../.."
native=${1:-build/ci}
sim_program=$native/src/sim/tavrel-sim
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
build=build/win64

[ -x "$sim_program" ] || cmake --build "$native" --target tavrel-sim

echo "=== preset win64 (mingw-w64 cross build, tests under Wine)"
cmake --preset win64 >/dev/null
cmake --build --preset win64

export WINEPREFIX=$PWD/$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY= WAYLAND_DISPLAY=
mkdir -p "$WINEPREFIX"
log=$build/wine.log
: >"$log"
# One server for the whole stage; its own diagnostics (an object dump when a line hangs up) go to the log.
"$wineserver" -p 60 2>>"$log" || true  # already running: reused
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    "$wineserver" -k 2>/dev/null || true
}
trap cleanup EXIT
"$wine" wineboot --init >>"$log" 2>&1

# std::latch of mingw-w64's libstdc++ 12 loses wake-ups here (a two-thread hand-off through one hangs now
# and then; the toolchain file fixes the same fault of its semaphores): the two bus cases that hand off
# through a latch run in the native stages only.
GTEST_FILTER=-Messaging_Unsubscribe.FromAnotherThreadReturnsOnlyAfterTheRunningHandlerReturned:ManualPlatform.DestructionRunsWorkAlreadyHandedToWorkers \
    ctest --preset win64

# Starts tavrel-sim on a fresh pseudo-terminal and points COM5 at it.
start_simulator() {
    local out=$build/tavrel-sim.out
    : >"$out"
    "$sim_program" "$@" >"$out" 2>>"$log" &
    sim_pid=$!
    for _ in $(seq 50); do
        [ -s "$out" ] && break
        sleep 0.1
    done
    ln -sfn "$(head -n 1 "$out")" "$WINEPREFIX/dosdevices/com5"
}
stop_simulator() {
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
}

# Runs one test program on COM5 against a fresh simulator started with the given options.
run_on_com5() {
    local program=$1 filter=$2
    shift 2
    start_simulator "$@"
    TAVREL_TEST_COM=COM5 "$wine" "$build/tests/link/win32/$program.exe" --gtest_filter="$filter" --gtest_brief=1
    stop_simulator
}

echo "=== Win32 serial port and exchange on COM5 (tavrel-sim on a pseudo-terminal)"
run_on_com5 link_win32_serial_port_test '-*HangUp*'
run_on_com5 link_win32_exchange_test '-*HangUp*'
run_on_com5 link_win32_serial_port_test '*HangUp*' --hangup-after 2
run_on_com5 link_win32_exchange_test '*HangUp*' --hangup-after 2
echo "Wine stage passed."
