#!/usr/bin/env bash
# Installs what the fuzz targets need beyond the normal build: clang and its
# libFuzzer and sanitizer run-times (Debian ships those in libclang-rt-NN-dev).
# Uses apt-get when run as root; otherwise names what is missing and stops.
set -euo pipefail

bash "$(dirname "$0")/install-deps.sh"

have_fuzzer() {
  command -v clang++ >/dev/null 2>&1 || return 1
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
    clang++ -x c++ -fsanitize=fuzzer,address,undefined -o /dev/null - >/dev/null 2>&1
}

if have_fuzzer; then
  exit 0
fi
need=(clang)
if [ "$(id -u)" -ne 0 ]; then
  echo "missing: clang with libFuzzer; install clang and its libclang-rt-NN-dev (for example: sudo apt-get install clang libclang-rt-14-dev) and run again" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
# The run-time package is named after clang's major version.
major=$(apt-cache show clang 2>/dev/null | sed -n 's/^Depends:.*clang-\([0-9][0-9]*\).*/\1/p' | head -n 1)
[ -n "$major" ] && apt-cache show "libclang-rt-$major-dev" >/dev/null 2>&1 && need+=("libclang-rt-$major-dev")
apt-get install -y -q "${need[@]}"
have_fuzzer || { echo "clang is installed but cannot link a libFuzzer target" >&2; exit 1; }
