# Shared by the scripts that show the Windows build's window under Wine: a private display, bounded waits and
# the end of a started program. Sourced, not run.

# A key line of a script's output: written to standard error, which the callers keep.
note() {
    echo "> $*" >&2
}

# Runs a command every 0.2 s until it succeeds, at most for the given number of seconds.
wait_until() {
    local limit=$1 started=$SECONDS
    shift
    until "$@"; do
        if [ $((SECONDS - started)) -ge "$limit" ]; then
            note "waited $limit s in vain for: $*"
            return 1
        fi
        sleep 0.2
    done
}

# Whether a process runs (a zombie has ended).
running() {
    local state
    state=$(ps -o stat= -p "$1") && [ "${state:0:1}" != Z ]
}
ended() {
    ! running "$1"
}

# Ends a process this shell started, with SIGKILL if it is still there after 20 s, and reaps it.
stop_process() {
    kill "$1" 2>/dev/null || true
    wait_until 20 ended "$1" || kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# A display of our own: Xvfb picks a free number and writes it to the pipe. Sets DISPLAY and xvfb_pid; its
# messages go to the file given.
start_display() {
    local display_fd display_number
    exec {display_fd}< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>>"$1" & echo "pid $!")
    if ! read -r -t 10 _ xvfb_pid <&"$display_fd" || ! read -r -t 30 display_number <&"$display_fd"; then
        note "Xvfb gave no display within 30 s"
        return 1
    fi
    export DISPLAY=:$display_number
}
