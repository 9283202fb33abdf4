#!/usr/bin/env bash
# Installs the Debian packages that building and running the program need, when any is
# missing, and the extra packages named as arguments (test.sh, bench.sh and package.sh name
# their own tools).
set -euo pipefail
packages=(cmake g++ make pkg-config qt6-base-dev libsqlitecpp-dev libsqlite3-dev libsodium-dev
          libpixman-1-dev libgmp-dev libmpfr-dev libpq-dev
          # The stand-ins for the display families the windows name (kit/look.cpp).
          fonts-liberation fonts-dejavu-core fonts-yrsa-rasa fonts-linuxlibertine fonts-comfortaa
          "$@")
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "deps.sh: not root and no sudo; install these as root: ${missing[*]}" >&2
    exit 1
  fi
  sudo="sudo"
fi
$sudo apt-get update -qq
# Through env, since sudo drops the caller's environment.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
