#!/usr/bin/env bash
# Builds Pelicar and starts the gateway. Without a display it runs headless and
# prints the activity log to standard output.
#
# By default it runs against the virtual modem pelicar-modemsim, with a demo
# outgoing folder: drop a *.sms file (line 1 the number, line 2 the text) into
# $PELICAR_HOME/outbox and it leaves as soon as it appears; the modem's record of
# sent messages is $PELICAR_HOME/sent.jsonl. With PELICAR_MODEM=/dev/ttyUSB0
# (any serial device) it uses that modem instead and starts no virtual one.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELICAR_BENCH=OFF
cmake --build "$build" --target pelicar pelicar-modemsim
export PELICAR_HOME=${PELICAR_HOME:-$PWD/$build/demo}
mkdir -p "$PELICAR_HOME"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
fi

outbox=$PELICAR_HOME/outbox
modem=${PELICAR_MODEM:-$PELICAR_HOME/ttyGSM0}
sim_pid=
if [ -z "${PELICAR_MODEM:-}" ]; then
    rm -f "$modem"
    "$build/tools/pelicar-modemsim/pelicar-modemsim" --link "$modem" \
        --record "$PELICAR_HOME/sent.jsonl" --control "$PELICAR_HOME/modemsim.sock" >/dev/null &
    sim_pid=$!
    trap 'kill "$sim_pid" 2>/dev/null || true' EXIT
    for _ in $(seq 50); do [ -e "$modem" ] && break; sleep 0.1; done
fi

# A first run gets settings that open the modem with driver autodetection,
# scan the outgoing folder at start and every minute, and switch the local
# HTTP API on (its token is made at the start, see README).
ini=$PELICAR_HOME/utils.ini
if [ ! -e "$ini" ]; then
    mkdir -p "$outbox"
    printf '[SpamSMS]\r\nStartAvto=-1\r\nTimer=-1\r\nTimerValue=1\r\nPapkaMonitoringa=%s\r\n[GSMModem]\r\nAutoOpenPortGSM=-1\r\nGSMDeviceComPort=1\r\nGSMDevicePath=%s\r\nAutoGSMDriver=-1\r\n[HttpApi]\r\nEnabled=-1\r\n' \
        "$outbox" "$modem" > "$ini"
    chmod 600 "$ini"
    printf '+79161234567\nHello from Pelicar\n' > "$outbox/hello.sms"
elif [ -n "${PELICAR_MODEM:-}" ]; then
    sed -i "s|^GSMDevicePath=.*|GSMDevicePath=$PELICAR_MODEM\r|" "$ini"
fi

echo "Pelicar program folder: $PELICAR_HOME"
echo "Outgoing folder: $(sed -n 's/^PapkaMonitoringa=\(.*\)\r\{0,1\}$/\1/p' "$ini" | tr -d '\r')"
echo "Modem: $modem"
"$build/src/pelicar"
