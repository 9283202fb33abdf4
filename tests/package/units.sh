#!/usr/bin/env bash
# Checks the daily backup's systemd user units: what they must say (a daily, persistent timer
# that the owner enables; a one-shot service that runs ims-setup itself, no shell, into the
# default backups folder keeping 14), systemd-analyze verify on both, and the service's command
# run as the service would run it, on a scratch default shop and on none.
#
#   tests/package/units.sh SERVICE TIMER IMS_SETUP [MANDIR]
#
# IMS_SETUP stands in for the program the service names (the one installed later); MANDIR, when
# given, holds ims-setup(1) for the units' Documentation=, else that check is left out. Exits
# 77 when systemd-analyze is missing (package systemd).
set -euo pipefail
service=$1 timer=$2 setup=$(realpath "$3") mandir=${4:-}
command -v systemd-analyze >/dev/null || {
  echo "systemd-analyze is missing (package systemd)"
  exit 77
}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ims-units-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# The value of a key in a section of a unit file, one line per value.
value() {
  awk -v section="[$2]" -v key="$3" '
    /^[ \t]*[#;]/ || /^[ \t]*$/ { next }
    /^\[/ { in_section = ($0 == section); next }
    in_section { at = index($0, "="); if (at && substr($0, 1, at - 1) == key) print substr($0, at + 1) }
  ' "$1"
}

# ---- what they say -----------------------------------------------------------------------------
before=$failures
[ "$(value "$timer" Timer OnCalendar)" = daily ] || fail "the timer is not daily"
[ "$(value "$timer" Timer Persistent)" = true ] || fail "the timer does not make up a missed day"
[ "$(value "$timer" Install WantedBy)" = timers.target ] || fail "the timer cannot be enabled"
[ "$(value "$service" Service Type)" = oneshot ] || fail "the service is not a one-shot"
# Enabled only through the timer: the service itself has nothing to install.
grep -q '^\[Install\]' "$service" && fail "the service has an [Install] section"
exec_start=$(value "$service" Service ExecStart)
read -r -a words <<<"$exec_start"
case "${words[0]}" in
  /*/ims-setup) ;;
  *) fail "the service runs ${words[0]}, not ims-setup by its full path" ;;
esac
[ "${words[*]:1}" = "--backup --shop --into --keep 14" ] ||
  fail "the service runs: $exec_start"
[ "$failures" -eq "$before" ] && pass "the timer is daily and persistent; the service runs: $exec_start"

# ---- systemd-analyze verify ----------------------------------------------------------------------
# A user manager is not needed, only a runtime folder of its own; the program the service names
# is the one given, so that verify finds it executable.
mkdir -m 0700 "$scratch/runtime" "$scratch/units"
cp "$timer" "$scratch/units/ims-backup.timer"
sed "s|^ExecStart=${words[0]} |ExecStart=$setup |" "$service" >"$scratch/units/ims-backup.service"
verify=(systemd-analyze verify --user)
if [ -n "$mandir" ]; then
  export MANPATH=$mandir
else
  verify+=(--man=no)
fi
if out=$(XDG_RUNTIME_DIR="$scratch/runtime" "${verify[@]}" "$scratch/units/ims-backup.timer" \
    "$scratch/units/ims-backup.service" 2>&1) && [ -z "$out" ]; then
  pass "systemd-analyze verify --user${mandir:+ (with the manual page)}"
else
  fail "systemd-analyze verify: $out"
fi

# ---- the service's command, run as the service runs it ------------------------------------------
# No shell: the words of ExecStart, with the user manager's HOME and no XDG_DATA_HOME.
home="$scratch/home"
mkdir -p "$home"
run_service() {
  env -i HOME="$home" PATH=/usr/bin:/bin "$setup" "${words[@]:1}" >"$scratch/out" 2>"$scratch/err"
}
backups="$home/.local/share/ims/backups"
status=0
run_service || status=$?
if [ "$status" -ne 0 ] && [ "$(wc -l <"$scratch/err")" -eq 1 ] && [ ! -e "$backups"/ims-backup-* ]; then
  pass "without a shop the service fails (status $status) with one line: $(cat "$scratch/err")"
else
  fail "without a shop the service gave status $status: $(cat "$scratch/err")"
fi
env -i HOME="$home" PATH=/usr/bin:/bin "$setup" --demo "$home/.local/share/ims/shop" >/dev/null
if run_service && archives=("$backups"/ims-backup-*.tar) && [ "${#archives[@]}" -eq 1 ] &&
    [ -f "${archives[0]}" ] && tar -tf "${archives[0]}" | grep -qx shop/ims.db; then
  pass "the service backs up the default shop into ~/.local/share/ims/backups"
else
  fail "the service on the default shop: $(cat "$scratch/out" "$scratch/err")"
fi

[ "$failures" -eq 0 ] || {
  echo "$failures check(s) of the units failed"
  exit 1
}
echo "every check of the units passed"
