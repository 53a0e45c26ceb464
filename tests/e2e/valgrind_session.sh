#!/usr/bin/env bash
# Editor sessions in a real terminal under valgrind (make test-valgrind; not
# part of the normal suite, being slow): a level created through all four
# stages in a directory without levels, a level of the demo set modified,
# looked at and left, and the editor ended by SIGTERM at the menu. Any memory
# error, and any block definitely or indirectly lost, fails.
source "$(dirname "$0")/lib.sh"

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
TOOL="$E2E_BIN_DIR/tessarin-files"
WAIT=60  # seconds for a screen to show; valgrind is slow

if ! command -v valgrind >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q valgrind >/dev/null ||
      { apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q valgrind >/dev/null; }
  fi
  command -v valgrind >/dev/null 2>&1 ||
    e2e_fail "valgrind is missing: install it (for example: sudo apt-get install valgrind)"
fi

# Starts the editor under valgrind; its report goes to .e2e/valgrind.log.
start_checked() {
  local wrapper="$E2E_DIR/.e2e/valgrind.sh"
  cat >"$wrapper" <<EOF
#!/usr/bin/env bash
exec valgrind --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect \\
  --errors-for-leak-kinds=definite,indirect --log-file="$E2E_DIR/.e2e/valgrind.log" \\
  "$E2E_EDITOR"
EOF
  chmod +x "$wrapper"
  e2e_start "$wrapper"
  e2e_wait_for "F1-Help Esc-Quit Create" "$WAIT"
}

# The exit status and the report of one session.
finish() {  # what, expected exit status
  local status summary
  status=$(e2e_wait_exit "$WAIT")
  summary=$(grep -E 'ERROR SUMMARY|definitely lost|indirectly lost' "$E2E_DIR/.e2e/valgrind.log" |
    sed 's/^==[0-9]*== *//')
  echo "$1: exit status $status; $(echo "$summary" | tr '\n' ';')"
  if [ "$status" != "$2" ]; then
    cat "$E2E_DIR/.e2e/valgrind.log" >&2
    e2e_fail "$1: exit status $status, expected $2 (99: valgrind found errors)"
  fi
  grep -q 'ERROR SUMMARY: 0 errors' "$E2E_DIR/.e2e/valgrind.log" ||
    { cat "$E2E_DIR/.e2e/valgrind.log" >&2; e2e_fail "$1: valgrind reports errors"; }
}

# ---- A level created through every stage -----------------------------------
"$TOOL" -C "$E2E_DIR" init >/dev/null
start_checked
e2e_send Enter
e2e_wait_for "Pgdn-LAYOUT" "$WAIT"
e2e_send Up Right Right Down Right Up
e2e_send PageDown
e2e_wait_for "Pgdn-START" "$WAIT"
e2e_type "cat"
e2e_send Left Left Left Down
e2e_type "o"
e2e_send Left Down
e2e_type "w+"
e2e_send PageDown
e2e_wait_for "Pgdn-DESC" "$WAIT"
e2e_type "+wotac"
e2e_send PageDown
e2e_wait_for "COW" "$WAIT"
e2e_type "says moo"
e2e_send Enter
e2e_wait_for "CAT" "$WAIT"
e2e_type "a small feline"
e2e_send Enter
e2e_wait_for "F1-Help Esc-Quit Create" "$WAIT"
e2e_send Enter
finish "create a level" 0
out=$("$TOOL" -C "$E2E_DIR" check 2>&1) || e2e_fail "the created level fails check: $out"

# ---- A level of the demo set modified and left -----------------------------
e2e_reset
bash "$ROOT/scripts/make-demo.sh" "$E2E_DIR" "$TOOL" >/dev/null 2>&1
start_checked
e2e_type m
e2e_send Enter
e2e_wait_for "Pgup-Action" "$WAIT"
e2e_type 01
e2e_send Enter
e2e_wait_for "Pgdn-LAYOUT" "$WAIT"
e2e_send Down Right PageDown
e2e_wait_for "Pgdn-START" "$WAIT"
e2e_send Right Down PageDown
e2e_wait_for "Pgdn-DESC" "$WAIT"
e2e_send Escape
e2e_wait_for "QUIT" "$WAIT"
e2e_type y
e2e_send Enter
finish "modify a level and quit" 0

# ---- Ended by a signal -----------------------------------------------------
e2e_reset
bash "$ROOT/scripts/make-demo.sh" "$E2E_DIR" "$TOOL" >/dev/null 2>&1
start_checked
e2e_type m
e2e_wait_for "ACTION m" "$WAIT"
checked_pid=""
for p in $(pgrep memcheck); do
  [ "$(readlink "/proc/$p/cwd")" = "$E2E_DIR" ] && checked_pid=$p
done
[ -n "$checked_pid" ] || e2e_fail "no editor under valgrind to signal"
kill -TERM "$checked_pid"
finish "SIGTERM at the menu" 143
"$TOOL" -C "$E2E_DIR" check >/dev/null || e2e_fail "the files fail check after SIGTERM"
e2e_pass
