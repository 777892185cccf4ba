#!/usr/bin/env bash
# Checks that the sandbox of a unit lets adrelon-sync do its work, where no user manager can
# run the unit itself: a real run against the simulators (scripts/demo.sh --headless: set the
# passwords, a full import, an incremental run) under strace, and everything it did held
# against the unit's directives:
#   SystemCallFilter         every system call it made is in the allowed sets, none denied
#   RestrictAddressFamilies  every socket it opened is of an allowed family
#   MemoryDenyWriteExecute   no mapping both writable and executable
#   ReadWritePaths/ProtectSystem/ProtectHome/PrivateTmp
#                            it wrote only in the data folder and the temporary folder
#
#   scripts/check-unit-sandbox.sh UNIT_FILE PROGRAM
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
unit=${1:?unit file}
program=${2:?adrelon-sync}
work=$(mktemp -d -t adrelon-sandbox-XXXXXX)
demo=
cleanup() {
  [ -n "$demo" ] && "$root/scripts/demo.sh" --stop "$demo" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# demo.sh runs BUILD_DIR/cli/adrelon-sync: here the program under strace, one trace per call.
# Its temporary folder stands for the unit's private /tmp.
mkdir -p "$work/build/cli" "$work/traces" "$work/tmp" "$work/demo"
cat >"$work/build/cli/adrelon-sync" <<EOF
#!/bin/sh
TMPDIR=$work/tmp exec strace -f -qq -s 4096 -o "$work/traces/trace.\$\$" "$program" "\$@"
EOF
chmod +x "$work/build/cli/adrelon-sync"
ADRELON_DEMO_CUSTOMERS=30 ADRELON_DEMO_SUPPLIERS=5 TMPDIR=$work/demo \
  "$root/scripts/demo.sh" "$work/build" --headless >"$work/demo.log" 2>&1 || { cat "$work/demo.log" >&2; fail "demo.sh"; }
demo=$(sed -n 's/^== Demo folder: \([^ ]*\) .*/\1/p' "$work/demo.log")
[ -d "$demo" ] || fail "no demo folder in: $(cat "$work/demo.log")"
data=$demo/config/KALMIRODE
[ -s "$data/CustomerSync.log" ] || fail "the runs wrote no sync log"
traces=("$work"/traces/trace.*)
[ "${#traces[@]}" -ge 4 ] || fail "expected four traced calls, found ${#traces[@]}"

# The unit's values of a directive, one per line.
values() { sed -n "s/^$1=//p" "$unit"; }

# System calls: the groups of the first SystemCallFilter line, less those of the "~" lines.
expand() {
  local item
  for item in "$@"; do
    if [[ "$item" == @* ]]; then
      # shellcheck disable=SC2046
      expand $(systemd-analyze syscall-filter "$item" | sed -n 's/^    \([@a-z0-9_-]*\)$/\1/p')
    else
      echo "$item"
    fi
  done
}
allowed_sets=$(values SystemCallFilter | grep -v '^~' | tr ' ' '\n')
denied_sets=$(values SystemCallFilter | sed -n 's/^~//p' | tr ' ' '\n')
[ -n "$allowed_sets" ] || fail "the unit has no SystemCallFilter"
# shellcheck disable=SC2086
expand $allowed_sets | sort -u >"$work/allowed"
# shellcheck disable=SC2086
expand $denied_sets | sort -u >"$work/denied"
sed -n 's/^[0-9]* \{1,\}\([a-z0-9_]*\)(.*/\1/p' "${traces[@]}" | sort -u >"$work/used"
comm -23 "$work/used" <(comm -23 "$work/allowed" "$work/denied") >"$work/refused"
[ ! -s "$work/refused" ] || fail "system calls the unit's SystemCallFilter refuses: $(tr '\n' ' ' <"$work/refused")"

# Socket families.
families=$(values RestrictAddressFamilies)
[ -n "$families" ] || fail "the unit has no RestrictAddressFamilies"
# getaddrinfo asks the kernel's routing socket which address families are configured
# (AI_ADDRCONFIG); refused, it takes both as present and resolves as before.
for family in $(grep -hv 'socket(AF_NETLINK, [^)]*NETLINK_ROUTE)' "${traces[@]}" |
  sed -n 's/.* socket(\(AF_[A-Z0-9]*\),.*/\1/p' | sort -u); do
  [[ " $families " == *" $family "* ]] || fail "a socket of $family, which RestrictAddressFamilies=$families refuses"
done

# Writable and executable memory.
if values MemoryDenyWriteExecute | grep -q yes; then
  ! grep -hE ' (mmap|mprotect|pkey_mprotect)\(.*PROT_WRITE\|PROT_EXEC' "${traces[@]}" ||
    fail "a mapping both writable and executable, which MemoryDenyWriteExecute refuses"
fi

# Writes: files opened for writing, created, renamed or removed, and folders made.
grep -hE ' (open|openat|creat)\(.*(O_WRONLY|O_RDWR|O_CREAT)| (rename|renameat2?|unlink|unlinkat|mkdir|mkdirat|rmdir|link|linkat|symlink|symlinkat|truncate)\(' \
  "${traces[@]}" | grep -v ' = -1 ' | grep -o '"[^"]*"' | tr -d '"' | sort -u >"$work/written"
while IFS= read -r path; do
  case $path in
  "$data"/* | "$work/tmp"/* | /dev/null) ;;
  *) fail "a run wrote $path, outside the data folder and the temporary folder (the unit's sandbox)" ;;
  esac
done <"$work/written"
echo "$(basename "$unit"): a traced run: $(wc -l <"$work/used") system calls, sockets of ${families// /, }, no writable and executable" \
  "memory, writes only in the data folder and the temporary folder: all within the unit's sandbox"
