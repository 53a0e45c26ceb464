#!/usr/bin/env bash
# Installs what `make bench` compares against and is missing: the SQLite and
# Berkeley DB development files and ncurses. Uses apt-get when run as root;
# otherwise names what is missing and stops.
set -euo pipefail

need=()
for pkg in libsqlite3-dev libdb-dev libncurses-dev; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done

if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "missing: ${need[*]}; install them (for example: sudo apt-get install ${need[*]}) and run again" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q "${need[@]}"
