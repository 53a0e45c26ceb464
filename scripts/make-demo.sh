#!/usr/bin/env bash
# Prepares a working directory for the editor from the demo level set, the
# first time only: `init` makes the scoreboard and best-score files that the
# editor needs but never creates, and `import` brings in the levels and their
# descriptions. A directory that already holds levels or descriptions is left
# as it is.
#
# Usage: scripts/make-demo.sh DIR TESSARIN-FILES
set -euo pipefail

dir=${1:?usage: make-demo.sh DIR TESSARIN-FILES}
tool=${2:?usage: make-demo.sh DIR TESSARIN-FILES}
set_file=$(cd "$(dirname "$0")/.." && pwd)/examples/demo.txt

mkdir -p "$dir"
"$tool" -C "$dir" init >/dev/null
if [ ! -e "$dir/TSGRIDS.DAT" ] && [ ! -e "$dir/TSDESC.DAT" ] && [ ! -e "$dir/TSDESC.IDX" ]; then
  "$tool" -C "$dir" import "$set_file"
fi
