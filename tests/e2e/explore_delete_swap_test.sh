#!/usr/bin/env bash
# Swap and Delete driven through the editor's own screens, with every file
# checked byte for byte afterwards: the grid, best-score and scoreboard
# files and the move files must keep agreeing on which level is which.
source "$(dirname "$0")/lib.sh"

FILES="$E2E_BIN_DIR/tessarin-files"
# Two small levels, CAT and SUN, with the default score files.
"$FILES" -C "$E2E_DIR" init >/dev/null
"$FILES" -C "$E2E_DIR" import - 2>/dev/null <<'LEVELS' || e2e_fail "the two levels were not imported"
tessarin-levels 1
level 1
colours 14 11 2 0 0 0
end      start
CAT....  .......
A......  .T.A...
R..+...  ..+....
.......  .R.C.A.
.......  .......
.......  .......
.......  .......
level 2
colours 14 11 2 0 0 0
end      start
SUN....  .......
E......  .......
A.....+  .......
.......  .......
.......  .N.S.U.
.......  ..E.A.+
.......  .......
LEVELS
cd "$E2E_DIR"
# Tell the two levels apart in every file: best scores 1 and 2, level 2's
# scoreboard entries named Bob, one move file each.
printf '\x01\x00\x02\x00' | dd of=TSBEST.DAT conv=notrunc status=none
for r in $(seq 10 19); do
  printf '\x03Bob' | dd of=TSSCR.DAT bs=1 seek=$((r * 25 + 3)) conv=notrunc status=none
done
echo one >TSMOVE01.DAT
echo two >TSMOVE02.DAT
cp TSGRIDS.DAT .e2e/grids_before

bytes() { od -A n -t x1 -j "$2" -N "$3" "$1" | tr -d ' \n'; }
field() { dd if=TSSCR.DAT bs=1 skip=$(($1 * 25 + $2)) count="$3" status=none; }

e2e_start
e2e_wait_for "F1-Help Esc-Quit Create"

# Swap: the first number over "99", then the second.
e2e_type s
e2e_send Enter
e2e_wait_for "Pgup-Action"
e2e_type 01
e2e_send Enter
e2e_wait_for " and "
e2e_type 02
e2e_send Enter
e2e_wait_for "ACTION F"
e2e_assert_eq "grid block 1 after the swap" "$(bytes .e2e/grids_before 120 120)" "$(bytes TSGRIDS.DAT 0 120)"
e2e_assert_eq "grid block 2 after the swap" "$(bytes .e2e/grids_before 0 120)" "$(bytes TSGRIDS.DAT 120 120)"
e2e_assert_eq "best scores after the swap" 02000100 "$(bytes TSBEST.DAT 0 4)"
e2e_assert_eq "level 1's entries after the swap" "01 Bob" "$(field 0 1 2) $(field 0 4 3)"
e2e_assert_eq "level 2's entries after the swap" "02 Nonam" "$(field 19 1 2) $(field 19 4 5)"
e2e_assert_eq "move files after the swap" "two one" "$(cat TSMOVE01.DAT) $(cat TSMOVE02.DAT)"
ls TSMOVE*.TMP >/dev/null 2>&1 && e2e_fail "a .TMP move file was left behind"

# Delete level 1 (SUN since the swap): CAT moves down to level 1.
e2e_type d
e2e_send Enter
e2e_wait_for "Pgup-Action"
e2e_type 01
e2e_send Enter
e2e_wait_for "F1-Help Esc-Quit Create"
e2e_wait_settled
e2e_assert_eq "grid file after the delete" "$(bytes .e2e/grids_before 0 120)" "$(bytes TSGRIDS.DAT 0 200)"
e2e_assert_eq "best scores after the delete" 01000f27 "$(bytes TSBEST.DAT 0 4)"
e2e_assert_eq "best score 99 after the delete" 0f27 "$(bytes TSBEST.DAT 196 2)"
e2e_assert_eq "entries moved unchanged" "02 Nonam" "$(field 0 1 2) $(field 0 4 5)"
e2e_assert_eq "level 99's entries" "99 Noname 10000" "$(field 989 1 2) $(field 989 4 6) $(field 989 20 5)"
e2e_assert_eq "scoreboard size" 24750 "$(wc -c <TSSCR.DAT)"
e2e_assert_eq "move file 1 after the delete" one "$(cat TSMOVE01.DAT)"
[ ! -e TSMOVE02.DAT ] || e2e_fail "level 2 still has a move file after the delete"
levels=$("$FILES" list)
e2e_assert_contains "level left" "Level 1" "$levels"
e2e_assert_contains "its END layout" "C A T" "$levels"
case "$levels" in *"Level 2"*) e2e_fail "a second level is still listed: $levels" ;; esac
"$FILES" check --words /dev/null >/dev/null || e2e_fail "the files are not sound after the delete"

e2e_send Enter
e2e_assert_eq "exit status after Finish" 0 "$(e2e_wait_exit)"
e2e_pass
