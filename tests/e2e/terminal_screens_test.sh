#!/usr/bin/env bash
# What the terminal shows is what the files hold and what the program does:
# keys typed at the "enlarge" notice are thrown away, cells holding control
# bytes are drawn as their glyphs on every path, and the progress messages of
# a Delete reach the terminal while it works.
source "$(dirname "$0")/lib.sh"

bytes() { local b; for b in "$@"; do printf "\\$(printf '%03o' "$b")"; done; }
column() { bytes 7; printf '%-7s' "$1"; }
resize() { _e2e_tmux resize-window -t "$E2E_SESSION" -x "$1" -y "$2"; }

# Level 1 holds +QQQQQQ in its first row; level 2 holds CR, LF and BS
# there, then WXYZ.
levels() {
  bytes 7 14 11 2 0 0 0 32
  column "+"; for _ in 1 2 3 4 5 6; do column Q; done
  column "+"; for _ in 1 2 3 4 5 6; do column Q; done
  bytes 7 14 11 2 0 0 0 32
  for pass in start end; do
    for b in 13 10 8; do bytes 7 "$b"; printf '%6s' ""; done
    column W; column X; column Y; column Z
  done
}
setup() {
  "$E2E_BIN_DIR/tessarin-files" -C "$E2E_DIR" init >/dev/null
  levels >"$E2E_DIR/TSGRIDS.DAT"
}

setup
e2e_start
e2e_wait_for "F1-Help Esc-Quit Create"

# Too small: Esc, y and Enter typed at the notice would quit the moment the
# terminal is enlarged, had they been kept.
resize 50 20
e2e_wait_for "Please enlarge the terminal to 80x25 (now 50x20)."
e2e_send Escape
e2e_type y
e2e_send Enter
sleep 0.5
resize 80 25
e2e_wait_for "F1-Help Esc-Quit Create"
e2e_wait_settled
[ ! -f "$E2E_DIR/.e2e/status" ] || e2e_fail "the program ended on keys typed at the notice"
e2e_assert_contains "the menu as it was" "ACTION C" "$(e2e_line 4)"

# Modify 1 and save it, then Modify 2: its row shows its own cells' glyphs,
# none of level 1's letters.
e2e_modify 01
e2e_assert_contains "level 1's first row" "┌+┬Q┬Q┬Q┬Q┬Q┬Q┐  ┌+┬Q┬Q┬Q┬Q┬Q┬Q┐" "$(e2e_line 13)"
e2e_send PageDown
e2e_wait_for "Pgdn-START"
e2e_send PageDown
e2e_wait_for "Pgdn-DESC"
e2e_send PageDown
e2e_wait_for "All-Data"
e2e_send Enter
e2e_wait_for "ACTION F"
e2e_modify 02
e2e_wait_settled
e2e_assert_contains "level 2's first rows" "┌♪┬◙┬◘┬W┬X┬Y┬Z┐  ┌♪┬◙┬◘┬W┬X┬Y┬Z┐" "$(e2e_line 13)"
e2e_send Escape
e2e_wait_for "QUIT TESSARIN"
e2e_type y
e2e_send Enter
e2e_assert_eq "exit status after the quit" 0 "$(e2e_wait_exit)"

# Delete level 1 with the terminal's whole output recorded: each of the four
# steps' messages is sent as it is shown.
e2e_reset
setup
e2e_start
e2e_wait_for "F1-Help Esc-Quit Create"
_e2e_tmux pipe-pane -t "$E2E_SESSION" -o "cat >>'$E2E_DIR/.e2e/output'"
e2e_type d
e2e_send Enter
e2e_wait_for "Pgup-Action"
e2e_type 01
e2e_send Enter
e2e_wait_for "ACTION F"
e2e_wait_settled
# Frames go by difference, so a message arrives as the cells that changed
# from the one before; escapes become "|" to keep the words apart.
sent=$(perl -pe 's/\e\[[0-9;?]*[A-Za-z]/|/g' "$E2E_DIR/.e2e/output")
for word in "DELETING GRID LAYOUT." "BEST" "RENAMING"; do
  e2e_assert_contains "a step's message on the terminal" "$word" "$sent"
done
scores=$(grep -oF "SCORE." <<<"$sent" | wc -l)
[ "$scores" -ge 2 ] || e2e_fail "DELETING SCORE. never reached the terminal"
e2e_send Enter
e2e_assert_eq "exit status after Finish" 0 "$(e2e_wait_exit)"
e2e_pass
