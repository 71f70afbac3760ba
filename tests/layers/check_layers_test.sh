#!/bin/sh
# The layer check passes on the tree and refuses a copy of src/ with one include that runs up
# the ladder or sideways against the table; it also refuses folders that include each other in
# a circle, even where the table allows both ways.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
check="$here/scripts/check-layers"
"$check" "$here/src"

tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/src" && cp -R "$here/src/." "$tmp/src"
"$check" "$tmp/src" >/dev/null || { echo "the copy of src/ was refused" >&2; exit 1; }
# file to plant in, and the header it includes
while read -r planted header; do
  cp "$tmp/src/$planted" "$tmp/saved"
  printf '  #  include "%s"\n' "$header" >> "$tmp/src/$planted"
  if "$check" "$tmp/src" 2>/dev/null; then echo "$planted including $header passed" >&2; exit 1; fi
  mv "$tmp/saved" "$tmp/src/$planted"
done <<'PLANTS'
common/json.h release/commands.h
core/app_state.h localnet/watch.h
core/command_args.cpp plugin/commands.h
platform/shell.cpp jobs/progress.h
runtime/runtime.h core/app.h
jobs/job.h core/app_state.h
bridge/relays.cpp hub/dispatcher.h
runner/run_process.cpp plugin/plugin_run.h
install/claude_flow.h release/commands.h
PLANTS
"$check" "$tmp/src" >/dev/null || { echo "the restored copy was refused" >&2; exit 1; }

# A folder that is not on the ladder, or is included from one that is not.
mkdir "$tmp/src/stray"; echo '#include "common/json.h"' > "$tmp/src/stray/stray.cpp"
if "$check" "$tmp/src" 2>/dev/null; then echo "a folder off the ladder passed" >&2; exit 1; fi
rm -r "$tmp/src/stray"

# Both ways allowed by a table, used both ways: a circle.
mkdir -p "$tmp/loop/common" "$tmp/loop/a" "$tmp/loop/b"
printf 'base common\nupper a b\nupper b a\n' > "$tmp/loop/table"
echo '#include "common/x.h"' > "$tmp/loop/a/a.h"
echo '#include "a/a.h"' > "$tmp/loop/b/b.h"
"$check" "$tmp/loop" "$tmp/loop/table" >/dev/null || { echo "a one-way sideways include was refused" >&2; exit 1; }
echo '#include "b/b.h"' >> "$tmp/loop/a/a.h"
if "$check" "$tmp/loop" "$tmp/loop/table" 2>"$tmp/err"; then echo "a circle passed" >&2; exit 1; fi
grep -q circle "$tmp/err" || { cat "$tmp/err" >&2; exit 1; }
echo "ok"
