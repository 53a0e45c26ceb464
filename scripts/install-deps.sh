#!/usr/bin/env bash
# Installs the build and test tools that are missing. Uses apt-get when run as
# root; otherwise names what is missing and stops.
set -euo pipefail
source "$(dirname "$0")/apt-missing.sh"

need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v make >/dev/null 2>&1 || need+=(make)
command -v tmux >/dev/null 2>&1 || need+=(tmux)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
# The word list that `tessarin-files check` holds the levels' words against.
[ -f /usr/share/dict/words ] || need+=(wamerican)
# The level sheet's test: a real browser, and the PNG reader for its screenshot.
command -v chromium >/dev/null 2>&1 || need+=(chromium)
[ -f /usr/include/png.h ] || need+=(libpng-dev)

install_missing "${need[@]}"
