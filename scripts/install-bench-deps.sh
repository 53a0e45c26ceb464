#!/usr/bin/env bash
# Installs what `make bench` compares against and is missing: the SQLite and
# Berkeley DB development files, LMDB's and ncurses. Uses apt-get when run as root;
# otherwise names what is missing and stops.
set -euo pipefail
source "$(dirname "$0")/apt-missing.sh"

need=()
for pkg in libsqlite3-dev libdb-dev liblmdb-dev libncurses-dev; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done

install_missing "${need[@]}"
