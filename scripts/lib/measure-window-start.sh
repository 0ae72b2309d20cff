#!/usr/bin/env bash
# Start to visible main window, the Linux build against the Windows build under Wine, on one Xvfb display:
# RUNS starts of each (Wine's server kept running, as on a desktop where Wine is in use), the medians and
# their ratio. Usage: scripts/lib/measure-window-start.sh NATIVE_EXE WINDOWS_EXE [RUNS]
set -euo pipefail
native=$1 windows=$2 runs=${3:-5}
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
export WINEPREFIX=${WINEPREFIX:-$PWD/build/windows/checks/wineprefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
exec {display_fd}< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb_pid <&"$display_fd"
read -r display_number <&"$display_fd"
export DISPLAY=:$display_number
trap 'kill $xvfb_pid 2>/dev/null || true; $wineserver -k 2>/dev/null || true' EXIT
"$wineserver" -p 60 || true
"$wine" wineboot --init >/dev/null 2>&1

# Milliseconds from the start of the command to its window being mapped.
time_to_window() {
    local start pid window
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 &
    pid=$!
    window=$(timeout 120 xdotool search --sync --onlyvisible --name "Поверка Таврель" | head -n 1)
    echo $((($(date +%s%N) - start) / 1000000))
    [ -n "$window" ]
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    sleep 1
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
