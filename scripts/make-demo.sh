#!/usr/bin/env bash
# Fills a demo working directory for the editor with what it needs but never
# creates itself: the scoreboard TSSCR.DAT (990 default entries) and the
# best-score file TSBEST.DAT (99 scores of 9999), plus a grid file with two
# sample levels. Files already there are left alone.
#
# Usage: scripts/make-demo.sh DIR
set -euo pipefail

dir=${1:?usage: make-demo.sh DIR}
mkdir -p "$dir"
cd "$dir"

# A counted string: the length byte, then the text padded with spaces to the
# capacity. $1 capacity, $2 text.
counted() {
  printf "\\x$(printf '%02x' "${#2}")"
  printf "%-${1}s" "$2"
}

# 25-byte entries: level CountedStr[2], name CountedStr[15], score CountedStr[5].
if [ ! -e TSSCR.DAT ]; then
  {
    for level in $(seq 1 99); do
      two=$(printf '%02d' "$level")
      for _ in 1 2 3 4 5 6 7 8 9 10; do
        counted 2 "$two"
        counted 15 Noname
        counted 5 10000
      done
    done
  } >TSSCR.DAT
fi

# 99 little-endian 16-bit scores: 9999 is 0x270F.
if [ ! -e TSBEST.DAT ]; then
  for _ in $(seq 1 99); do printf '\x0f\x27'; done >TSBEST.DAT
fi

# One level: a colour record, then the START and END layouts column by
# column, each an 8-byte record. Layouts are given as seven row strings.
column_records() {
  local rows=("$@") c r col
  for c in 0 1 2 3 4 5 6; do
    col=""
    for r in 0 1 2 3 4 5 6; do col+="${rows[r]:c:1}"; done
    counted 7 "$col"
  done
}
level() {  # $1..$7 START rows, $8..$14 END rows
  printf '\x07\x0e\x0b\x02\x00\x00\x00 '  # colours 14 11 2 0 0 0, then a space
  column_records "${@:1:7}"
  column_records "${@:8:7}"
}

if [ ! -e TSGRIDS.DAT ]; then
  {
    level "       " " T A   " "  +    " " R C A " "       " "       " "       " \
          "CAT    " "A      " "R  +   " "       " "       " "       " "       "
    level "       " "       " "       " "       " " N S U " "  E A +" "       " \
          "SUN    " "E      " "A     +" "       " "       " "       " "       "
  } >TSGRIDS.DAT
fi
