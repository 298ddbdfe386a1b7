#!/usr/bin/env bash
# scripts/check_engine_globals against small libraries: constants and
# relocated constant tables pass; a planted global, a function's static
# buffer and a thread-local each fail with their name; a name on the
# allowlist passes.
#   engine_globals_test.sh ROOT CXX
set -euo pipefail
root=$1
cxx=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }

library() {  # library NAME SOURCE: compiles SOURCE into NAME.a
  printf '%s\n' "$2" > "$work/$1.cpp"
  "$cxx" -std=c++20 -O2 -fPIC -c "$work/$1.cpp" -o "$work/$1.o"
  ar rcs "$work/$1.a" "$work/$1.o"
}
: > "$work/allowlist.txt"

library clean '
extern const int table[] = {1, 2, 3};
struct row { const char* name; int (*run)(); };
int run_one() { return 1; }
extern const row rows[] = {{"one", run_one}};
int use(int i) { return table[i] + rows[0].run(); }'
out=$("$root/scripts/check_engine_globals" "$work/allowlist.txt" "$work/clean.a") || fail "constants were refused: $out"

for planted in 'int planted_counter = 1;' \
               'namespace { unsigned char scratch[64]; } unsigned char* buffer() { return scratch; }' \
               'char* line() { static char text[128]; return text; }' \
               'thread_local int depth; int* depth_of() { return &depth; }'; do
  library planted "$planted"
  if out=$("$root/scripts/check_engine_globals" "$work/allowlist.txt" "$work/planted.a" 2>&1); then
    fail "a planted global passed: $planted"
  fi
  [[ "$out" == *"is mutable data of the process"* ]] || fail "unexpected report for $planted: $out"
done

library planted 'int planted_counter = 1;'
echo 'planted_counter   # why it is shared' > "$work/allowlist.txt"
out=$("$root/scripts/check_engine_globals" "$work/allowlist.txt" "$work/planted.a") ||
  fail "a global on the allowlist was refused: $out"
echo "engine_globals_test: passed"
