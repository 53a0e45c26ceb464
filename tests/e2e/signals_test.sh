#!/usr/bin/env bash
# Every signal that may reach the editor from outside, on the real binary in
# a real terminal, one start per signal. Those that end a process end the
# editor with 128 + the signal's number, the terminal cooked with echo, the
# cursor shown, the alternate screen left and the files sound; SIGPIPE and
# SIGXFSZ change nothing; a stop gives the terminal back and the continue
# takes it again with the whole screen drawn anew.
source "$(dirname "$0")/lib.sh"

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
TOOL="$E2E_BIN_DIR/tessarin-files"

start_on_demo() {
  bash "$ROOT/scripts/make-demo.sh" "$E2E_DIR" "$TOOL" >/dev/null 2>&1
  e2e_start "$@"
  e2e_wait_for "F1-Help Esc-Quit Create"
  _e2e_tmux pipe-pane -o -t "$E2E_SESSION" "cat >>'$E2E_DIR/.e2e/output'"
}

# The last of a DEC private mode's set (h) and reset (l) sequences in the
# captured output, or "none".
last_mode() {
  local m
  m=$(grep -aoE $'\e\\[\\?'"$1"'[hl]' "$2" | tail -n 1 || true)
  if [ -n "$m" ]; then echo "${m: -1}"; else echo none; fi
}

cooked_with_echo() {  # stty -a output on stdin
  local s
  s=$(cat)
  grep -qE '(^|[ ;])icanon( |;|$)' <<<"$s" && grep -qE '(^|[ ;])echo( |;|$)' <<<"$s"
}

assert_given_back() {  # what, stty -a file, output file
  cooked_with_echo <"$2" || e2e_fail "$1: terminal not cooked with echo: $(cat "$2")"
  e2e_assert_eq "$1: the cursor's last mode" h "$(last_mode 25 "$3")"
  e2e_assert_eq "$1: the alternate screen's last mode" l "$(last_mode 1049 "$3")"
}

assert_files_sound() {
  local out
  out=$("$TOOL" -C "$E2E_DIR" check 2>&1) || e2e_fail "$1: the files fail check: $out"
}

# ---- Signals that end the editor -------------------------------------------
ended=""
for sig in HUP INT QUIT TERM USR1 USR2 ALRM XCPU VTALRM PROF SEGV BUS FPE ILL ABRT; do
  e2e_reset
  start_on_demo
  number=$(kill -l "$sig")
  kill -s "$sig" "$(e2e_editor_pid)"
  e2e_assert_eq "SIG$sig: exit status" $((128 + number)) "$(e2e_wait_exit)"
  e2e_wait_for "E2E: program ended"
  _e2e_tmux pipe-pane -t "$E2E_SESSION"
  assert_given_back "SIG$sig" "$E2E_DIR/.e2e/stty_after" "$E2E_DIR/.e2e/output"
  case "$(e2e_capture)" in
    *"TESSARIN TOOLBOX"*) e2e_fail "SIG$sig: the editor's screen is still showing" ;;
  esac
  assert_files_sound "SIG$sig"
  ended+=" $sig:$((128 + number))"
done
echo "ended:$ended"

# ---- Signals that change nothing -------------------------------------------
e2e_reset
start_on_demo
for sig in PIPE XFSZ; do
  kill -s "$sig" "$(e2e_editor_pid)"
done
sleep 0.3
[ ! -f "$E2E_DIR/.e2e/status" ] || e2e_fail "SIGPIPE or SIGXFSZ ended the editor"
e2e_type m
e2e_wait_for "ACTION m"
e2e_send Escape
e2e_wait_for "QUIT"
e2e_type y
e2e_send Enter
e2e_assert_eq "exit status after SIGPIPE and SIGXFSZ and a quit" 0 "$(e2e_wait_exit)"
assert_files_sound "SIGPIPE and SIGXFSZ"

# ---- A stop and a continue -------------------------------------------------
# A stop only takes effect when a shell could continue the program, so the
# editor runs under a small job-control shell: its own process group in the
# foreground. When the editor stops, the shell takes the terminal, notes its
# modes, clears the screen and writes a line; on SIGUSR1 it gives the
# terminal back and continues the editor, as `fg` does.
e2e_reset
jobshell="$E2E_DIR/.e2e/jobshell.pl"
cat >"$jobshell" <<'EOF'
use strict;
use warnings;
use POSIX qw(:sys_wait_h setpgid tcsetpgrp getpgrp);
my ($dir, $editor) = @ARGV;
$SIG{TTOU} = 'IGNORE';
my $go = 0;
$SIG{USR1} = sub { $go = 1 };
my $pid = fork() // die "fork: $!";
if ($pid == 0) {
  setpgid(0, 0);
  tcsetpgrp(0, POSIX::getpid());
  $SIG{TTOU} = 'DEFAULT';
  $SIG{USR1} = 'DEFAULT';
  exec $editor or die "exec: $!";
}
setpgid($pid, $pid);
tcsetpgrp(0, $pid);
my $status = 0;
while (1) {
  my $got = waitpid($pid, WUNTRACED);
  $status = ${^CHILD_ERROR_NATIVE};
  next unless $got == $pid;
  last unless WIFSTOPPED($status);
  tcsetpgrp(0, getpgrp());
  system("stty -a > '$dir/.e2e/stty_stopped' 2>&1");
  open(my $mark, '>', "$dir/.e2e/stopped") or die "mark: $!";
  close($mark);
  print "\e[2J\e[HE2E: editor stopped\n";
  sleep 1 until $go;
  $go = 0;
  unlink "$dir/.e2e/stopped";
  tcsetpgrp(0, $pid);
  kill 'CONT', -$pid;
}
exit(WIFSIGNALED($status) ? 128 + WTERMSIG($status) : WEXITSTATUS($status));
EOF
printf '#!/usr/bin/env bash\nexec perl "%s" "%s" "%s"\n' "$jobshell" "$E2E_DIR" "$E2E_EDITOR" \
  >"$E2E_DIR/.e2e/jobshell.sh"
chmod +x "$E2E_DIR/.e2e/jobshell.sh"
start_on_demo "$E2E_DIR/.e2e/jobshell.sh"
e2e_type m
e2e_wait_for "ACTION m"
kill -s TSTP "$(e2e_editor_pid)"
e2e_wait_for "E2E: editor stopped"
[ -f "$E2E_DIR/.e2e/stopped" ] || e2e_fail "the editor did not stop"
state=$(awk '{ print $3 }' "/proc/$(e2e_editor_pid)/stat")
e2e_assert_eq "the editor's state while stopped" T "$state"
assert_given_back "SIGTSTP" "$E2E_DIR/.e2e/stty_stopped" "$E2E_DIR/.e2e/output"
: >"$E2E_DIR/.e2e/output"

kill -s USR1 "$(pgrep -f "perl $jobshell")"
e2e_wait_gone "E2E: editor stopped"
e2e_wait_for "F1-Help Esc-Quit Create"
e2e_wait_settled
e2e_assert_contains "title after the continue" " TESSARIN TOOLBOX " "$(e2e_line 2)"
e2e_assert_contains "the menu as it was before the stop" "ACTION m" "$(e2e_line 4)"
pane_tty=$(_e2e_tmux display -p -t "$E2E_SESSION" '#{pane_tty}')
stty -a -F "$pane_tty" | cooked_with_echo &&
  e2e_fail "the terminal was not taken back after the continue: $(stty -a -F "$pane_tty")"
e2e_assert_eq "the alternate screen after the continue" h "$(last_mode 1049 "$E2E_DIR/.e2e/output")"
# Still at work: a key acts, and the quit ends the editor as usual.
e2e_type s
e2e_wait_for "ACTION s"
e2e_send Escape
e2e_wait_for "QUIT"
e2e_type y
e2e_send Enter
e2e_assert_eq "exit status after the stop, the continue and a quit" 0 "$(e2e_wait_exit)"
_e2e_tmux pipe-pane -t "$E2E_SESSION"
assert_given_back "the quit after the continue" "$E2E_DIR/.e2e/stty_after" "$E2E_DIR/.e2e/output"
assert_files_sound "SIGTSTP and SIGCONT"
e2e_pass
