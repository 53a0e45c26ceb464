#!/usr/bin/env bash
# Hostile files and limits on the real binary in a real terminal: grid cells
# of escape and other control bytes never reach the terminal raw, and low
# limits on open files and file size end in a defined status with the
# terminal restored and the level files unharmed.
#
# Then level folders planted by someone else, each started once by the real
# editor: a recovery record naming files outside the folder, recovery and
# report files that are links or FIFOs, a directory named like a temp file.
# Each run ends in the status and message wanted, within a bound on the time,
# and no file outside the folder changes. Then two folders sharing files
# through links (one editor at a time), and a table file cut short under a
# running editor.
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

# ---- Planted level folders -----------------------------------------------
TOOL="$E2E_BIN_DIR/tessarin-files"

# The folder under test is $E2E_DIR/f; $E2E_DIR/out holds what lies outside.
folder() { echo "$E2E_DIR/f"; }
outside() { echo "$E2E_DIR/out"; }

plant_demo() {
  bash "$ROOT/scripts/make-demo.sh" "$(folder)" "$TOOL" >/dev/null 2>&1
  mkdir -p "$(outside)/sub"
  echo "the user's own file" >"$(outside)/victim"
  echo "another of the user's files" >"$(outside)/other"
  echo "a file of a sibling folder" >"$(outside)/sub/TSMOVE01.DAT"
}

# Every file outside the folder with its checksum (links as their targets).
outside_sums() { (cd "$(outside)" && find . -type f -print0 | sort -z | xargs -0 md5sum); }

# FNV-1a 64 of a string, as the intent record's last line carries it; bash
# arithmetic wraps at 64 bits as the hash does.
fnv1a() {
  local text=$1 h=-3750763034362895579 i c
  for ((i = 0; i < ${#text}; i++)); do
    printf -v c '%d' "'${text:i:1}"
    h=$(((h ^ c) * 1099511628211))
  done
  printf '%016x' "$h"
}

# Writes TSLEVELS.JNL with the given body lines (TAB-separated fields).
plant_intent() {
  local text=$'TSLEVELS.JNL 1\n'
  local line
  for line in "$@"; do text+="$line"$'\n'; done
  printf '%s' "$text" >"$(folder)/TSLEVELS.JNL"
  printf 'sum\t%s\n' "$(fnv1a "$text")" >>"$(folder)/TSLEVELS.JNL"
}

# Starts the editor in the folder; a program that stops at once leaves its
# words in the pane.
start_in_folder() {
  local runner="$E2E_DIR/.e2e/in_folder.sh"
  printf '#!/usr/bin/env bash\ncd "%s"\nexec "%s"\n' "$(folder)" "$E2E_EDITOR" >"$runner"
  chmod +x "$runner"
  e2e_start "$runner"
}

T=$'\t'
# name | what to plant | the status | what the pane says
run_case() {
  local name=$1 plant=$2 want_status=$3 want_text=$4
  e2e_reset
  want_text=${want_text//@OUT@/$(outside)}
  plant_demo
  $plant
  local before
  before=$(outside_sums)
  local started=$SECONDS
  start_in_folder
  if [ "$want_status" = 0 ]; then
    e2e_wait_for "F1-Help Esc-Quit Create" 10
    e2e_send Escape
    e2e_wait_for "QUIT"
    e2e_type y
    e2e_send Enter
  fi
  local status
  status=$(e2e_wait_exit 10)
  echo "$name: status $status after $((SECONDS - started)) s"
  e2e_assert_eq "$name: exit status" "$want_status" "$status"
  e2e_assert_contains "$name: the message" "$want_text" "$(e2e_capture | tr -d '\n')"
  e2e_assert_eq "$name: files outside the folder" "$before" "$(outside_sums)"
  [ $((SECONDS - started)) -le 15 ] || e2e_fail "$name: took $((SECONDS - started)) s"
}

absolute_paths() {
  local o
  o=$(outside)
  plant_intent "phase${T}1" "replace${T}$o/victim${T}$o/.victim.ab12cd" "erase${T}$o/other"
  cp "$(folder)/TSGRIDS.DAT" "$o/.victim.ab12cd"
}
dotdot_paths() {
  plant_intent "phase${T}1" "move${T}../out/sub/TSMOVE01.DAT${T}../out/sub/TSMOVE01.TMP${T}TSMOVE01.DAT"
}
# TSSCR.DAT is a link into the outside folder, as a shared scoreboard may be;
# the record names the outside grid file, which no link of the folder leads to.
other_folders_link() {
  local o
  o=$(outside)
  mv "$(folder)/TSSCR.DAT" "$o/TSSCR.DAT"
  ln -s "$o/TSSCR.DAT" "$(folder)/TSSCR.DAT"
  cp "$(folder)/TSGRIDS.DAT" "$o/TSGRIDS.DAT"
  cp "$(folder)/TSGRIDS.DAT" "$o/.TSGRIDS.DAT.ab12cd"
  plant_intent "phase${T}1" "replace${T}$o/TSGRIDS.DAT${T}$o/.TSGRIDS.DAT.ab12cd"
}
# A temp file of the record that is a link: putting it in place would make
# the grid file lead outside.
linked_temp() {
  ln -s "$(outside)/victim" "$(folder)/.TSGRIDS.DAT.ab12cd"
  plant_intent "phase${T}1" "replace${T}TSGRIDS.DAT${T}.TSGRIDS.DAT.ab12cd"
}
fifo_record() { mkfifo "$(folder)/TSLEVELS.JNL"; }
linked_record() {
  local o
  o=$(outside)
  plant_intent "phase${T}1" "erase${T}TSMOVE01.DAT"
  mv "$(folder)/TSLEVELS.JNL" "$o/record"
  ln -s "$o/record" "$(folder)/TSLEVELS.JNL"
}
huge_record() { truncate -s 1G "$(folder)/TSLEVELS.JNL"; }
temp_named_directory() { mkdir "$(folder)/.TSGRIDS.DAT.abc123"; }
# A fatal report (the index cut short) with TACCESS.ERR a link outside.
linked_report() {
  truncate -s 10 "$(folder)/TSDESC.IDX"
  ln -s "$(outside)/victim" "$(folder)/TACCESS.ERR"
}

run_case "absolute paths" absolute_paths 1 "TSLEVELS.JNL names \"@OUT@/victim\", which is not a file of this level folder"
run_case "'..' paths" dotdot_paths 1 "names \"../out/sub/TSMOVE01.DAT\", which is not a file of this level folder"
run_case "another folder's file" other_folders_link 1 "names \"@OUT@/TSGRIDS.DAT\", which is not a file"
run_case "a temp file that is a link" linked_temp 1 "error 150 during write of .TSGRIDS.DAT.ab12cd"
run_case "a FIFO record" fifo_record 1 "TSLEVELS.JNL is not a regular file"
run_case "a linked record" linked_record 1 "TSLEVELS.JNL is not a regular file"
run_case "a 1 GiB record" huge_record 1 "larger than any such record"
run_case "a directory named like a temp file" temp_named_directory 0 "E2E: program ended"
[ -d "$(folder)/.TSGRIDS.DAT.abc123" ] || e2e_fail "the directory named like a temp file was removed"
run_case "TACCESS.ERR a link" linked_report 1 "Could not create error file TACCESS.ERR"

# The tool's check names a refused record too.
e2e_reset
plant_demo
dotdot_paths
said=$("$TOOL" -C "$(folder)" check 2>&1 || true)
e2e_assert_contains "check of a refused record" "which is not a file of this level folder" "$said"

# ---- Two folders, one table ------------------------------------------------
# Folder b reaches a's grid and description table through links: while an
# editor works in a, an editor or a writing command in b is refused, naming
# the shared file, also after a's Delete replaced the grid with a new file.
e2e_reset
plant_demo
b="$E2E_DIR/b"
mkdir "$b"
cp "$(folder)"/TSSCR.DAT "$(folder)"/TSBEST.DAT "$b/"
ln -s "$(folder)/TSGRIDS.DAT" "$b/TSGRIDS.DAT"
ln -s "$(folder)/TSDESC.DAT" "$b/TSDESC.DAT"
ln -s "$(folder)/TSDESC.IDX" "$b/TSDESC.IDX"
start_in_folder
e2e_wait_for "F1-Help Esc-Quit Create"
second="$E2E_DIR/.e2e/second.sh"
printf '#!/usr/bin/env bash\ncd "%s"\n"%s"\necho "second: status $?"\nexec sleep 600\n' \
  "$b" "$E2E_EDITOR" >"$second"
chmod +x "$second"
_e2e_tmux new-session -d -s second -x 80 -y 25 "env LANG=C.UTF-8 LC_ALL=C.UTF-8 $second"
waited=0
until _e2e_tmux capture-pane -p -t second | grep -q "second: status"; do
  sleep 0.1
  waited=$((waited + 1))
  [ "$waited" -lt 100 ] || e2e_fail "the second editor did not end"
done
said=$(_e2e_tmux capture-pane -p -t second | tr -d '\n')
e2e_assert_contains "second editor" "TSGRIDS.DAT is in use by another program" "$said"
e2e_assert_contains "second editor's status" "second: status 1" "$said"
said=$(echo "x" | "$TOOL" -C "$b" import - 2>&1 || true)
e2e_assert_contains "a writing command in b" "TSGRIDS.DAT, perhaps reached from another folder, is in use" "$said"
e2e_type d
e2e_send Enter
e2e_wait_for "Pgup-Action"
e2e_type 01
e2e_send Enter
e2e_wait_for "F1-Help Esc-Quit Create" 10
said=$(echo "x" | "$TOOL" -C "$b" import - 2>&1 || true)
e2e_assert_contains "a writing command in b after a Delete in a" \
  "TSGRIDS.DAT, perhaps reached from another folder, is in use" "$said"
e2e_send Escape
e2e_wait_for "QUIT"
e2e_type y
e2e_send Enter
e2e_assert_eq "the first editor" 0 "$(e2e_wait_exit)"

# ---- A table file cut short under a running editor -------------------------
# Another program empties TSDESC.DAT while a word's lines are edited: the
# save of the line ends the editor through the fatal report naming the file,
# the terminal restored, never a bare SIGBUS (status 135).
e2e_reset
plant_demo
start_in_folder
e2e_wait_for "F1-Help Esc-Quit Create"
e2e_type m
e2e_send Enter
e2e_wait_for "Pgup-Action"
e2e_type 01
e2e_send Enter
e2e_wait_for "Pgdn-LAYOUT"
e2e_send PageDown
e2e_wait_for "Pgdn-START"
e2e_send PageDown
e2e_wait_for "Pgdn-DESC"
e2e_send PageDown
e2e_wait_for "All-Data"
e2e_wait_settled
truncate -s 0 "$(folder)/TSDESC.DAT"
e2e_type "cut short"
e2e_send Enter
status=$(e2e_wait_exit 10)
said=$(e2e_capture | tr -d '\n')
echo "cut short: status $status; $said" | head -c 300
echo
e2e_assert_eq "cut short: exit status" 1 "$status"
e2e_assert_contains "cut short: the message" "See TACCESS.ERR" "$said"
e2e_assert_contains "cut short: the report" "File: TSDESC.DAT (cut short by another program)" \
  "$(tr -d '\r' <"$(folder)/TACCESS.ERR")"
e2e_assert_eq "cut short: terminal modes" "$(terminal_modes "$E2E_DIR/.e2e/stty_before")" \
  "$(terminal_modes "$E2E_DIR/.e2e/stty_after")"

e2e_pass
