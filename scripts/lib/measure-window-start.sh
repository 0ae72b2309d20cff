#!/usr/bin/env bash
# Start to visible main window, the Linux build against the Windows build under Wine, on one Xvfb display:
# RUNS starts of each (Wine's server kept running, as on a desktop where Wine is in use), the medians and
# their ratio. Every wait is bounded: a start without a window within 120 s stops the measurement with a
# message. Usage: scripts/lib/measure-window-start.sh NATIVE_EXE WINDOWS_EXE [RUNS]
set -euo pipefail
native=$1 windows=$2 runs=${3:-5}
source "$(dirname "$0")/wine-display.sh"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
title="Поверка Таврель"
export WINEPREFIX=${WINEPREFIX:-$PWD/build/windows/checks/wineprefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb_pid=
trap '[ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null; "$wineserver" -k 2>/dev/null || true' EXIT
start_display /dev/null
# The server refuses to start in a prefix folder that does not exist yet.
mkdir -p "$WINEPREFIX"
"$wineserver" -p 60 || true
timeout 300 "$wine" wineboot --init >/dev/null 2>&1

no_main_window() {
    [ "$(xdotool search --onlyvisible --name "$title" 2>/dev/null | wc -l)" = 0 ]
}
# Milliseconds from the start of the command to its window being mapped, looked for every 50 ms (xdotool's
# own --sync looks only every half second).
time_to_window() {
    local start pid elapsed=
    wait_until 30 no_main_window || return 1
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 &
    pid=$!
    while [ $(($(date +%s%N) - start)) -lt 120000000000 ]; do
        if ! no_main_window; then
            elapsed=$((($(date +%s%N) - start) / 1000000))
            break
        fi
        sleep 0.05
    done
    stop_process "$pid"
    if [ -z "$elapsed" ]; then
        note "no window within 120 s: $*"
        return 1
    fi
    echo "$elapsed"
}
median() {
    sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

linux_times=() windows_times=()
for _ in $(seq "$runs"); do
    linux_times+=("$(time_to_window "$native")")
    windows_times+=("$(time_to_window "$wine" "$windows")")
done
linux_median=$(printf '%s\n' "${linux_times[@]}" | median)
windows_median=$(printf '%s\n' "${windows_times[@]}" | median)
echo "Linux build:   ${linux_times[*]} ms, median $linux_median ms"
echo "Windows build: ${windows_times[*]} ms, median $windows_median ms (under Wine)"
awk -v w="$windows_median" -v l="$linux_median" 'BEGIN { printf "ratio of medians: %.2f\n", w / l }'
