#!/usr/bin/env bash
# The idle gateway: starts the real pelicar headless against the virtual modem
# with the port open and nothing to send, lets it settle, then measures over a
# window its CPU use (% of one core, from /proc/PID/stat), its wake-ups per
# second (voluntary + involuntary context switches of all its threads, from
# /proc/PID/task/*/status) and its resident memory, each against its target.
#
# Usage: bench/idle/idle.sh [BUILD_DIR]   (default build)
# Environment: SETTLE seconds before measuring (10), WINDOW seconds measured (20).
set -euo pipefail
build=${1:-build}
settle=${SETTLE:-10}
window=${WINDOW:-20}
pelicar=$build/src/pelicar
sim=$build/tools/pelicar-modemsim/pelicar-modemsim
for exe in "$pelicar" "$sim"; do
    [ -x "$exe" ] || { echo "idle: $exe not built" >&2; exit 2; }
done

work=$(mktemp -d)
sim_pid=
pelicar_pid=
cleanup() {
    [ -n "$pelicar_pid" ] && kill "$pelicar_pid" 2>/dev/null && wait "$pelicar_pid" 2>/dev/null
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/out"

"$sim" --link "$work/modem" --record "$work/sent.jsonl" > "$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do [ -e "$work/modem" ] && break; sleep 0.1; done
[ -e "$work/modem" ] || { echo "idle: the virtual modem did not start" >&2; exit 1; }

# The port opened at start, the folder scanned at start and by the minute
# timer, as the README sets a gateway up.
printf '[SpamSMS]\r\nStartAvto=-1\r\nTimer=-1\r\nTimerValue=1\r\nPapkaMonitoringa=%s\r\n[GSMModem]\r\nAutoOpenPortGSM=-1\r\nGSMDeviceComPort=1\r\nGSMDevicePath=%s\r\nAutoGSMDriver=-1\r\n' \
    "$work/out" "$work/modem" > "$work/home/utils.ini"
PELICAR_HOME=$work/home QT_QPA_PLATFORM=offscreen "$pelicar" > "$work/pelicar.out" 2>&1 &
pelicar_pid=$!

for _ in $(seq 300); do
    grep -q 'GSM модем инициализирован' "$work/pelicar.out" 2>/dev/null && break
    sleep 0.1
done
grep -q 'GSM модем инициализирован' "$work/pelicar.out" || { echo "idle: the modem was not initialised" >&2; cat "$work/pelicar.out" >&2; exit 1; }
sleep "$settle"

ticks() { awk '{ print $14 + $15 }' "/proc/$pelicar_pid/stat"; }
# One line per thread: its id and its context switches so far. A thread that
# ends during the window (an idle pool thread expiring) takes its count with
# it, so the switches are summed per thread, over the threads seen at the end.
switches() {
    for status in /proc/"$pelicar_pid"/task/*/status; do
        awk -v tid="$(basename "$(dirname "$status")")" \
            '/^(voluntary|nonvoluntary)_ctxt_switches:/ { n += $2 } END { print tid, n + 0 }' "$status" 2>/dev/null || true
    done
}
hz=$(getconf CLK_TCK)
t0=$(ticks); switches > "$work/switches0"; start=$(date +%s.%N)
sleep "$window"
t1=$(ticks); switches > "$work/switches1"; end=$(date +%s.%N)
s0=0
s1=$(awk 'NR == FNR { before[$1] = $2; next } { n += $2 - ($1 in before ? before[$1] : 0) } END { print n + 0 }' \
    "$work/switches0" "$work/switches1")
rss_kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pelicar_pid/status")
kill -0 "$pelicar_pid" || { echo "idle: pelicar ended" >&2; exit 1; }

awk -v t0="$t0" -v t1="$t1" -v s0="$s0" -v s1="$s1" -v a="$start" -v b="$end" -v hz="$hz" -v rss="$rss_kb" 'BEGIN {
    secs = b - a
    cpu = (t1 - t0) / hz / secs * 100
    wake = (s1 - s0) / secs
    mb = rss / 1024
    printf "idle gateway, port open, %.1f s measured\n", secs
    printf "CPU:        %6.3f %% of a core   target < 0.2 %%     %s\n", cpu, cpu < 0.2 ? "met" : "MISSED"
    printf "wake-ups:   %6.1f per second    target <= 5/s      %s\n", wake, wake <= 5 ? "met" : "MISSED"
    printf "resident:   %6.1f MB            target < 60 MB     %s\n", mb, mb < 60 ? "met" : "MISSED"
}'
