#!/usr/bin/env bash
# The terminal as a user meets it: too small and then enlarged, a stop from
# outside, and a kill from another shell leaving the terminal sane.
source "$(dirname "$0")/lib.sh"

resize() { _e2e_tmux resize-window -t "$E2E_SESSION" -x "$1" -y "$2"; }

e2e_start
e2e_wait_for "F1-Help Esc-Quit Create"

# Too small: one notice with the size it has now; keys typed meanwhile act
# on nothing the user can see and are thrown away, and enlarging brings the
# whole screen back.
resize 60 20
e2e_wait_for "Please enlarge the terminal to 80x25 (now 60x20)."
e2e_type m
resize 80 25
e2e_wait_for "F1-Help Esc-Quit Create"
e2e_wait_settled
e2e_assert_contains "title after the resize" " TESSARIN TOOLBOX " "$(e2e_line 2)"
e2e_assert_contains "the key typed while too small" "ACTION C" "$(e2e_line 4)"
e2e_assert_contains "bottom frame after the resize" "╘═══" "$(e2e_line 25)"
e2e_type m
e2e_wait_for "ACTION m"

# A stop the system cannot carry out here (no shell to continue it): the
# editor gives the terminal back for the moment and takes it again at once.
kill -TSTP "$(e2e_editor_pid)"
sleep 0.5
e2e_assert_contains "screen after the stop" "ACTION m" "$(e2e_line 4)"
pane_tty=$(_e2e_tmux display -p -t "$E2E_SESSION" '#{pane_tty}')
stty -a -F "$pane_tty" | grep -qE '(^| )-icanon( |$)' ||
  e2e_fail "the terminal was not taken back after the stop: $(stty -a -F "$pane_tty")"
e2e_send Enter
e2e_wait_for "Pgup-Action"

# A kill from another shell: the terminal comes back cooked, with its
# status 128 + 15.
kill -TERM "$(e2e_editor_pid)"
e2e_assert_eq "exit status after SIGTERM" 143 "$(e2e_wait_exit)"
e2e_wait_for "E2E: program ended"
before=$(grep -oE '(^| )-?(icanon|echo|icrnl|opost|isig|ixon)( |$)' "$E2E_DIR/.e2e/stty_before" | tr -d ' ' | sort)
after=$(grep -oE '(^| )-?(icanon|echo|icrnl|opost|isig|ixon)( |$)' "$E2E_DIR/.e2e/stty_after" | tr -d ' ' | sort)
e2e_assert_eq "terminal modes after SIGTERM" "$before" "$after"
case "$(e2e_capture)" in
  *"TESSARIN TOOLBOX"*) e2e_fail "the editor's screen is still showing after SIGTERM" ;;
esac
e2e_pass
