#!/usr/bin/env bash
# scripts/check_layers against small trees: an include of a lower layer
# passes; one of a higher layer, and a platform header outside the transports,
# each fail with their line.
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_tree() {
  rm -rf "$work/src"
  mkdir -p "$work/src/common" "$work/src/protocol" "$work/src/transport/platform" "$work/src/commands"
  cp "$root/src/layers.txt" "$work/src/"
  echo '#include "common/console.h"' > "$work/src/protocol/codec.cpp"
  echo '#include "transport/platform/serial.h"' > "$work/src/transport/uart.cpp"
  : > "$work/src/common/console.h"
}

fail() { echo "FAILED: $*" >&2; exit 1; }

make_tree
out=$("$root/scripts/check_layers" "$work/src") || fail "a tree of downward includes was refused: $out"

make_tree
echo '#include "commands/monitor.h"' >> "$work/src/protocol/codec.cpp"
if out=$("$root/scripts/check_layers" "$work/src" 2>&1); then fail "an upward include passed"; fi
[[ "$out" == *"protocol/codec.cpp:2: protocol includes commands/monitor.h"* ]] || fail "unexpected report: $out"

make_tree
echo '#include "transport/platform/serial.h"' > "$work/src/commands/monitor.cpp"
if out=$("$root/scripts/check_layers" "$work/src" 2>&1); then fail "a platform header outside the transports passed"; fi
[[ "$out" == *"commands/monitor.cpp:1: commands includes transport/platform/serial.h"* ]] || fail "unexpected report: $out"

make_tree
mkdir -p "$work/src/extra" && echo '' > "$work/src/extra/x.cpp"
if out=$("$root/scripts/check_layers" "$work/src" 2>&1); then fail "a folder outside the table passed"; fi

# The library includes only what its line names: an include of every other
# layer planted in lib/ is refused.
plant_in_lib() {
  local layer=$1
  mkdir -p "$work/src/lib"
  printf '#include "lib/session.h"\n#include "%s/planted.h"\n' "$layer" > "$work/src/lib/planted.cpp"
  if out=$("$root/scripts/check_layers" "$work/src" 2>&1); then fail "lib including $layer/ passed"; fi
  [[ "$out" == *"lib/planted.cpp:2: lib includes $layer/planted.h"* ]] || fail "unexpected report: $out"
}
lib_line=" $(sed -n 's/^lib:\(.*\)/\1/p' "$root/src/layers.txt") "
for layer in $(sed -n 's/^\([a-z_]*\):.*/\1/p' "$root/src/layers.txt"); do
  [ "$layer" = lib ] || [[ "$lib_line" == *" $layer "* ]] && continue
  make_tree
  plant_in_lib "$layer"
done

# With lib beside the commands (its line naming the engine's layers only),
# the command handlers and the front end are out of its reach.
for layer in commands front_end; do
  make_tree
  sed -i 's/^lib:.*/lib: flash requests transport protocol common/' "$work/src/layers.txt"
  plant_in_lib "$layer"
done
make_tree
sed -i 's/^lib:.*/lib: flash requests transport protocol common/' "$work/src/layers.txt"
mkdir -p "$work/src/lib"
printf '#include "requests/leaf_requests.h"\n#include "protocol/port_syntax.h"\n' > "$work/src/lib/planted.cpp"
out=$("$root/scripts/check_layers" "$work/src") || fail "lib including the engine's layers was refused: $out"
echo "check_layers refuses what it should"
