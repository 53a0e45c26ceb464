# Helpers for end-to-end tests that drive a real binary in a real terminal: a
# detached 80x25 tmux session on a private server, in a fresh working
# directory. Source this file from a *_test.sh script; ctest runs the script
# with TT_BINARY_DIR set to the build directory.
#
#   e2e_start [binary]       Starts the binary (default: the editor) in a new
#                            session; the working directory is $E2E_DIR, which
#                            may be filled with files before the call. After
#                            the program ends, its exit status goes into
#                            $E2E_DIR/.e2e/status, `stty -a` into
#                            $E2E_DIR/.e2e/stty_after (the terminal as the
#                            program left it), and the pane prints
#                            "E2E: program ended" and stays open.
#                            $E2E_DIR/.e2e/stty_before holds `stty -a` from
#                            just before the start.
#   e2e_send KEY...          tmux key names (Enter, Escape, F1, PageDown, Up...)
#                            or plain words, as `tmux send-keys` takes them.
#   e2e_type TEXT            Sends TEXT literally, character by character.
#   e2e_editor_pid           Prints the process id of the editor running in
#                            $E2E_DIR.
#   e2e_modify NN            From the main menu: Modify, level NN, and waits
#                            for the layouts to show.
#   e2e_capture              Prints the pane as text (25 lines of 80).
#   e2e_capture_colours      The same with colour escapes.
#   e2e_capture_cells        Every cell as its character with the colours and
#                            renditions that show, one line per row: a blank
#                            carries no foreground, so a written space and an
#                            erased cell compare equal. For exact compares.
#   e2e_wait_for TEXT [SEC]  Waits until TEXT shows in the pane (default 10 s);
#                            fails the test with the pane dumped on timeout.
#   e2e_wait_gone TEXT [SEC] Waits until TEXT no longer shows in the pane.
#   e2e_wait_settled [SEC]   Waits until the pane stops changing (0.3 s).
#   e2e_wait_exit [SEC]      Waits for the program to end and prints its exit
#                            status (default 10 s).
#   e2e_line N               Prints line N (1..25) of the pane.
#   e2e_fail MESSAGE         Prints MESSAGE and the pane, ends the test with 1.
#   e2e_assert_eq WHAT EXPECTED ACTUAL
#   e2e_assert_contains WHAT NEEDLE HAYSTACK
#   e2e_reset                Ends the session and starts over in a new empty
#                            $E2E_DIR, for the next run within one test.
#   e2e_pass                 Prints the test name and "ok", ends with 0.
#
# Everything is cleaned up on exit: the tmux server and the directory.

set -euo pipefail

E2E_NAME=$(basename "${BASH_SOURCE[1]:-$0}" .sh)
E2E_BIN_DIR=${TT_BINARY_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../../build" && pwd)}
E2E_EDITOR="$E2E_BIN_DIR/tessarin-toolbox"
E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tt-e2e.XXXXXX")
E2E_SOCKET="tt-e2e-$$-$RANDOM"
E2E_SESSION=e2e
mkdir -p "$E2E_DIR/.e2e"

e2e_cleanup() {
  tmux -L "$E2E_SOCKET" kill-server >/dev/null 2>&1 || true
  rm -rf "$E2E_DIR"
}
trap e2e_cleanup EXIT

e2e_reset() {
  e2e_cleanup
  E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tt-e2e.XXXXXX")
  E2E_SOCKET="tt-e2e-$$-$RANDOM"
  mkdir -p "$E2E_DIR/.e2e"
}

_e2e_tmux() { tmux -L "$E2E_SOCKET" -f /dev/null "$@"; }

e2e_capture() { _e2e_tmux capture-pane -p -t "$E2E_SESSION"; }
e2e_capture_colours() { _e2e_tmux capture-pane -p -e -t "$E2E_SESSION"; }
e2e_capture_cells() {
  e2e_capture_colours | perl -CS -ne '
    BEGIN { ($fg, $bg, $at) = ("d", "d", "") }
    chomp;
    my $out = "";
    while (length) {
      if (s/^\e\[([0-9;:]*)m//) {
        my @p = split /[;:]/, ($1 eq "" ? "0" : $1);
        while (@p) {
          my $n = shift @p;
          if ($n == 0) { ($fg, $bg, $at) = ("d", "d", "") }
          elsif ($n == 38 || $n == 48) {
            my $k = shift @p; my $c = $k == 5 ? shift @p : join ",", splice @p, 0, 3;
            if ($n == 38) { $fg = "x$c" } else { $bg = "x$c" }
          }
          elsif ($n == 39) { $fg = "d" } elsif ($n == 49) { $bg = "d" }
          elsif (($n >= 30 && $n <= 37) || ($n >= 90 && $n <= 97)) { $fg = $n }
          elsif (($n >= 40 && $n <= 47) || ($n >= 100 && $n <= 107)) { $bg = $n }
          elsif ($n >= 1 && $n <= 9) { $at .= $n unless index($at, $n) >= 0 }
          elsif ($n >= 22 && $n <= 29) { my $off = $n - 20; $off = 1 if $n == 22; $at =~ s/$off//g }
        }
      } elsif (s/^\e[^a-zA-Z]*[a-zA-Z]//) {
      } else {
        s/^(.)//s; my $ch = $1;
        my $shown = $ch eq " " && $at !~ /[47]/ ? "" : $fg;
        $out .= "[$shown/$bg/$at]$ch";
      }
    }
    print "$out\n";'
}
e2e_line() { e2e_capture | sed -n "${1}p"; }

e2e_fail() {
  echo "FAIL [$E2E_NAME]: $*" >&2
  if _e2e_tmux has-session -t "$E2E_SESSION" 2>/dev/null; then
    echo "---- pane ----" >&2
    e2e_capture >&2 || true
    echo "--------------" >&2
  fi
  exit 1
}

e2e_pass() {
  echo "ok [$E2E_NAME]"
  exit 0
}

e2e_assert_eq() {
  [ "$2" = "$3" ] || e2e_fail "$1: expected [$2], got [$3]"
}

e2e_assert_contains() {
  case "$3" in
    *"$2"*) ;;
    *) e2e_fail "$1: [$2] not found in [$3]" ;;
  esac
}

e2e_start() {
  local binary=${1:-$E2E_EDITOR}
  command -v tmux >/dev/null 2>&1 || e2e_fail "tmux is not installed (make deps)"
  [ -x "$binary" ] || e2e_fail "no binary at $binary (build first)"
  local runner="$E2E_DIR/.e2e/run.sh"
  cat >"$runner" <<EOF
#!/usr/bin/env bash
cd "$E2E_DIR"
stty -a >"$E2E_DIR/.e2e/stty_before" 2>&1
"$binary"
echo \$? >"$E2E_DIR/.e2e/status.tmp"
stty -a >"$E2E_DIR/.e2e/stty_after" 2>&1
mv "$E2E_DIR/.e2e/status.tmp" "$E2E_DIR/.e2e/status"
echo "E2E: program ended"
exec sleep 600
EOF
  chmod +x "$runner"
  _e2e_tmux -u new-session -d -s "$E2E_SESSION" -x 80 -y 25 \
    "env LANG=C.UTF-8 LC_ALL=C.UTF-8 $runner"
  _e2e_tmux set-option -t "$E2E_SESSION" status off >/dev/null
  _e2e_tmux resize-window -t "$E2E_SESSION" -x 80 -y 25 >/dev/null 2>&1 || true
}

e2e_send() { _e2e_tmux send-keys -t "$E2E_SESSION" "$@"; }
e2e_type() { _e2e_tmux send-keys -t "$E2E_SESSION" -l "$1"; }

e2e_editor_pid() {  # the editor running in $E2E_DIR
  local p
  for p in $(pgrep -x tessarin-toolbo); do
    [ "$(readlink "/proc/$p/cwd")" = "$E2E_DIR" ] && { echo "$p"; return; }
  done
  e2e_fail "no editor running in $E2E_DIR"
}

e2e_modify() {
  e2e_type m
  e2e_send Enter
  e2e_wait_for "Pgup-Action"
  e2e_type "$1"
  e2e_send Enter
  e2e_wait_for "Pgdn-LAYOUT"
}

e2e_wait_for() {
  local text=$1 limit=${2:-10} waited=0
  while ! e2e_capture | grep -qF -- "$text"; do
    sleep 0.1
    waited=$((waited + 1))
    [ "$waited" -lt $((limit * 10)) ] || e2e_fail "timed out waiting for [$text]"
  done
}

e2e_wait_gone() {
  local text=$1 limit=${2:-10} waited=0
  while e2e_capture | grep -qF -- "$text"; do
    sleep 0.1
    waited=$((waited + 1))
    [ "$waited" -lt $((limit * 10)) ] || e2e_fail "timed out waiting for [$text] to go"
  done
}

e2e_wait_settled() {
  local limit=${1:-10} waited=0 last="" now
  while :; do
    now=$(e2e_capture_colours)
    [ "$now" = "$last" ] && return 0
    last=$now
    sleep 0.3
    waited=$((waited + 3))
    [ "$waited" -lt $((limit * 10)) ] || e2e_fail "the pane never settled"
  done
}

e2e_wait_exit() {
  local limit=${1:-10} waited=0
  while [ ! -f "$E2E_DIR/.e2e/status" ]; do
    sleep 0.1
    waited=$((waited + 1))
    [ "$waited" -lt $((limit * 10)) ] || e2e_fail "the program did not end"
  done
  cat "$E2E_DIR/.e2e/status"
}
