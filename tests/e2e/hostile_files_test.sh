#!/usr/bin/env bash
# Hostile files and limits on the real binary in a real terminal: grid cells
# of escape and other control bytes never reach the terminal raw, and low
# limits on open files and file size end in a defined status with the
# terminal restored and the level files unharmed.
source "$(dirname "$0")/lib.sh"

ROOT=$(cd "$(dirname "$0")/../.." && pwd)

sound_files() {
  bash "$ROOT/scripts/make-demo.sh" "$E2E_DIR" "$E2E_BIN_DIR/tessarin-files" >/dev/null
}

sums() { (cd "$E2E_DIR" && md5sum TSGRIDS.DAT TSSCR.DAT TSBEST.DAT); }

terminal_modes() {
  grep -oE '(^| )-?(icanon|echo|icrnl|opost|isig|ixon)( |$)' "$1" | tr -d ' ' | sort
}

assert_terminal_restored() {
  e2e_assert_eq "$1: terminal modes afterwards" "$(terminal_modes "$E2E_DIR/.e2e/stty_before")" \
    "$(terminal_modes "$E2E_DIR/.e2e/stty_after")"
  case "$(e2e_capture)" in
    *"TESSARIN TOOLBOX"*) e2e_fail "$1: the editor's screen is still showing" ;;
  esac
}

# Starts the editor through bash with the given ulimit options.
start_limited() {
  local wrapper="$E2E_DIR/.e2e/limited.sh"
  printf '#!/usr/bin/env bash\nulimit %s\nexec "%s"\n' "$*" "$E2E_EDITOR" >"$wrapper"
  chmod +x "$wrapper"
  e2e_start "$wrapper"
}

# Bytes that must never reach the terminal from a file: every control byte
# the editor does not send itself, and ESC other than as the start of the
# CSI sequences it uses or of its keypad mode switches (ESC = and ESC >).
raw_bytes_in() {
  od -An -v -tx1 "$1" | tr -s ' \n' '\n\n' | awk '
    $0 == "" { next }
    esc { if ($0 != "5b" && $0 != "3d" && $0 != "3e") { print "ESC followed by 0x" $0; bad = 1 } esc = 0; next }
    $0 == "1b" { esc = 1; next }
    $0 == "07" || $0 == "0a" || $0 == "0d" { next }
    $0 < "20" || $0 == "7f" { print "raw byte 0x" $0; bad = 1 }
    END { exit bad ? 0 : 1 }' | sort -u | head -5
}

# ---- Grid cells of control bytes -------------------------------------------
sound_files
{
  printf '\x07\x0e\x0b\x02\x00\x00\x00\x20'
  # START: seven columns, each a length byte and seven cells.
  printf '\x07\x1b]0;PWN'
  printf '\x07\x07\x1bc\x1b[2J'
  printf '\x07\x0e\x0f\x05\x18\x1a\x7f\x1b'
  printf '\x07\x1bP1$q\x1b\\'
  printf '\x07\x9b2J\x1b[5n'
  printf '\x07\x08\x0a\x0d\x00\x01\x1f\x7f'
  printf '\x07ABCDEF+'
  # END: letters with one blank square, the control bytes in the last column.
  for _ in 1 2 3 4 5 6; do printf '\x07ABCDEFG'; done
  printf '\x07\x1b]52;c;+'
} >"$E2E_DIR/TSGRIDS.DAT"
before=$(sums)
e2e_start
e2e_wait_for "F1-Help Esc-Quit Create"
_e2e_tmux pipe-pane -o -t "$E2E_SESSION" "cat >>'$E2E_DIR/.e2e/output'"
e2e_modify 01
e2e_wait_settled
# The ESC of a cell shows as its code page 437 glyph.
e2e_assert_contains "START layout row 1" "←" "$(e2e_line 13)"
e2e_send Escape
e2e_wait_for "QUIT"
e2e_type y
e2e_send Enter
e2e_assert_eq "exit status after the quit" 0 "$(e2e_wait_exit)"
_e2e_tmux pipe-pane -t "$E2E_SESSION"
[ -s "$E2E_DIR/.e2e/output" ] || e2e_fail "no terminal output was captured"
leaked=$(raw_bytes_in "$E2E_DIR/.e2e/output" || true)
[ -z "$leaked" ] || e2e_fail "bytes from the grid file reached the terminal raw: $leaked"
e2e_assert_eq "level files after viewing" "$before" "$(sums)"
assert_terminal_restored "control bytes"

# ---- Few open files --------------------------------------------------------
# Each limit ends the run in a defined way: it works (0), or says what failed
# and ends with 1; the terminal comes back and no level file changes.
# The sanitizers' run-time takes descriptors of its own, and its type checks
# fail falsely without them, so a sanitized build runs only the higher limits.
limits="4 5 6 7 9"
[ "${TT_SANITIZED:-0}" = 1 ] && limits="6 7 9" && echo "sanitized build: ulimit -n 4 and 5 not run"
for limit in $limits; do
  e2e_reset
  sound_files
  before=$(sums)
  start_limited -n "$limit"
  sleep 0.5
  said=$(e2e_capture | grep -F "PROGRAM WILL TERMINATE" || true)
  if e2e_capture | grep -qF "F1-Help Esc-Quit Create"; then
    e2e_type m
    e2e_send Enter
    e2e_type 01
    e2e_send Enter
    sleep 0.5
    e2e_send Escape
    sleep 0.3
    e2e_type y
    e2e_send Enter
  elif [ -n "$said" ]; then
    e2e_send Enter  # a stop message waits for a key
  fi
  status=$(e2e_wait_exit 10)
  # what is left once the screen is given back: the stop's line on stderr
  after=$(e2e_capture | grep -vE '^(E2E: program ended)?$' || true)
  said+=$after
  echo "ulimit -n $limit: exit status $status; $(echo "$said" | head -n 2 | tr '\n' ' ')"
  case "$status" in
    0) ;;
    1) [ -n "$after" ] ||
         e2e_fail "ulimit -n $limit: status 1 without a word on stderr" ;;
    *) e2e_fail "ulimit -n $limit: exit status $status" ;;
  esac
  e2e_assert_eq "ulimit -n $limit: level files" "$before" "$(sums)"
  assert_terminal_restored "ulimit -n $limit"
done

# ---- A small file size limit -----------------------------------------------
# Delete rewrites the 24,750-byte scoreboard, which a 4 KiB limit refuses:
# the write fails, the editor says so with status 1, and the scoreboard is
# whole: SIGXFSZ is ignored, so the write fails instead of ending the editor.
e2e_reset
sound_files
scores_before=$(md5sum <"$E2E_DIR/TSSCR.DAT")
start_limited -f 4
e2e_wait_for "F1-Help Esc-Quit Create"
e2e_type d
e2e_send Enter
e2e_type 01
e2e_send Enter
e2e_assert_eq "ulimit -f 4: exit status" 1 "$(e2e_wait_exit 10)"
e2e_assert_contains "ulimit -f 4: the report" "TSSCR.DAT" "$(e2e_capture)"
e2e_assert_eq "ulimit -f 4: scoreboard" "$scores_before" "$(md5sum <"$E2E_DIR/TSSCR.DAT")"
assert_terminal_restored "ulimit -f 4"
[ -z "$(ls -A "$E2E_DIR" | grep '^\.TS')" ] || e2e_fail "ulimit -f 4: a temporary file was left"

e2e_pass
