#!/usr/bin/env bash
# Builds the kestrum of the baseline commit for the differential test, once:
# the commit's tree from git into OUT_DIR/<commit>/src, configured without
# tests and benchmarks, and only the kestrum target built, in Release, into
# OUT_DIR/<commit>/build. A binary already there is used as it is.
#
#   build_baseline.sh SOURCE_DIR COMMIT_FILE OUT_DIR CXX_COMPILER
#
# Without git, without history or without the commit in it (a source
# tarball), it writes the reason to OUT_DIR/unavailable and exits with 77,
# and the differential tests report themselves skipped.
set -euo pipefail

source_dir=$1
commit_file=$2
out_dir=$3
cxx=$4

commit=$(grep -v '^#' "$commit_file" | grep -m1 -E '^[0-9a-f]{40}$' || true)
if [ -z "$commit" ]; then
  echo "no commit hash in $commit_file" >&2
  exit 1
fi
mkdir -p "$out_dir"
tree=$out_dir/$commit
binary=$tree/build/kestrum

unavailable() {
  echo "$*" > "$out_dir/unavailable"
  echo "differential baseline unavailable: $*"
  exit 77
}

# One builder at a time, should two test runs share the build tree.
exec 9> "$out_dir/.lock"
flock 9

if [ -x "$binary" ]; then
  rm -f "$out_dir/unavailable"
  echo "kestrum of $commit: $binary (built before)"
  exit 0
fi

command -v git > /dev/null || unavailable "git is not installed"
git -C "$source_dir" rev-parse --git-dir > /dev/null 2>&1 || unavailable "$source_dir is not a git checkout"
git -C "$source_dir" cat-file -e "$commit^{commit}" 2> /dev/null ||
  unavailable "commit $commit is not in the history of $source_dir"

rm -rf "$tree"
mkdir -p "$tree/src"
git -C "$source_dir" archive "$commit" | tar -x -C "$tree/src"
cmake -S "$tree/src" -B "$tree/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" \
  -DKESTRUM_TESTS=OFF -DKESTRUM_BENCH=OFF > "$tree/configure.log" ||
  { cat "$tree/configure.log"; exit 1; }
cmake --build "$tree/build" --target kestrum -j "$(nproc)" > "$tree/build.log" ||
  { cat "$tree/build.log"; exit 1; }
rm -f "$out_dir/unavailable"
echo "kestrum of $commit: $binary"
