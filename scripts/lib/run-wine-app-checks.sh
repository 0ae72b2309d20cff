#!/usr/bin/env bash
# The Windows build of the whole tool under Wine, headless on a virtual display (Xvfb), in a fresh private
# prefix: the application's own tests, the silent install, the installed program's version, its window,
# --simulate with live readings, --port COM5 against the native simulator on a pseudo-terminal, discovery by
# USB id with a faked ports-class device, the single-instance hand-over, bad ports and a hang-up, and the
# uninstall. Every step waits for what it needs with a time-out, not for a fixed time, so that a loaded
# machine only makes it slower; a failed check writes what it saw (the windows on the display, the programs
# still running, what the simulator received) into wine.log and prints the key lines. Screenshots land in
# build/windows/checks/. Ends with "N passed, M failed".
# Usage: scripts/lib/run-wine-app-checks.sh APP_BUILD NATIVE_BUILD SETUP_EXE QT_PREFIX TEST_PROGRAM...
set -euo pipefail
app=$1 native=$2 setup=$3 qt=$4
test_programs=("${@:5}")
source "$(dirname "$0")/wine-display.sh"
out=$PWD/build/windows/checks
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
sim_program=$native/src/sim/tavrel-sim
title="Поверка Таврель"

rm -rf "$out"
mkdir -p "$out"
log=$out/wine.log
export WINEPREFIX=$out/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WAYLAND_DISPLAY=
installed="$WINEPREFIX/drive_c/Program Files/tavrel-check"
program='C:\Program Files\tavrel-check\tavrel-check.exe'

xvfb_pid= sim_pid= app_pids=()
cleanup() {
    local pid
    for pid in "${app_pids[@]}" "$sim_pid" "$xvfb_pid"; do
        if [ -n "$pid" ]; then
            kill "$pid" 2>/dev/null || true
        fi
    done
    "$wineserver" -k 2>/dev/null || true
}
trap cleanup EXIT

start_display "$log"

# One Wine server for the whole run, kept 60 s after its last program rather than restarted for each. It
# refuses to start in a prefix folder that does not exist yet. Because of the 60 s, "wineserver -w" would wait
# a minute after every program: a program's end is waited for by its own process instead (stop_programs).
mkdir -p "$WINEPREFIX"
"$wineserver" -p 60 2>>"$log" || true
"$wine" wineboot --init >>"$log" 2>&1

passed=0 failed=0
# Runs one check and counts it; its output goes to wine.log, its key lines (note) also to standard output
# when it fails. With --quiet first, a step between checks: only its failure is shown and counted.
check() {
    local quiet=
    if [ "$1" = --quiet ]; then
        quiet=yes
        shift
    fi
    local name=$1 output=$out/check.out result=0
    shift
    "$@" >"$output" 2>&1 || result=$?
    if [ "$result" != 0 ]; then
        seen >>"$output" 2>&1
    fi
    { echo "=== $name"; cat "$output"; } >>"$log"
    if [ "$result" != 0 ]; then
        echo "--- $name: FAILED (see $log)"
        sed -n 's/^> /    /p' "$output"
        failed=$((failed + 1))
    elif [ -z "$quiet" ]; then
        echo "--- $name: ok"
        passed=$((passed + 1))
    fi
}

# What a failed check leaves on the display and on the line.
seen() {
    local id names=()
    for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        names+=("«$(xdotool getwindowname "$id")»")
    done
    note "visible windows: ${#names[@]} ${names[*]}"
    note "programs still running: $(running_programs)"
    if [ -s "$out/sim.log" ]; then
        note "the simulator received: version asked $(received '3;0'), polls $(received '3;7')," \
            "mode commands $(received 'F;'); its log's last line: $(tail -n 1 "$out/sim.log")"
    fi
}

# A Windows path list for WINEPATH: Qt's DLLs and the MinGW runtime, for the test programs in the build.
win_path() {
    local dir result=
    for dir in "$@"; do
        result+="Z:${dir//\//\\};"
    done
    echo "$result"
}
mingw_gcc=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
test_path=$(win_path "$qt/bin" "$mingw_gcc" /usr/x86_64-w64-mingw32/lib)

# The cross-built test programs, each run whole. Qt's variables reach a Windows program only with Wine's
# prefix (WINEQT_QPA_PLATFORM becomes QT_QPA_PLATFORM; Wine keeps the host's QT_* to itself). Without a
# platform named, the window's tests take Qt's minimal one, which draws into images with the system's fonts;
# the main window's take the real Windows one on the virtual display, as their status bar is clicked where the
# mouse cursor is, and the minimal platform has no cursor to move.
test_platform() {
    case $1 in
        app_main_window_test) echo windows ;;
        *) echo minimal:enable_fonts ;;
    esac
}
# Read the protocol and the export back with xmllint and pdftotext, Linux programs a Windows program cannot
# start: left to the Linux run.
linux_readers_tests=Verification.Session_VerdictsJournalAndProtocol:VerificationTab.FinishedSession_ProtocolIssuedOnce_ExportedToArshinFromTheJournal
run_test_program() {
    local program
    program=$(find "$app/tests" -name "$1.exe" | head -n 1)
    WINEPATH=$test_path WINEQT_QPA_PLATFORM=$(test_platform "$1") timeout 900 "$wine" "$program" --gtest_brief=1 \
        "--gtest_filter=-$linux_readers_tests"
}
for test_program in "${test_programs[@]}"; do
    check "tests: $test_program" run_test_program "$test_program"
done

installed_files() {
    [ -f "$installed/tavrel-check.exe" ] && [ -f "$installed/platforms/qwindows.dll" ] &&
        [ -f "$installed/uninstall.exe" ] &&
        [ -f "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$title.lnk" ] &&
        "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\tavrel-check' /v UninstallString
}
check "silent install" timeout 300 "$wine" "$setup" /S
check "installed files, Start-menu entry, uninstaller registered" installed_files

version_printed() {
    local version
    version=$(sed -n 's/^project(tavrel_check VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
    timeout 60 "$wine" "$program" --version | tee "$out/version.txt" | grep -q "$version"
}
check "--version" version_printed

# Starts the installed program with the given arguments.
start_program() {
    "$wine" "$program" "$@" >>"$out/program.log" 2>&1 &
    app_pids+=("$!")
}
running_programs() {
    local pid list=()
    for pid in "${app_pids[@]}"; do
        if running "$pid"; then
            list+=("$pid")
        fi
    done
    echo "${list[*]:-none}"
}
visible_count() {
    xdotool search --onlyvisible --name "$1" 2>/dev/null | wc -l
}
no_main_window() {
    [ "$(visible_count "$title")" = 0 ]
}
# Ends every started program and waits until it is gone with its window: a program still alive would take
# the next start over through the single-instance hand-over.
stop_programs() {
    local pid
    for pid in "${app_pids[@]}"; do
        stop_process "$pid"
    done
    app_pids=()
    wait_until 20 no_main_window
}

# The main window, visible (within 60 s) and drawn: its id is left in $window.
window_ready() {
    window=
    wait_until 60 main_window_visible && wait_until 30 settled "$window"
}
main_window_visible() {
    window=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n 1)
    [ -n "$window" ]
}
# Whether a window has been drawn and stays so: two captures 0.3 s apart, the same and not of one colour.
settled() {
    import -window "$1" "$out/settle-1.png" && sleep 0.3 && import -window "$1" "$out/settle-2.png" &&
        [ "$(identify -format %k "$out/settle-1.png")" -gt 16 ] && [ "$(difference settle-1 settle-2)" = 0 ]
}
shot() {
    import -window root "$out/$1.png"
}
# How many pixels differ between two screenshots, within a region (WxH+X+Y) if one is given; nothing when
# they cannot be compared (a file missing, sizes that differ).
difference() {
    local result
    result=$(compare -metric AE ${3:+-crop "$3"} "$out/$1.png" "$out/$2.png" null: 2>&1 || true)
    [[ $result =~ ^[0-9]+ ]] && echo "${BASH_REMATCH[0]}"
}
images_differ() {
    local pixels
    pixels=$(difference "$@") && [ "$pixels" != 0 ]
}
# Clicks at a point of the main window's client area.
click() {
    xdotool mousemove --window "$window" "$1" "$2" click 1
}
connect_button() {
    local width
    width=$(xdotool getwindowgeometry --shell "$window" | sed -n 's/^WIDTH=//p')
    click $((width - 64)) 90
}

window_shown() {
    start_program
    window_ready && shot window
}
check "window shown" window_shown

one_main_window() {
    [ "$(visible_count "$title")" = 1 ]
}
second_start_hands_over() {
    timeout 60 "$wine" "$program" && wait_until 10 one_main_window
}
check "second start brings the first forward and exits 0" second_start_hands_over
check --quiet "the programs of the check ended" stop_programs

# Readings live: the channels' region of the screen changes between two screenshots.
readings_change() {
    shot simulate-1 && sleep 1.5 && shot simulate-2 && images_differ simulate-1 simulate-2 1280x500+0+300
}
simulate_shows_readings() {
    start_program --simulate
    # Twice: the first change may be the connection's own (the banner), the second is the readings'.
    window_ready && connect_button && wait_until 30 readings_change && wait_until 15 readings_change
}
check "--simulate connects and shows live readings" simulate_shows_readings
# The page below the tabs: the main page's mode group and logo, the «Поверка» page's session fields.
page_switched() {
    shot verification && images_differ simulate-2 verification 1280x110+0+200
}
verification_tab() {
    # The third tab, after «Главная» and «Разработчик».
    click 215 12 && wait_until 15 page_switched
}
check "«Поверка» tab shown" verification_tab
check --quiet "the programs of the check ended" stop_programs

# The native simulator on a fresh pseudo-terminal, which COM5 of the prefix points at.
pty_named() {
    [ -s "$out/sim.out" ] && [ -e "$(head -n 1 "$out/sim.out")" ]
}
start_simulator() {
    : >"$out/sim.log"
    : >"$out/sim.out"
    "$sim_program" --log "$out/sim.log" >"$out/sim.out" 2>>"$log" &
    sim_pid=$!
    wait_until 15 pty_named && ln -sfn "$(head -n 1 "$out/sim.out")" "$WINEPREFIX/dosdevices/com5"
}
# Ends the simulator; its pseudo-terminal hangs up as an unplugged USB port vanishes.
stop_simulator() {
    if [ -n "$sim_pid" ]; then
        stop_process "$sim_pid"
    fi
    sim_pid=
}
received() {
    grep -c "^rx $1" "$out/sim.log" || true
}
# The version asked and at least the given number of measurements polled.
polled() {
    [ "$(received '3;0')" -ge 1 ] && [ "$(received '3;7')" -ge "$1" ]
}
# «Uпп потенциал» sends the mode and then its step command, which nothing else sends.
mode_changed() {
    [ "$(received 'F;')" -ge 1 ]
}
polls_stopped() {
    local polls
    polls=$(received '3;7')
    sleep 3
    [ "$(received '3;7')" = "$polls" ]
}

# «Uпп потенциал», the second item of the mode group, changes the layout.
com5_conversation() {
    start_simulator && start_program --port COM5 && window_ready && connect_button && wait_until 30 polled 2 &&
        shot com5-connected && click 40 72 && wait_until 15 mode_changed && connect_button &&
        wait_until 20 polls_stopped && shot com5-disconnected
}
check "--port COM5: connect, version, polls, a mode change, disconnect" com5_conversation
check --quiet "the programs of the check ended" stop_programs
stop_simulator

discovery_by_usb_id() {
    local helper
    helper=$(find "$app/tests" -name fake_port_device.exe | head -n 1)
    WINEPATH=$test_path "$wine" "$helper" 'USB\VID_0483&PID_5740&REV_0200' COM5 &&
        start_simulator && start_program && window_ready && connect_button && wait_until 30 polled 1 &&
        shot discovery
}
check "found by USB id with no arguments" discovery_by_usb_id
check --quiet "the programs of the check ended" stop_programs
stop_simulator

error_box_shown() {
    local box
    box=$(xdotool search --onlyvisible --name "Ошибка" 2>/dev/null | head -n 1)
    [ -n "$box" ] && settled "$box"
}
# A port error shows the error box; its screenshot is left for the reader.
error_box_for() {
    local name=$1
    shift
    start_program "$@" && window_ready && connect_button && wait_until 30 error_box_shown && shot "$name"
}
check "a port name that does not exist: error box" error_box_for port-missing --port COM9
check --quiet "the programs of the check ended" stop_programs
unplugged() {
    start_simulator && start_program --port COM5 && window_ready && connect_button && wait_until 30 polled 2 &&
        stop_simulator && wait_until 30 error_box_shown && shot unplugged
}
check "the instrument unplugged during the session: error box" unplugged
check --quiet "the programs of the check ended" stop_programs
stop_simulator

user_data="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/tavrel-check"
program_folder_gone() {
    [ ! -e "$installed" ]
}
uninstall_keeps_user_data() {
    mkdir -p "$user_data"
    echo kept >"$user_data/uninstall-marker"
    "$wine" "$installed/uninstall.exe" /S && wait_until 60 program_folder_gone &&
        [ -f "$user_data/uninstall-marker" ] &&
        [ ! -e "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$title.lnk" ]
}
check "uninstall removes the program and keeps the user's data" uninstall_keeps_user_data

echo "Windows checks: $passed passed, $failed failed"
[ "$failed" = 0 ]
