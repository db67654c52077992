#!/usr/bin/env bash
# The Debian package as an administrator meets it: built with Debian's tools
# (scripts/build-deb.sh), checked by lintian and the man page checkers,
# installed with apt-get, run the way its unit runs it against the virtual
# modem (one message sent, one left in the unsent queue), upgraded over
# itself, removed and purged. As root, on a machine where the package may be
# installed and purged: a pelicar package already there is purged first, and
# /var/lib/pelicar goes with it.
# Usage: scripts/check-deb.sh   (DEB=path/to/pelicar_*.deb checks that
#                                package instead of building one)
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
APT=(apt-get -o DPkg::Lock::Timeout=600 -y -q)
started=$SECONDS
folder=/var/lib/pelicar
unit=/lib/systemd/system/pelicar.service
work=
modem_pid=
service_pid=

step() { echo "--- check-deb: $* ($((SECONDS - started)) s)"; }
fail() {
    echo "check-deb: FAILED: $*" >&2
    for log in "$work"/service*.out "$work"/modemsim.out; do
        [ -f "$log" ] && { echo "== $log" >&2; cat "$log" >&2; }
    done
    exit 1
}
cleanup() {
    [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null
    [ -n "$modem_pid" ] && kill "$modem_pid" 2>/dev/null
    [ -n "$work" ] && rm -rf "$work"
    [ -d /run/systemd/system ] && systemctl unmask --runtime pelicar.service >/dev/null 2>&1
    return 0
}
trap cleanup EXIT
# Where systemd runs, the package's own start of the service (and its
# restart after the upgrade) would run a second gateway in the folder under
# test: the unit is masked until the end, and started here as below.
if [ -d /run/systemd/system ]; then
    systemctl mask --runtime pelicar.service >/dev/null
fi

# owner:group and mode of a path.
expect_mode() {
    local got
    got=$(stat -c '%U:%G %a' "$1") || fail "$1 is missing"
    [ "$got" = "$2" ] || fail "$1 is $got, not $2"
}

# Waits up to 60 s for a line matching PATTERN in FILE.
wait_for() {
    for _ in $(seq 600); do
        grep -q -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "no \"$2\" in $1"
}

# The program folder's files, owners, modes, sizes, times and contents.
snapshot() {
    (cd "$folder" && find . -printf '%p %u:%g %m %s %T@\n' | sort && find . -type f -exec sha256sum {} + | sort -k2)
}

# One control command to the virtual modem.
modem() {
    python3 -c 'import socket, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.sendall(sys.argv[2].encode() + b"\n")
answer = s.makefile().readline().strip(); print(answer); sys.exit(answer != "OK" and not answer.startswith("OK "))' \
        "$work/modemsim.sock" "$1"
}

# The unit's value of KEY, one line per occurrence.
unit_key() { sed -n "s/^$1=//p" "$unit"; }

# Starts the installed gateway as its unit does: its user, group and
# supplementary groups, no new privileges, its umask, its runtime folder,
# the environment systemd gives a service of a user plus the unit's own, in
# /, its ExecStart. systemd is not PID 1 here, so this stands in for
# "systemctl start pelicar".
start_service() {
    local user group groups runtime envs=()
    user=$(unit_key User)
    group=$(unit_key Group)
    runtime=/run/$(unit_key RuntimeDirectory)
    install -d -o "$user" -g "$group" -m "$(unit_key RuntimeDirectoryMode)" "$runtime"
    groups=(--clear-groups)
    if [ -n "$(unit_key SupplementaryGroups)" ]; then
        groups=(--groups="$(unit_key SupplementaryGroups | tr ' ' ',')")
    fi
    mapfile -t envs < <(unit_key Environment)
    local home shell
    home=$(getent passwd "$user" | cut -d: -f6)
    shell=$(getent passwd "$user" | cut -d: -f7)
    # shellcheck disable=SC2046 # ExecStart is split into words as systemd does for a plain command line
    (cd / && umask "$(unit_key UMask)" && exec setpriv --reuid="$user" --regid="$group" \
        "${groups[@]}" --no-new-privs \
        env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin HOME="$home" USER="$user" LOGNAME="$user" \
        SHELL="$shell" "${envs[@]}" $(unit_key ExecStart)) >"$work/$1" 2>&1 &
    service_pid=$!
}

# Stops it as "systemctl stop pelicar" does: SIGTERM (KillSignal), then the
# runtime folder goes.
stop_service() {
    local rc=0
    kill -s "$(unit_key KillSignal)" "$service_pid"
    wait "$service_pid" || rc=$?
    service_pid=
    [ "$rc" -eq 0 ] || fail "the service ended with exit status $rc"
    rm -rf "/run/$(unit_key RuntimeDirectory)"
}

if dpkg-query -W -f='${db:Status-Status}' pelicar 2>/dev/null | grep -qv '^not-installed$'; then
    step "purging the pelicar package left by an earlier run"
    "${APT[@]}" purge pelicar
fi
rm -rf "$folder"

if [ -n "${DEB:-}" ]; then
    deb=$DEB
else
    step "building the package"
    bash scripts/build-deb.sh
    deb=build-deb/pelicar_$(dpkg-parsechangelog -SVersion)_$(dpkg --print-architecture).deb
fi
[ -f "$deb" ] || fail "$deb was not built"
case "$deb" in /*) ;; *) deb=./$deb ;; esac
version=$(dpkg-deb -f "$deb" Version)

step "lintian"
lintian --fail-on error,warning --info "$deb"

step "installing $deb"
"${APT[@]}" install "$deb"

step "the installed files"
[ "$(pelicar --version)" = "pelicar $version" ] || fail "pelicar --version says $(pelicar --version)"
for program in pelicar pelicar-modemsim pelicar-pdu; do
    page=$(man -w "$program") || fail "no man page for $program"
    mandoc -Tlint -Wwarning "$page" || fail "mandoc -Tlint: $page"
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man --warnings $page: $warnings"
    lexgrog "$page" | grep -q -- "\"$program - " || fail "lexgrog finds no NAME line in $page"
    "$program" --help >/dev/null || fail "$program --help"
done
[ -n "$(ls /usr/share/pelicar/drivers/*.inf)" ] || fail "no driver texts"
for file in /usr/share/applications/pelicar.desktop /usr/share/icons/hicolor/scalable/apps/pelicar.svg \
    /usr/share/doc/pelicar/README.md.gz /usr/share/doc/pelicar/copyright /usr/lib/sysusers.d/pelicar.conf "$unit"; do
    [ -f "$file" ] || fail "$file is missing"
done

step "the user, the folder, the unit"
IFS=: read -r _ _ _ _ _ home shell < <(getent passwd pelicar) || fail "no user pelicar"
[ "$home" = "$folder" ] || fail "the home of pelicar is $home"
case "$shell" in */nologin) ;; *) fail "the shell of pelicar is $shell" ;; esac
getent group pelicar >/dev/null || fail "no group pelicar"
expect_mode "$folder" "pelicar:pelicar 750"
expect_mode "$folder/outbox" "pelicar:pelicar 2770"
expect_mode "$folder/utils.ini" "pelicar:pelicar 600"
cmp -s "$folder/utils.ini" /usr/share/pelicar/utils.ini || fail "the starting utils.ini is not the shipped one"
grep -v '^;' "$folder/utils.ini" | grep -q '=' && fail "the starting utils.ini switches something on"
[ -L /etc/systemd/system/multi-user.target.wants/pelicar.service ] || fail "the service is not enabled"
systemd-analyze verify "$unit" || fail "systemd-analyze verify $unit"

step "the service with no modem configured"
work=$(mktemp -d)
chmod 0755 "$work"
start_service service-quiet.out
sleep 3
kill -0 "$service_pid" 2>/dev/null || fail "the service did not keep running"
stop_service
# One line, the stop: nothing else is switched on, and Qt has its runtime folder.
[ "$(wc -l <"$work/service-quiet.out")" -eq 1 ] || fail "the service said more than its stop"
grep -q 'Программа остановлена сигналом завершения.' "$work/service-quiet.out" || fail "no stop line"

step "the service against the virtual modem: one message sent"
pelicar-modemsim --link "$work/ttyGSM0" --record "$work/sent.jsonl" --control "$work/modemsim.sock" \
    >"$work/modemsim.out" 2>&1 &
modem_pid=$!
wait_for "$work/modemsim.out" "$work/ttyGSM0"
# A serial port as udev gives it: the group dialout may read and write.
tty=$(readlink "$work/ttyGSM0")
chgrp dialout "$tty"
chmod 0660 "$tty"
# The administrator's first step: the modem and the outgoing folder.
sed -i -e "s|^;GSMDevicePath=.*|GSMDevicePath=$work/ttyGSM0|" -e 's/^;AutoOpenPortGSM=/AutoOpenPortGSM=/' \
    -e 's/^;AutoGSMDriver=/AutoGSMDriver=/' -e 's/^;PapkaMonitoringa=/PapkaMonitoringa=/' "$folder/utils.ini"
start_service service.out
wait_for "$work/service.out" 'GSM модем инициализирован.'
runuser -u pelicar -- env PELICAR_HOME="$folder" pelicar --send +79161234567 "Привет от пакета $version" >/dev/null
wait_for "$work/sent.jsonl" "Привет от пакета $version"
wait_for "$work/service.out" 'Сообщение отправлено. '
cat "$work/service.out"

step "a message left in the unsent queue"
modem unplug >/dev/null
wait_for "$work/service.out" 'GSM модем отключен'
# Root's file in the outgoing folder takes the folder's group, so the service can read it.
PELICAR_HOME=$folder pelicar --send +79161234567 'Ждет в очереди' >/dev/null
wait_for "$folder/unsentsms.xml" 'Ждет в очереди'
stop_service
grep -q 'Программа остановлена сигналом завершения.' "$work/service.out" || fail "no stop line"
before=$(snapshot)

step "upgrading over itself"
"${APT[@]}" install --reinstall "$deb"
[ "$(snapshot)" = "$before" ] || fail "the upgrade changed $folder: $(diff <(echo "$before") <(snapshot))"
grep -q "^GSMDevicePath=$work/ttyGSM0" "$folder/utils.ini" || fail "the changed utils.ini is gone"
grep -q 'Ждет в очереди' "$folder/unsentsms.xml" || fail "the queued message is gone"
[ -L /etc/systemd/system/multi-user.target.wants/pelicar.service ] || fail "the upgrade disabled the service"

step "removing"
"${APT[@]}" remove pelicar
[ ! -e /usr/bin/pelicar ] || fail "/usr/bin/pelicar is left after apt-get remove"
[ "$(snapshot)" = "$before" ] || fail "apt-get remove changed $folder"

step "purging"
"${APT[@]}" purge pelicar
dpkg-query -W -f='${db:Status-Status}' pelicar 2>/dev/null | grep -qv '^not-installed$' &&
    fail "dpkg still knows pelicar after the purge"
left=$(ls -d "$folder" /usr/share/pelicar /usr/share/doc/pelicar /usr/bin/pelicar* "$unit" /usr/lib/sysusers.d/pelicar.conf \
    /usr/share/man/man1/pelicar* /etc/systemd/system/*/pelicar.service /var/lib/systemd/deb-systemd-helper-*/pelicar.service* \
    2>/dev/null || true)
[ -z "$left" ] || fail "left after the purge: $left"
pgrep -u pelicar >/dev/null && fail "a process of the user pelicar outlived the purge"
# The user stays, as Debian's system users do (see README, "Run as a service").
getent passwd pelicar >/dev/null || fail "the purge removed the user pelicar"

echo "check-deb: the package built, installed, ran, upgraded, was removed and purged in $((SECONDS - started)) s"
