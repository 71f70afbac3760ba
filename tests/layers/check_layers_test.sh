#!/bin/sh
# The layer check passes on the tree and fails on a planted include of src/lib from a subsystem
# (and from core), while src/lib and main.cpp may include it.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
check="$here/scripts/check-layers"
"$check" "$here/src"

tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/src/lib" "$tmp/src/bridge" "$tmp/src/core"
echo '#include "lib/dispatcher.h"' > "$tmp/src/lib/startup.cpp"
echo '#include "lib/startup.h"' > "$tmp/src/main.cpp"
"$check" "$tmp/src" >/dev/null || { echo "lib and main.cpp were refused" >&2; exit 1; }
for planted in bridge/relays.cpp core/app.h; do
  printf '#include <string>\n  #  include "lib/app_state.h"\n' > "$tmp/src/$planted"
  if "$check" "$tmp/src" 2>/dev/null; then echo "planted include in $planted passed" >&2; exit 1; fi
  rm "$tmp/src/$planted"
done
echo "ok"
