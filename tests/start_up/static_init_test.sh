#!/usr/bin/env bash
# kestrum runs no code of its own before main and carries no C++ exception
# runtime: no static constructor (_GLOBAL__sub_I_*) in the binary, and none of
# the runtime's exception pool or throw machinery linked in.
#   static_init_test.sh KESTRUM_BINARY
set -euo pipefail
binary=$1
symbols=$(nm "$binary")
found=0
if grep -q '_GLOBAL__sub_I_' <<<"$symbols"; then
  echo "static constructors in $binary:"
  grep '_GLOBAL__sub_I_' <<<"$symbols"
  found=1
fi
if grep -qE ' (__cxa_throw|__cxa_allocate_exception|__cxa_guard_acquire)$' <<<"$symbols"; then
  echo "the C++ exception runtime is linked into $binary:"
  grep -E ' (__cxa_throw|__cxa_allocate_exception|__cxa_guard_acquire)$' <<<"$symbols"
  found=1
fi
[ "$found" -eq 0 ] && echo "no static constructors and no exception runtime in $binary"
exit "$found"
