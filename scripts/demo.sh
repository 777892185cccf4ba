#!/usr/bin/env bash
# The built-in demo: an ERP database simulator with generated customers and suppliers, a
# groupware server simulator over JSON-RPC with HTTPS, and two synchronisation runs between them
# (a full import, then an incremental run after two customers changed).
#
#   scripts/demo.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?build folder}
sync_bin="$build/cli/adrelon-sync"
[ -x "$sync_bin" ] || { echo "demo: $sync_bin is missing; build first" >&2; exit 1; }

work=$(mktemp -d -t adrelon-demo-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

json_field() { python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(eval("d"+sys.argv[2]))' "$1" "$2"; }
wait_for() { for _ in $(seq 1 200); do [ -s "$1" ] && return 0; sleep 0.1; done; echo "demo: $2 did not start" >&2; exit 1; }

echo "== Generating an ERP database with 120 customers and 15 suppliers"
python3 tools/erpsim generate --db "$work/erp.sqlite" --customers 120 --suppliers 15 --seed 7 >/dev/null
python3 tools/erpsim serve --db "$work/erp.sqlite" --password demo-erp --state-file "$work/erp.json" >/dev/null &
pids+=($!)
echo "== Starting the groupware server simulator (user demo, JSON-RPC over HTTPS)"
python3 tools/gwsim serve --store "$work/gw.sqlite" --tls-auto "$work/tls" --state-file "$work/gw.json" >/dev/null &
pids+=($!)
wait_for "$work/erp.json" erpsim
wait_for "$work/gw.json" gwsim

settings="$work/config/Adrelon.ini"
mkdir -p -m 0700 "$work/config"
cat > "$settings" <<INI
[Global]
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
echo demo-erp | "$sync_bin" --set-password database --settings "$settings"
echo demo | "$sync_bin" --set-password server --settings "$settings"

echo "== First run: every supplier and customer becomes a contact"
echo "   (the generated data holds customers without address or group rows: those are reported and passed)"
"$sync_bin" --once --settings "$settings" || true
echo "== Two customers change in the ERP"
python3 tools/erpsim exec --db "$work/erp.sqlite" \
  "UPDATE tKunde SET cKundenNr = cKundenNr || '-neu' WHERE kKunde IN (SELECT kKunde FROM tKunde ORDER BY kKunde LIMIT 2)" >/dev/null
echo "== Second run: only those two are updated"
"$sync_bin" --once --settings "$settings" || true
echo "== What the groupware server holds"
python3 tools/gwsim show --store "$work/gw.sqlite" > "$work/show.txt"
sed -n '1,/^Contacts/p' "$work/show.txt"
grep -m 3 '^  #' "$work/show.txt"
