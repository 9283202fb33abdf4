#!/usr/bin/env bash
# Checks the Debian package that package.sh built: what it holds, its Depends, its desktop
# entry and AppStream metadata (desktop-file-validate, appstreamcli), lintian, and the programs
# unpacked into a scratch root (dpkg -x), run from there: ims --version, ims-setup --help,
# ims-setup making a shop from the package's own pictures, ims-takings reporting on it with a
# chart, the desktop entry's command starting the program on an empty default shop folder
# and on a shop, and the daily backup's systemd user units (tests/package/units.sh).
#
#   tests/package/check.sh ims_1.0_amd64.deb
set -euo pipefail
deb=$(realpath "$1")
version=$(dpkg-deb -f "$deb" Version)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ims-package-XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# ---- what it holds and what it depends on ----------------------------------------------------
[ "$(basename "$deb")" = "ims_${version}_amd64.deb" ] || fail "file name $(basename "$deb")"
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/ims ./usr/bin/ims-setup ./usr/bin/ims-takings \
    ./usr/share/applications/org.brelvane.ims.desktop \
    ./usr/share/metainfo/org.brelvane.ims.metainfo.xml \
    ./usr/share/icons/hicolor/{48x48,64x64,128x128,256x256}/apps/org.brelvane.ims.png \
    ./usr/share/man/man1/{ims,ims-setup,ims-takings}.1.gz \
    ./usr/lib/systemd/user/ims-backup.{service,timer} \
    ./usr/share/doc/ims/copyright ./usr/share/doc/ims/changelog.gz \
    ./usr/share/ims/images/{catlogin.jpg,brelvane.png,menu_im.png,cat.jpg,kitten.jpg,kitten2.jpg} \
    ./usr/share/ims/prepared/{catlogin.jpg.400x600.bicubic,menu_im.png.200x120.lanczos} \
    ./usr/share/ims/prepared/{cat.jpg,kitten.jpg,kitten2.jpg}.300x200.lanczos \
    ./usr/share/ims/prepared/kitten.jpg.450x300.lanczos; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
pass "holds the programs, pictures and their prepared scalings, desktop entry, icons, metadata, manuals, copyright and the backup's units"
depends=$(dpkg-deb -f "$deb" Depends)
# The stand-in fonts are the ones the build installs.
fonts=$(grep -oE 'fonts-[a-z0-9.+-]+' "$(dirname "$0")/../../scripts/deps.sh" | sort -u)
for needed in libqt6widgets6 libqt6gui6 libsqlite3-0 libsodium23 libpixman-1-0 libgmp10 \
    libmpfr6 qt6-qpa-plugins $fonts; do
  grep -qE "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
pass "Depends: $depends"
# libpq is loaded, not linked, when a shop names a database server: shlibdeps cannot see it.
recommends=$(dpkg-deb -f "$deb" Recommends)
grep -qE "(^|, )libpq5( |,|$)" <<<"$recommends" || fail "Recommends lacks libpq5: $recommends"
pass "Recommends: $recommends"

# ---- the checkers ------------------------------------------------------------------------------
root="$scratch/root"
dpkg -x "$deb" "$root"
desktop="$root/usr/share/applications/org.brelvane.ims.desktop"
if out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ]; then
  pass "desktop-file-validate"
else
  fail "desktop-file-validate: $out"
fi
grep -qx 'Categories=Office;Finance;' "$desktop" || fail "the desktop entry's categories"
if out=$(appstreamcli validate --no-net "$root/usr/share/metainfo/org.brelvane.ims.metainfo.xml" 2>&1); then
  pass "appstreamcli validate"
else
  fail "appstreamcli validate: $out"
fi
status=0
lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1 || status=$?
out=$(grep -v 'running with root privileges' "$scratch/lintian.log" || true)
if [ "$status" -eq 0 ]; then
  pass "lintian: no errors${out:+ (it says: $out)}"
else
  fail "lintian: $out"
fi
for page in ims ims-setup ims-takings; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
    "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page(1): $warnings"
done
pass "the manual pages format without warnings"

# ---- the programs, run from the scratch root ---------------------------------------------------
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_HOME="$scratch/data"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
got=$("$root/usr/bin/ims" --version)
[ "$got" = "ims $version" ] && pass "ims --version: $got" || fail "ims --version said: $got"
for tool in ims-setup ims-takings; do
  got=$("$root/usr/bin/$tool" --version)
  [ "$got" = "$tool $version" ] && pass "$tool --version: $got" || fail "$tool --version said: $got"
done
help=$("$root/usr/bin/ims-setup" --help)
for option in "--backup DIR [ARCHIVE]" "--restore ARCHIVE DIR" "--admin DIR"; do
  grep -qF -- "$option" <<<"$help" || fail "ims-setup --help lacks $option"
done
pass "ims-setup --help"
"$root/usr/bin/ims-setup" --demo "$scratch/demo" >/dev/null
cmp -s "$scratch/demo/images/catlogin.jpg" "$root/usr/share/ims/images/catlogin.jpg" &&
  pass "ims-setup makes a shop with the package's pictures" ||
  fail "ims-setup did not take the package's pictures"
grep -qF -- "--chart FILE.png" <<<"$("$root/usr/bin/ims-takings" --help)" &&
  pass "ims-takings --help" || fail "ims-takings --help lacks --chart"
if out=$("$root/usr/bin/ims-takings" --shop "$scratch/demo" --chart "$scratch/takings.png" 2>&1) &&
    [ "$(head -c 8 "$scratch/takings.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]; then
  pass "ims-takings reports on the new shop and draws its chart"
else
  fail "ims-takings on the new shop: $out"
fi

# The desktop entry's command, with the scratch root's programs first on the path: on an empty
# default shop folder (the no-shop window) and then on a shop (the login window), the program
# starts and stays until it is closed.
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ "$exec_line" = "ims --shop" ] || fail "the desktop entry starts: $exec_line"
starts_and_stays() {
  local what=$1 log="$scratch/$2.log"
  PATH="$root/usr/bin:$PATH" $exec_line >"$log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  sleep 3
  if kill -0 "$pid" 2>/dev/null; then
    pass "the desktop entry's command shows $what"
  else
    fail "the desktop entry's command ended at once ($what): $(cat "$log")"
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
starts_and_stays "the no-shop window" no-shop
[ ! -e "$XDG_DATA_HOME/ims/shop/ims.db" ] || fail "the no-shop window made a shop unasked"
"$root/usr/bin/ims-setup" --demo "$XDG_DATA_HOME/ims/shop" >/dev/null
starts_and_stays "the login window of the default shop" shop

# The daily backup's units, off until the owner enables the timer: the service names the
# installed ims-setup, and is checked with the unpacked one standing in for it.
units="$root/usr/lib/systemd/user"
grep -qx 'ExecStart=/usr/bin/ims-setup .*' "$units/ims-backup.service" ||
  fail "the backup service does not run /usr/bin/ims-setup"
if out=$(bash "$(dirname "$0")/units.sh" "$units/ims-backup.service" "$units/ims-backup.timer" \
    "$root/usr/bin/ims-setup" "$root/usr/share/man" 2>&1); then
  pass "the backup's systemd units: $(grep -c '^ok:' <<<"$out") checks"
else
  fail "the backup's systemd units: $out"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of $(basename "$deb") failed"
  exit 1
fi
echo "every check of $(basename "$deb") passed"
