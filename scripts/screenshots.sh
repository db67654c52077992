#!/usr/bin/env bash
# Pictures of every page of the main window as a user sees it: the program
# under Xvfb with a few rows in each table, twice:
#   OUTDIR/1024x768: a screen of 1024x768, three virtual modems present;
#   OUTDIR/800x600:  a screen of 800x600, the modems absent, the window's place
#                    left by a run on the larger screen.
#
#     bash scripts/screenshots.sh [OUTDIR]      (default build/screenshots)
#
# Needs xvfb-run (Debian xvfb). Each page is saved as NN-<page>.png, a
# picture of the window's client area as the program draws it, then the
# event editor; 00-Экран.png is the whole screen after the start (where the
# window is, and any message box over it).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
out=$(realpath -m "${1:-$build/screenshots}")
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELICAR_BENCH=OFF
fi
cmake --build "$build" --target pelicar-screenshots pelicar-modemsim
mkdir -p "$out"

home=$(mktemp -d)
sim_pids=()
cleanup() {
    for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$home"
}
trap cleanup EXIT
export PELICAR_HOME=$home
# Three modems: the first and two further ones.
modems=("$home/ttyGSM0" "$home/ttyGSM1" "$home/ttyGSM2")
for modem in "${modems[@]}"; do
    "$build/tools/pelicar-modemsim/pelicar-modemsim" --link "$modem" --model "Huawei E220" >/dev/null &
    sim_pids+=($!)
done
for modem in "${modems[@]}"; do
    for _ in $(seq 50); do [ -e "$modem" ] && break; sleep 0.1; done
done
modem=${modems[0]}

mkdir -p "$home/outbox"
{
    printf '[SpamSMS]\r\nStartAvto=-1\r\nPapkaMonitoringa=%s\r\n[GSMModem]\r\nAutoOpenPortGSM=-1\r\nGSMDevicePath=%s\r\nAutoGSMDriver=-1\r\n' \
        "$home/outbox" "$modem"
    printf '[GSMModem2]\r\nName=GSM2\r\nAutoOpenPortGSM=-1\r\nGSMDevicePath=%s\r\nAutoGSMDriver=-1\r\nDailyLimit=500\r\n' "${modems[1]}"
    printf '[GSMModem3]\r\nName=Reserve_3\r\nAutoOpenPortGSM=-1\r\nGSMDevicePath=%s\r\nAutoGSMDriver=-1\r\nNumbers=+7903,+7905\r\n' "${modems[2]}"
} > "$home/utils.ini"
chmod 600 "$home/utils.ini"
printf '+79161234567\nДобрый день! Проверка шлюза Pelicar.\n' > "$home/outbox/hello.sms"
now=$(date '+%H:%M:%S %d:%m:%Y')
head='<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
cat > "$home/connectDB.xml" <<XML
$head
<DATAPACKET Version="2.0"><METADATA><FIELDS>
<FIELD attrname="COM" fieldtype="string" WIDTH="500"/>
<FIELD attrname="StringConnect" fieldtype="string" WIDTH="500"/>
<FIELD attrname="Description" fieldtype="string" WIDTH="1000"/>
<FIELD attrname="Status" fieldtype="string" WIDTH="50"/>
<FIELD attrname="DateConnect_Successfully" fieldtype="string" WIDTH="100"/>
<FIELD attrname="DateConnect_Last" fieldtype="string" WIDTH="100"/>
<FIELD attrname="Param1" fieldtype="string" WIDTH="100"/>
<FIELD attrname="Param2" fieldtype="string" WIDTH="100"/>
<FIELD attrname="Param3" fieldtype="string" WIDTH="100"/>
</FIELDS><PARAMS/></METADATA><ROWDATA>
<ROW COM="QPSQL" StringConnect="Server=db1.example.org;Port=5432;Database=sales;User ID=pelicar;Password=secret" Description="Продажи, основной сервер" Status="Успешно" DateConnect_Successfully="$now" DateConnect_Last="$now"/>
<ROW COM="TCP" StringConnect="Host=10.0.0.7;Port=1433" Description="Склад" Status="НЕуспешно" DateConnect_Last="$now"/>
</ROWDATA></DATAPACKET>
XML
cat > "$home/AdminDB.xml" <<XML
$head
<DATAPACKET Version="2.0"><METADATA><FIELDS>
<FIELD attrname="NomerSMS" fieldtype="string" WIDTH="50"/>
<FIELD attrname="AddToSMS" fieldtype="string" WIDTH="100"/>
<FIELD attrname="Description" fieldtype="string" WIDTH="500"/>
</FIELDS><PARAMS/></METADATA><ROWDATA>
<ROW NomerSMS="+79161234567" AddToSMS="Офис" Description="Дежурный администратор"/>
</ROWDATA></DATAPACKET>
XML
cat > "$home/unsentsms.xml" <<XML
$head
<DATAPACKET Version="2.0"><METADATA><FIELDS>
<FIELD attrname="Data" fieldtype="string" WIDTH="100"/>
<FIELD attrname="Nomer" fieldtype="string" WIDTH="100"/>
<FIELD attrname="TextSMS" fieldtype="string" WIDTH="500"/>
<FIELD attrname="NameFile" fieldtype="string" WIDTH="100"/>
</FIELDS><PARAMS/></METADATA><ROWDATA>
<ROW Data="$now" Nomer="+79169876543" TextSMS="Сообщение, которое ждёт повторной отправки" NameFile="report.sms"/>
</ROWDATA></DATAPACKET>
XML
day=$(date '+%Y%m%d')
next=$(date -d tomorrow '+%Y%m%d')
prev=$(date -d yesterday '+%Y%m%d')
daily=$(printf 'RRULE:FREQ=DAILY' | base64 -w0)
field() { printf '<FIELD attrname="%s" fieldtype="%s"%s/>' "$@"; }
{
    echo "$head"
    printf '<DATAPACKET Version="2.0"><METADATA><FIELDS>'
    field ID i4 ''; field ParentID i4 ''; field Type i4 ''; field Start dateTime ''; field Finish dateTime ''
    field Options i4 ''; field Caption string ' WIDTH="255"'; field RecurrenceIndex i4 ''
    field RecurrenceInfo bin.hex ' SUBTYPE="Binary"'; field ResourceID bin.hex ' SUBTYPE="Binary"'
    field Location string ' WIDTH="255"'; field Message string ' WIDTH="255"'; field ReminderDate dateTime ''
    field ReminderMinutes i4 ''; field State i4 ''; field LabelColor i4 ''; field ActualStart dateTime ''
    field ActualFinish dateTime ''; field SyncIDField string ' WIDTH="255"'
    printf '</FIELDS><PARAMS/></METADATA><ROWDATA>\n'
    # A reminder only on an event that is no command: the pictures run no check.
    printf '<ROW ID="1" Type="1" Start="%sT10:00:00000" Finish="%sT10:30:00000" Options="0" Caption="TrueConnectDB" RecurrenceInfo="%s"/>\n' "$prev" "$prev" "$daily"
    printf '<ROW ID="2" Type="0" Start="%sT10:15:00000" Finish="%sT11:00:00000" Options="0" Caption="FalseConnectDB"/>\n' "$day" "$day"
    printf '<ROW ID="3" Type="0" Start="%sT14:00:00000" Finish="%sT15:30:00000" Options="1" ReminderMinutes="0" Caption="Проверка резервных копий" Location="Серверная"/>\n' "$day" "$day"
    printf '<ROW ID="4" Type="0" Start="%sT00:00:00000" Finish="%sT00:00:00000" Options="0" Caption="Дежурство"/>\n' "$day" "$next"
    printf '</ROWDATA></DATAPACKET>\n'
} > "$home/scheduler.xml"
chmod 600 "$home"/*.xml

mkdir -p "$out/1024x768" "$out/800x600"
rm -f "$out"/*/*.png
rm -f "$home/window.ini"
xvfb-run -a -s "-screen 0 1024x768x24" "$build/tools/pelicar-screenshots/pelicar-screenshots" "$out/1024x768"

# The modems unplugged, and the window where it was left on the larger
# screen (centred there): partly off this one.
for pid in "${sim_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
done
sim_pids=()
rm -f "${modems[@]}"
printf '[Window]\r\nLeft=120\r\nTop=125\r\nWidth=784\r\nHeight=517\r\n' > "$home/window.ini"
xvfb-run -a -s "-screen 0 800x600x24" "$build/tools/pelicar-screenshots/pelicar-screenshots" "$out/800x600" 2
echo "Screenshots in $out"
