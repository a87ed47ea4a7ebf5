#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run. Safe to run again.
set -euo pipefail

usage() {
  printf '%s\n' \
    "usage: tools/setup.sh" \
    "       tools/setup.sh -h | --help" \
    "Installs the Debian packages the project needs to build, test and run that are not installed yet" \
    "(apt-get, through sudo when not run as root). Safe to run again." \
    "Exit status:" \
    "  0      every package is installed" \
    "  2      a bad argument" \
    "  other  apt-get failed: its status"
}
# shellcheck source=tools/script_arguments.sh
shopt -u sourcepath && source "${BASH_SOURCE[0]%"${BASH_SOURCE[0]##*/}"}script_arguments.sh"
script_arguments setup "" 0 "$@"

packages=(
  build-essential cmake pkg-config ninja-build lld
  libvigraimpex-dev libpng-dev libboost-dev libssl-dev qtbase5-dev
  fonts-nanum
  libgtest-dev libgmock-dev libbenchmark-dev
  man-db
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
