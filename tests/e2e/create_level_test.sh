#!/usr/bin/env bash
# One level created from an empty directory through all four stages, keys sent
# as a user would, then Finish; the grid file and the description table are
# compared byte for byte with what the keys must have produced. Both word
# saves and the level save are acts of the history, undone and redone to
# those bytes.
source "$(dirname "$0")/lib.sh"

# Byte helpers: each prints raw bytes given as decimal numbers or text.
bytes() { local b; for b in "$@"; do printf "\\$(printf '%03o' "$b")"; done; }
zeros() { head -c "$1" /dev/zero; }
int32() { # little-endian, two's complement
  local v=$(( $1 & 0xFFFFFFFF ))
  bytes $((v & 255)) $((v >> 8 & 255)) $((v >> 16 & 255)) $((v >> 24 & 255))
}
# A grid record: length 7, then the seven characters of $1.
column() { bytes 7; printf '%-7s' "$1"; }

expect_file() { # name, expected-bytes file
  cmp "$2" "$E2E_DIR/$1" >/dev/null 2>&1 || {
    echo "expected $1:" >&2; od -A d -t u1 "$2" >&2
    echo "actual $1:" >&2; od -A d -t u1 "$E2E_DIR/$1" >&2 || true
    e2e_fail "$1 differs from the expected bytes"
  }
}

e2e_start
e2e_wait_for "F1-Help Esc-Quit Create"

# Create: the default reply "C" and Enter; level 1 in an empty directory.
e2e_send Enter
e2e_wait_for "Pgdn-LAYOUT"
e2e_assert_contains "new level number" "LEVEL  1" "$(e2e_line 4)"

# Colours: Letter foreground 14 -> 15, Filler foreground 2 -> 1, Letter
# background 0 -> 1.
e2e_send Up Right Right Down Right Up
e2e_send PageDown
e2e_wait_for "Pgdn-START"

# END layout: CAT across row 1, COW down column 1, the blank at (2,3).
e2e_type "cat"
e2e_send Left Left Left Down
e2e_type "o"
e2e_send Left Down
e2e_type "w+"
e2e_send PageDown
e2e_wait_for "Pgdn-DESC"
e2e_wait_settled
e2e_assert_contains "letter panel" "+ACOTW" "$(e2e_line 20)"

# START layout: everything in row 1, typed in lower case.
e2e_type "+wotac"
e2e_send PageDown
e2e_wait_for "All-Data"

# Words are taken last first: COW (down), then CAT (across).
e2e_wait_for "COW"
e2e_type "says moo"
e2e_send Enter
e2e_wait_for "CAT"
e2e_type "a small feline"
e2e_send Enter

# The level is saved and the menu comes back with "F": Enter finishes.
e2e_wait_for "F1-Help Esc-Quit Create"
e2e_send Enter
e2e_assert_eq "exit status" 0 "$(e2e_wait_exit)"

want="$E2E_DIR/.e2e/want"
mkdir -p "$want"

# Grid file: the colour record, seven START columns, seven END columns.
{
  bytes 7 15 11 1 1 0 0 32
  column "+"; column "W"; column "O"; column "T"; column "A"; column "C"; column ""
  column "COW"; column "A +"; column "T"; column ""; column ""; column ""; column ""
} >"$want/grids"
expect_file TSGRIDS.DAT "$want/grids"

# Description data file: header (no free records, record size 54), then the
# lines in the order they were written.
line_record() { bytes ${#1}; printf '%s' "$1"; zeros $((53 - ${#1})); }
{
  int32 -1; int32 0; int32 0; bytes 54 0; zeros 40
  line_record "says moo"
  line_record "a small feline"
} >"$want/desc_dat"
expect_file TSDESC.DAT "$want/desc_dat"

# Description index: header (root page 1, page size 277), then one leaf page
# with CAT1 -> record 2 and COW1 -> record 1.
index_item() { int32 "$1"; int32 0; bytes ${#2}; printf '%s' "$2"; zeros $((8 - ${#2})); }
{
  int32 -1; int32 0; int32 1; bytes 21 1; zeros 263
  bytes 2; int32 0
  index_item 2 CAT1
  index_item 1 COW1
  zeros $((14 * 17))
} >"$want/desc_idx"
expect_file TSDESC.IDX "$want/desc_idx"

files() { (cd "$E2E_DIR" && "$E2E_BIN_DIR/tessarin-files" "$@"); }
history=$(files history)
e2e_assert_contains "the newest act" "create level 1" "$(sed -n 1p <<<"$history")"
e2e_assert_contains "the second save" "describe CAT (1 line)" "$(sed -n 3p <<<"$history")"
e2e_assert_contains "the first save" "describe COW (1 line)" "$(sed -n 5p <<<"$history")"
e2e_assert_contains "what undo does" "takes CAT's description out" "$(sed -n 4p <<<"$history")"
files undo 3 >/dev/null || e2e_fail "undo 3 failed"
e2e_assert_contains "levels after undo" "0 levels" "$(files list | tail -1)"
e2e_assert_contains "lines after undo" "0 lines" "$(files words | tail -1)"
files redo 3 >/dev/null || e2e_fail "redo 3 failed"
expect_file TSGRIDS.DAT "$want/grids"
expect_file TSDESC.DAT "$want/desc_dat"
expect_file TSDESC.IDX "$want/desc_idx"

e2e_pass
