#!/usr/bin/env bash
# The editor in a real terminal: main screen, menu help, quit, the terminal
# given back; started without a terminal; a description table it cannot open.
source "$(dirname "$0")/lib.sh"

# Without a terminal: one line on stderr, exit status 2, nothing on stdout.
set +e
"$E2E_EDITOR" </dev/null >"$E2E_DIR/.e2e/out" 2>"$E2E_DIR/.e2e/err"
status=$?
set -e
e2e_assert_eq "exit status without a terminal" 2 "$status"
e2e_assert_eq "stderr lines without a terminal" 1 "$(wc -l <"$E2E_DIR/.e2e/err")"
e2e_assert_eq "stdout without a terminal" "" "$(cat "$E2E_DIR/.e2e/out")"
[ ! -e "$E2E_DIR/TSDESC.DAT" ] || e2e_fail "files were created without a terminal"

e2e_start
e2e_wait_for " TESSARIN TOOLBOX "
e2e_wait_for "F1-Help Esc-Quit Create Swap Delete Modify Finish"
screen=$(e2e_capture)
e2e_assert_contains "action and level labels" "ACTION C" "$(e2e_line 4)"
e2e_assert_contains "level default" "LEVEL 99" "$(e2e_line 4)"
e2e_assert_contains "layout labels" "END" "$(e2e_line 12)"
e2e_assert_contains "main screen" " DESCRIPTION " "$screen"
[ -f "$E2E_DIR/TSDESC.DAT" ] && [ -f "$E2E_DIR/TSDESC.IDX" ] ||
  e2e_fail "the description table was not created"

# F1 opens the menu help over the main screen; a key closes it and the
# screen comes back cell for cell, colours included.
e2e_wait_settled
before=$(e2e_capture_cells)
e2e_send F1
e2e_wait_for "Valid replies are C D M S or F"
e2e_assert_contains "help page" "F : Finish TESSARIN TOOLBOX." "$(e2e_capture)"
e2e_send Space
e2e_wait_gone "Valid replies are C D M S or F"
e2e_wait_settled
after=$(e2e_capture_cells)
[ "$before" = "$after" ] || e2e_fail "the screen under the help page did not come back"

# Esc asks; y and Enter end the program with status 0 and the terminal back.
e2e_send Escape
e2e_wait_for "QUIT TESSARIN"
e2e_type y
e2e_send Enter
e2e_assert_eq "exit status after a confirmed quit" 0 "$(e2e_wait_exit)"
e2e_wait_for "E2E: program ended"
stty_after=$(cat "$E2E_DIR/.e2e/stty_after")
for flag in icanon echo icrnl opost isig; do
  grep -Eq "(^|[[:space:]])$flag([[:space:]]|$)" <<<"$stty_after" ||
    e2e_fail "terminal flag $flag not restored: $stty_after"
done
case "$(e2e_capture)" in
  *"TESSARIN TOOLBOX"*) e2e_fail "the editor's screen is still showing after the end" ;;
esac

# Finish from the menu: "f" and Enter, exit status 0.
e2e_reset
e2e_start
e2e_wait_for "F1-Help Esc-Quit Create"
e2e_type f
e2e_send Enter
e2e_assert_eq "exit status after Finish" 0 "$(e2e_wait_exit)"

# A description table that can be neither opened nor created: message 9 on
# the bare screen, a key, exit status 1.
e2e_reset
mkdir "$E2E_DIR/TSDESC.DAT"
e2e_start
e2e_wait_for "UNABLE TO OPEN WORD DESCRIPTIONS FILE. PROGRAM WILL TERMINATE."
e2e_assert_contains "message row" "UNABLE TO OPEN" "$(e2e_line 23)"
e2e_send Space
e2e_assert_eq "exit status without a description table" 1 "$(e2e_wait_exit)"

e2e_pass
