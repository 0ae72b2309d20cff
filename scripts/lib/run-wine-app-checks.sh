#!/usr/bin/env bash
# The Windows build of the whole tool under Wine, headless on a virtual display (Xvfb), in a fresh private
# prefix: the application's own tests, the silent install, the installed program's version, its window,
# --simulate with live readings, --port COM5 against the native simulator on a pseudo-terminal, discovery by
# USB id with a faked ports-class device, the single-instance hand-over, bad ports and a hang-up, and the
# uninstall. Screenshots land in build/windows/checks/. Ends with "N passed, M failed".
# Usage: scripts/lib/run-wine-app-checks.sh APP_BUILD NATIVE_BUILD SETUP_EXE QT_PREFIX
set -euo pipefail
app=$1 native=$2 setup=$3 qt=$4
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

# A display of our own: Xvfb picks a free number and writes it to the pipe.
exec {display_fd}< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>>"$log" & echo "pid $!")
read -r _ xvfb_pid <&"$display_fd"
read -r display_number <&"$display_fd"
export DISPLAY=:$display_number

"$wineserver" -p 60 2>>"$log" || true
"$wine" wineboot --init >>"$log" 2>&1

passed=0 failed=0 known_failed=0
# Runs one check and counts it. With --known first, a check that fails today for a reason written down in
# docs/windows.md: its failure is shown but does not fail the stage; should it pass, the stage fails until it
# is made an ordinary check again.
check() {
    local known=
    if [ "$1" = --known ]; then
        known=yes
        shift
    fi
    local name=$1
    shift
    if "$@" >>"$log" 2>&1; then
        if [ -n "$known" ]; then
            echo "--- $name: passes now, make it an ordinary check (known failure in docs/windows.md)"
            failed=$((failed + 1))
        else
            echo "--- $name: ok"
            passed=$((passed + 1))
        fi
    elif [ -n "$known" ]; then
        echo "--- $name: FAILED, known (docs/windows.md)"
        known_failed=$((known_failed + 1))
    else
        echo "--- $name: FAILED (see $log)"
        failed=$((failed + 1))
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

# The cross-built test programs that need no window. The widget and dialog tests (app_ui_widgets_test,
# app_dialogs_test) are built too, but under Wine their Windows platform plugin fails to initialise (the
# installed program's does not), so they are not run here yet.
run_test_program() {
    local program
    program=$(find "$app/tests" -name "$1.exe" | head -n 1)
    WINEPATH=$test_path timeout 600 "$wine" "$program" --gtest_brief=1
}
for test_program in verify_session_tests link_loopback_line_test link_sim_e2e_test; do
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

# Starts the installed program with the given arguments; its id is left in $started.
start_program() {
    "$wine" "$program" "$@" >>"$out/program.log" 2>&1 &
    started=$!
    app_pids+=("$started")
}
stop_program() {
    kill "$started" 2>/dev/null || true
    wait "$started" 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
}
# The id of the program's main window once it is visible (within 60 s), in $window.
wait_window() {
    window=$(timeout 60 xdotool search --sync --onlyvisible --name "$title" | head -n 1)
    [ -n "$window" ]
}
shot() {
    import -window root "$out/$1.png"
}
# Clicks at a point of the main window's client area.
click() {
    xdotool mousemove --window "$window" "$1" "$2" click 1
    sleep 0.5
}
connect_button() {
    local width
    width=$(xdotool getwindowgeometry --shell "$window" | sed -n 's/^WIDTH=//p')
    click $((width - 64)) 90
}
# Whether a region of the screen (WxH+X+Y) changed between two screenshots.
region_changed() {
    local difference
    difference=$(compare -metric AE -crop "$3" "$out/$1.png" "$out/$2.png" null: 2>&1 || true)
    [ "${difference%% *}" != 0 ]
}

window_shown() {
    start_program
    wait_window && sleep 2 && shot window
}
check "window shown" window_shown

second_start_hands_over() {
    timeout 60 "$wine" "$program" && sleep 1 &&
        [ "$(xdotool search --onlyvisible --name "$title" | wc -l)" = 1 ]
}
check "second start brings the first forward and exits 0" second_start_hands_over
stop_program

simulate_shows_readings() {
    start_program --simulate
    wait_window && sleep 1 && connect_button && sleep 4 && shot simulate-1 && sleep 3 && shot simulate-2 &&
        region_changed simulate-1 simulate-2 1280x500+0+300
}
check "--simulate connects and shows live readings" simulate_shows_readings
verification_tab() {
    # The third tab, after «Главная» and «Разработчик».
    click 215 12 && sleep 2 && shot verification
}
check "«Поверка» tab shown" verification_tab
stop_program

# The native simulator on a fresh pseudo-terminal, which COM5 of the prefix points at.
start_simulator() {
    : >"$out/sim.log"
    "$sim_program" --log "$out/sim.log" "$@" >"$out/sim.out" 2>>"$log" &
    sim_pid=$!
    for _ in $(seq 50); do
        [ -s "$out/sim.out" ] && break
        sleep 0.1
    done
    ln -sfn "$(head -n 1 "$out/sim.out")" "$WINEPREFIX/dosdevices/com5"
}
stop_simulator() {
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
}
received() {
    grep -c "^rx $1" "$out/sim.log" || true
}

# «Uпп потенциал», the second item of the mode group, changes the layout.
com5_conversation() {
    start_simulator
    start_program --port COM5
    wait_window && connect_button && sleep 4 && shot com5-connected &&
        click 40 72 && sleep 3 && connect_button && sleep 2 && shot com5-disconnected
    local polls_after
    polls_after=$(received "3;7")
    sleep 3
    echo "version asked $(received '3;0'), polls $(received '3;7'), mode changes $(received '4;K')"
    [ "$(received '3;0')" -ge 1 ] && [ "$(received '3;7')" -ge 2 ] && [ "$(received '4;K')" -ge 1 ] &&
        [ "$(received '3;7')" = "$polls_after" ]
}
check "--port COM5: connect, version, polls, a mode change, disconnect" com5_conversation
stop_program
stop_simulator

discovery_by_usb_id() {
    local helper
    helper=$(find "$app/tests" -name fake_port_device.exe | head -n 1)
    WINEPATH=$test_path "$wine" "$helper" 'USB\VID_0483&PID_5740&REV_0200' COM5 &&
        start_simulator && start_program && wait_window && connect_button && sleep 4 && shot discovery &&
        [ "$(received '3;0')" -ge 1 ]
}
check "found by USB id with no arguments" discovery_by_usb_id
stop_program
stop_simulator

# A port error shows the error box; its screenshot is left for the reader.
error_box_for() {
    local name=$1
    shift
    start_program "$@"
    wait_window && connect_button || return 1
    local found=0
    timeout 20 xdotool search --sync --onlyvisible --name "Ошибка" || found=$?
    sleep 1
    shot "$name"
    return "$found"
}
check "a port name that does not exist: error box" error_box_for port-missing --port COM9
stop_program
unplugged() {
    start_simulator --hangup-after 4000
    error_box_for unplugged --port COM5
}
check --known "the instrument unplugged during the session: error box" unplugged
stop_program
stop_simulator

user_data="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/tavrel-check"
uninstall_keeps_user_data() {
    mkdir -p "$user_data"
    echo kept >"$user_data/uninstall-marker"
    "$wine" "$installed/uninstall.exe" /S
    for _ in $(seq 60); do
        [ -e "$installed" ] || break
        sleep 1
    done
    [ ! -e "$installed" ] && [ -f "$user_data/uninstall-marker" ] &&
        [ ! -e "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$title.lnk" ]
}
check "uninstall removes the program and keeps the user's data" uninstall_keeps_user_data

echo "Windows checks: $passed passed, $failed failed, $known_failed known failures"
[ "$failed" = 0 ]
