#!/usr/bin/env bash
# Level folders planted by someone else, each started once by the real
# editor: a recovery record naming files outside the folder, recovery and
# report files that are links or FIFOs, a directory named like a temp file.
# Each run ends in the status and message wanted, within a bound on the time,
# and no file outside the folder changes. Then two folders sharing one table
# through links (one editor at a time), and a table file cut short under a
# running editor.
source "$(dirname "$0")/lib.sh"

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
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
# Folder b reaches a's description table through links: while an editor
# works in a, an editor or a writing command in b is refused, and the reverse.
e2e_reset
plant_demo
b="$E2E_DIR/b"
mkdir "$b"
cp "$(folder)"/TSGRIDS.DAT "$(folder)"/TSSCR.DAT "$(folder)"/TSBEST.DAT "$b/"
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
e2e_assert_contains "second editor" "TSDESC.DAT is in use by another program" "$said"
e2e_assert_contains "second editor's status" "second: status 1" "$said"
said=$(echo "x" | "$TOOL" -C "$b" import - 2>&1 || true)
e2e_assert_contains "a writing command in b" "is in use by another program" "$said"
# A level saved in a replaces its grid file; b shares no grid, so a Delete
# there is no business of a's, but the shared table stays locked after a's
# own replaces: a Delete in a, then the second editor again.
e2e_type d
e2e_send Enter
e2e_wait_for "Pgup-Action"
e2e_type 01
e2e_send Enter
e2e_wait_for "F1-Help Esc-Quit Create" 10
said=$(echo "x" | "$TOOL" -C "$b" import - 2>&1 || true)
e2e_assert_contains "a writing command in b after a Delete in a" "is in use by another program" "$said"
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
terminal_modes() {
  grep -oE '(^| )-?(icanon|echo|icrnl|opost|isig|ixon)( |$)' "$1" | tr -d ' ' | sort
}
e2e_assert_eq "cut short: terminal modes" "$(terminal_modes "$E2E_DIR/.e2e/stty_before")" \
  "$(terminal_modes "$E2E_DIR/.e2e/stty_after")"

e2e_pass
