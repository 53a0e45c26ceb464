#!/usr/bin/env bash
# Keys as tmux sends them and stops as the user sees them: keypad Enter in
# numeric mode (a bare LF under tmux) accepts a reply, the terminal cursor
# stands where typing goes and goes when the edit ends, and a stop with
# status 1 leaves its reason on the terminal after the screen is given back.
source "$(dirname "$0")/lib.sh"

cursor() { _e2e_tmux display -p -t "$E2E_SESSION" '#{cursor_flag} #{cursor_x} #{cursor_y}'; }

e2e_start
e2e_wait_for "F1-Help Esc-Quit Create"
e2e_wait_settled
# The menu's reply cell: "ACTION C" on row 4, the C in column 17 (tmux
# counts from 0).
e2e_assert_eq "cursor on the menu reply" "1 16 3" "$(cursor)"

e2e_type m
e2e_send KPEnter
e2e_wait_for "Pgup-Action"
e2e_wait_settled
e2e_assert_eq "cursor on the level number's first digit" "1 32 3" "$(cursor)"
e2e_send PageUp
e2e_wait_for "F1-Help Esc-Quit Create"
e2e_send Escape
e2e_wait_for "QUIT"
e2e_type y
e2e_send KPEnter
e2e_assert_eq "exit status after a quit taken with keypad Enter" 0 "$(e2e_wait_exit)"

# Message 9: the reason is said again on stderr, where it stays readable.
e2e_reset
mkdir "$E2E_DIR/TSDESC.DAT"
e2e_start
e2e_wait_for "UNABLE TO OPEN WORD DESCRIPTIONS FILE. PROGRAM WILL TERMINATE."
e2e_wait_settled
e2e_assert_eq "no field: no cursor" "0" "$(cursor | cut -d' ' -f1)"
e2e_send Space
e2e_assert_eq "exit status after message 9" 1 "$(e2e_wait_exit)"
e2e_wait_for "E2E: program ended"
e2e_assert_contains "the stop's line" \
  "tessarin-toolbox: the word description table TSDESC.DAT/TSDESC.IDX can be neither opened nor created" \
  "$(e2e_capture | tr -d '\n')"
e2e_pass
