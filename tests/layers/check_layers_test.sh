#!/bin/sh
# The layer check passes on the tree and fails on a planted include of src/hub from a subsystem
# (and from core), while src/hub and main.cpp may include it.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
check="$here/scripts/check-layers"
"$check" "$here/src"

tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/src/hub" "$tmp/src/bridge" "$tmp/src/core"
echo '#include "hub/dispatcher.h"' > "$tmp/src/hub/startup.cpp"
echo '#include "hub/startup.h"' > "$tmp/src/main.cpp"
"$check" "$tmp/src" >/dev/null || { echo "hub and main.cpp were refused" >&2; exit 1; }
for planted in bridge/relays.cpp core/app.h; do
  printf '#include <string>\n  #  include "hub/app_state.h"\n' > "$tmp/src/$planted"
  if "$check" "$tmp/src" 2>/dev/null; then echo "planted include in $planted passed" >&2; exit 1; fi
  rm "$tmp/src/$planted"
done
echo "ok"
