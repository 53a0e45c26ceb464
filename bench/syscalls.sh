#!/usr/bin/env bash
# System calls per operation in each timed phase of one run of our table
# (kill tier: syncing off):
#   bench/syscalls.sh [TT_BENCH] [N]     (defaults: build-bench/bench/tt_bench, 10000)
# tt_bench marks the start of the first phase and the end of each with a
# getppid call, which nothing else makes; the trace is split there.
set -euo pipefail
bin=${1:-build-bench/bench/tt_bench}
n=${2:-10000}
command -v strace >/dev/null || { echo "strace is needed (apt-get install strace)" >&2; exit 1; }
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
strace -f -o "$trace" "$bin" table ours-nosync "$n" >/dev/null
awk -v n="$n" '
  BEGIN {
    # word_save: the 1,000 word saves of the kill tier, nine keys each
    split("insert lookup walk word_save delete reopen_lookup", name, " ")
    ops[1] = n; ops[2] = n; ops[3] = n; ops[4] = 1000; ops[5] = int(n / 2); ops[6] = n - int(n / 2)
    phase = 0
  }
  {
    line = $0
    sub(/^[0-9]+ +/, "", line)
    if (!match(line, /^[a-z0-9_]+\(/)) next
    call = substr(line, 1, RLENGTH - 1)
    if (call == "getppid") { phase++; next }
    if (phase >= 1 && phase <= 6) { total[phase]++; count[phase, call]++; seen[call] = 1 }
  }
  END {
    for (p = 1; p <= 6; p++) {
      detail = ""
      for (c in seen)
        if (count[p, c] >= ops[p] / 100)
          detail = detail sprintf(" %s %.2f", c, count[p, c] / ops[p])
      printf "%-14s %6.2f per op %s\n", name[p], total[p] / ops[p], detail
    }
  }' "$trace"
