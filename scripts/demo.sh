#!/usr/bin/env bash
# The demo: an ERP database simulator with generated customers and suppliers, the groupware
# server simulator over JSON-RPC with HTTPS, and the synchronisation between them, in a demo
# folder of its own (the user's own settings are never touched).
#
#   scripts/demo.sh BUILD_DIR [--headless]   start the demo; with a display and the desktop
#                                            program built, that program runs with
#                                            synchronisation active, else adrelon-sync runs
#                                            once and then once more (incremental)
#   scripts/demo.sh --stop DEMO_DIR          stop what the demo started and remove its folder
#
# ADRELON_DEMO_CUSTOMERS and ADRELON_DEMO_SUPPLIERS (default 500 and 60) size the ERP.
set -euo pipefail
cd "$(dirname "$0")/.."

stop_demo() {
  local work=$1
  [ -f "$work/demo.pids" ] || { echo "demo: $work is no demo folder (no demo.pids)" >&2; exit 1; }
  while read -r pid; do
    # Only processes of this demo: their command line names the demo folder.
    if [ -r "/proc/$pid/cmdline" ] && tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF "$work"; then
      kill "$pid" 2>/dev/null || true
    fi
  done <"$work/demo.pids"
  for _ in $(seq 1 100); do
    alive=0
    while read -r pid; do [ -e "/proc/$pid" ] && alive=1; done <"$work/demo.pids"
    [ "$alive" = 0 ] && break
    sleep 0.1
  done
  rm -rf "$work"
  echo "demo: stopped, and $work removed"
}

if [ "${1:-}" = "--stop" ]; then
  stop_demo "${2:?demo folder}"
  exit 0
fi

build=${1:?build folder}
mode=${2:-}
sync_bin="$build/cli/adrelon-sync"
desktop_bin="$build/app/adrelon"
[ -x "$sync_bin" ] || { echo "demo: $sync_bin is missing; build first" >&2; exit 1; }
customers=${ADRELON_DEMO_CUSTOMERS:-500}
suppliers=${ADRELON_DEMO_SUPPLIERS:-60}

work=$(mktemp -d -t adrelon-demo-XXXXXX)
started=0
on_exit() { [ "$started" = 1 ] || stop_demo "$work" >/dev/null 2>&1 || true; }
trap on_exit EXIT
touch "$work/demo.pids"
# A process that outlives this script, in its own session, its pid noted for --stop.
background() {
  local log=$1
  shift
  setsid "$@" </dev/null >"$log" 2>&1 &
  echo $! >>"$work/demo.pids"
}
json_field() { python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(eval("d"+sys.argv[2]))' "$1" "$2"; }
wait_for() { for _ in $(seq 1 300); do [ -s "$1" ] && return 0; sleep 0.1; done; echo "demo: $2 did not start" >&2; exit 1; }

echo "== Generating an ERP database with $customers customers and $suppliers suppliers (erpsim)"
python3 tools/erpsim generate --db "$work/erp.sqlite" --customers "$customers" --suppliers "$suppliers" --seed 7 >/dev/null
background "$work/erpsim.log" python3 tools/erpsim serve --db "$work/erp.sqlite" --password demo-erp --state-file "$work/erp.json"
echo "== Starting the groupware server simulator (gwsim: user demo, JSON-RPC over HTTPS)"
background "$work/gwsim.log" python3 tools/gwsim serve --store "$work/gw.sqlite" --tls-auto "$work/tls" --state-file "$work/gw.json"
wait_for "$work/erp.json" erpsim
wait_for "$work/gw.json" gwsim

# The desktop program finds its settings in $XDG_CONFIG_HOME/KALMIRODE; adrelon-sync is told.
config="$work/config/KALMIRODE"
settings="$config/Adrelon.ini"
mkdir -p -m 0700 "$work/config" "$config"
cat > "$settings" <<INI
[Global]
Interval=1
AutoActivate=1
BlockSize=0

[Database]
Host=127.0.0.1
Port=$(json_field "$work/erp.json" '["port"]')
Database=eazybusiness
Username=sa
Encryption=off

[Connection]
Host=localhost
Port=$(json_field "$work/gw.json" '["https"]')
ProtocolKind=2
UseEncryption=1
UseCompression=1
Username=demo
CaFile=$(json_field "$work/gw.json" '["tls"]["ca"]')
INI
echo demo-erp | "$sync_bin" --set-password database --settings "$settings" >/dev/null
echo demo | "$sync_bin" --set-password server --settings "$settings" >/dev/null
echo "== Demo folder: $work (settings: $settings)"

show_result() {
  python3 - "$work/gw.sqlite" "$customers" "$suppliers" <<'PY'
import json, subprocess, sys
store, customers, suppliers = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
snap = json.loads(subprocess.run([sys.executable, "tools/gwsim", "show", "--store", store, "--json"],
                                 check=True, capture_output=True, text=True).stdout)
def kind(c):
    fields = {f.get("Name"): f.get("Value") for f in c["item"].get("UserFields", [])}
    return fields.get("Kontakttyp", "?")
def compact(v):
    if isinstance(v, dict):
        v = {k: compact(x) for k, x in v.items()}
        return {k: x for k, x in v.items() if x not in (0, False, "", None, [], {})}
    if isinstance(v, list):
        return [compact(x) for x in v]
    return v
contacts = [c for c in snap["contacts"] if not c["deleted"]]
by_kind = {}
for c in contacts:
    by_kind.setdefault(kind(c), []).append(c)
print("Contacts on the groupware server: %d (%s)" % (len(contacts), ", ".join(
    "%s %d" % (k, len(v)) for k, v in sorted(by_kind.items()))))
print("The ERP holds %d customers and %d suppliers; those without address rows were reported and passed."
      % (customers, suppliers))
print("Calls received: " + ", ".join("%s %d" % kv for kv in snap["calls"].items()))
for k in sorted(by_kind):
    c = by_kind[k][0]
    print("\n-- One contact of kind %s in full (item %d, version %d):" % (k, c["ID"], c["version"]))
    print(json.dumps(compact(c["item"]), indent=2, ensure_ascii=False))
PY
}

if [ "$mode" != "--headless" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$desktop_bin" ]; then
  echo "== Starting the desktop program with synchronisation active (its icon is in the tray)"
  # A runtime folder of its own, so that it starts beside an Adrelon the user may be running.
  mkdir -p -m 0700 "$work/runtime"
  wayland=${WAYLAND_DISPLAY:-}
  if [ -n "$wayland" ] && [ "${wayland#/}" = "$wayland" ]; then wayland="${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/$wayland"; fi
  background "$work/adrelon.log" env XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
    ${wayland:+WAYLAND_DISPLAY="$wayland"} "$desktop_bin"
  echo "== Waiting for the first synchronisation to finish"
  last=-1
  for _ in $(seq 1 600); do
    sleep 1
    now=0
    [ -f "$config/CustomerSync.log" ] && now=$(wc -l <"$config/CustomerSync.log")
    if [ "$now" -gt 0 ] && [ "$now" = "$last" ]; then break; fi
    last=$now
  done
  show_result
  started=1
  cat <<TEXT

The desktop program keeps running with synchronisation active: it synchronises again one
minute after each run. Change a customer and watch it arrive:
    python3 tools/erpsim exec --db $work/erp.sqlite "UPDATE tKunde SET cWWW='www.neu.example' WHERE kKunde=1"
    python3 tools/gwsim show --store $work/gw.sqlite
Stop everything (desktop program, simulators) and remove the demo folder:
    scripts/demo.sh --stop $work
TEXT
  exit 0
fi

echo "== First run: every supplier and customer becomes a contact"
echo "   (the generated data holds customers without address or group rows: those are reported"
echo "   and wait on the retry list)"
"$sync_bin" --once --settings "$settings" >"$work/run1.txt" || true
grep -E '^(suppliers|customers):' "$work/run1.txt"
echo "== Two customers change in the ERP"
python3 tools/erpsim exec --db "$work/erp.sqlite" \
  "UPDATE tKunde SET cKundenNr = cKundenNr || '-neu' WHERE kKunde IN (SELECT kKunde FROM tKunde ORDER BY kKunde LIMIT 2)" >/dev/null
echo "== Second run: those two are updated; the records on the retry list are tried again"
"$sync_bin" --once --settings "$settings" >"$work/run2.txt" || true
grep -E '^(suppliers|customers):' "$work/run2.txt"
echo "== What arrived on the groupware server"
show_result
started=1
cat <<TEXT

The simulators keep running. Try adrelon-sync on them:
    $sync_bin --status --settings $settings
    $sync_bin --dry-run --settings $settings
    $sync_bin --settings $settings          # as a service: a run every minute, Ctrl-C ends it
Stop everything (the simulators) and remove the demo folder:
    scripts/demo.sh --stop $work
TEXT
