#!/usr/bin/env bash
# What users build against and run, seen from outside the build tree: a
# small C program (consumer/) built with pkg-config and with CMake's
# find_package, run against kestrum-sim, and the Python package.
#   install_test.sh prefix BUILD_DIR VERSION
#       `cmake --install` into a temporary prefix, and everything from there.
#   install_test.sh packages BUILD_DIR VERSION
#       The five packages made with cpack and installed with apt as the README
#       says, everything from /usr (the loader cache, the byte-compiled
#       modules), then purged, leaving nothing behind. Needs root and a system
#       where none of the five is installed; otherwise it reports itself
#       skipped (exit 77).
set -uo pipefail
mode=$1
build=$(realpath "$2")
version=$3
consumer_source=$(realpath "$(dirname "$0")/consumer")
packages=(kestrum kestrum-sim libkestrum0 libkestrum-dev python3-kestrum)
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
source "$(dirname "$0")/sim_session.sh"

if [[ $mode == packages ]]; then
    if [[ $(id -u) != 0 ]]; then
        echo "SKIP: installing the packages needs root"
        exit 77
    fi
    command -v apt-get >/dev/null || { echo "SKIP: no apt-get"; exit 77; }
    for package in "${packages[@]}"; do
        if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
            echo "SKIP: $package is installed on this system already; the test leaves it alone"
            exit 77
        fi
    done
fi

work=$(mktemp -d)
installed=
purge() {
    dpkg --purge "${packages[@]}" > "$work/purge.log" 2>&1
}
cleanup() {
    [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null
    [[ -n $installed ]] && purge
    rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/empty"

# consumer.c built both ways into OUT; the caller points pkg-config and CMake
# at the installation.
build_consumers() {  # out
    local out=$1 flags
    mkdir -p "$out"
    [[ $(pkg-config --modversion kestrum) == "$version" ]] || fail "pkg-config --modversion kestrum"
    flags=$(pkg-config --cflags --libs kestrum) || fail "pkg-config --cflags --libs kestrum"
    # shellcheck disable=SC2086 # the flags are words
    cc -std=c11 -Wall -Wextra -Werror "$consumer_source/consumer.c" $flags -o "$out/consumer-pkg-config" \
        || fail "cc consumer.c $flags"
    if cmake -S "$consumer_source" -B "$out/cmake" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="-Wall -Werror" \
        > "$out/cmake.log" 2>&1 && cmake --build "$out/cmake" >> "$out/cmake.log" 2>&1; then
        found=$(sed -n 's/^kestrum_DIR:PATH=//p' "$out/cmake/CMakeCache.txt")
        [[ $found == "$cmake_package_dir" ]] || fail "find_package(kestrum) found $found, not $cmake_package_dir"
    else
        cat "$out/cmake.log"
        fail "consumer.c built with find_package(kestrum)"
    fi
}

# The consumers, run against a simulated chip on the UART.
run_consumers() {  # out sim-program
    local out=$1 consumer got
    sim_session "$2" --scenario default --uart
    read -r front port device <<< "$ready"
    if [[ $front != uart ]]; then
        fail "kestrum-sim did not start on the UART: $ready"
        return
    fi
    for consumer in "$out/consumer-pkg-config" "$out/cmake/consumer"; do
        [[ -x $consumer ]] || continue
        got=$(cd "$work/empty" && "$consumer" "$port" 2>"$work/messages")
        [[ $got == "$version"$'\nQP52 1.21.1  [C011510600000006]\nValue: 001122' ]] ||
            fail "${consumer#"$out"/} against $port: [$got]"
        # What kestrum would have printed, through the message callback.
        [[ $(cat "$work/messages") == $'ZEQ code: 00000000 (OK)\nValue: C011510600000006\nZEQ code: 00000000 (OK)\nValue: 001122' ]] ||
            fail "${consumer#"$out"/}'s messages: [$(cat "$work/messages")]"
    done
}

# The Python package: where it loads from, its library, its metadata.
check_python() {  # expected-dir installer
    local got
    got=$(cd "$work/empty" && PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c 'import sys, kestrum
from importlib import metadata
with kestrum.open(sys.argv[1]) as chip:
    print(kestrum.__file__, chip.identity().text)
meta = metadata.metadata("kestrum")
print(meta["Version"], meta["License"], metadata.distribution("kestrum").read_text("INSTALLER").strip())' "$port" 2>&1)
    [[ $got == "$1/kestrum/__init__.py QP52 1.21.1  [C011510600000006]"$'\n'"$version Apache-2.0 $2" ]] ||
        fail "the Python package: [$got]"
}

multiarch=lib/x86_64-linux-gnu
case $mode in
prefix)
    prefix=$work/prefix
    cmake --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
    cmake_package_dir=$prefix/$multiarch/cmake/kestrum
    export PKG_CONFIG_PATH=$prefix/$multiarch/pkgconfig CMAKE_PREFIX_PATH=$prefix
    [[ $(pkg-config --variable=prefix kestrum) == "$prefix" ]] || fail "kestrum.pc's prefix"
    build_consumers "$work/consumers"
    export LD_LIBRARY_PATH=$prefix/$multiarch
    run_consumers "$work/consumers" "$prefix/bin/kestrum-sim"
    # Off the loader's path, the Python package finds the library installed
    # with it by the link beside it.
    python_dir=$prefix/lib/$(/usr/bin/python3 -c 'import sys; print("python%d.%d" % sys.version_info[:2])')/dist-packages
    unset LD_LIBRARY_PATH
    PYTHONPATH=$python_dir check_python "$python_dir" cmake
    sim_end
    ;;
packages)
    (cd "$build" && cpack -G DEB -B "$work/out" > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
    installed=1
    # The README's line, apt's own messages aside.
    if ! (cd "$work/out" && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        ./*kestrum*_"${version}"_*.deb > "$work/apt.log" 2>&1); then
        cat "$work/apt.log"
        echo "FAIL: apt-get install of the five packages"
        exit 1
    fi
    for package in "${packages[@]}"; do
        [[ $(dpkg-query -W -f='${Version} ${Status}' "$package" 2>&1) == "$version install ok installed" ]] ||
            fail "$package is not installed"
    done
    unset PKG_CONFIG_PATH CMAKE_PREFIX_PATH LD_LIBRARY_PATH PYTHONPATH
    cmake_package_dir=/usr/$multiarch/cmake/kestrum
    ldconfig -p | grep -q "libkestrum.so.0 .*=> .*/x86_64-linux-gnu/libkestrum.so.0$" || fail "libkestrum.so.0 is not in the loader cache"
    # postinst compiled every module.
    while read -r module; do
        compiled=$(dirname "$module")/__pycache__/$(basename "$module" .py).cpython-*.pyc
        # shellcheck disable=SC2086 # the glob
        [[ -f $(echo $compiled) ]] || fail "$module was not byte-compiled"
    done < <(dpkg -L python3-kestrum | grep '\.py$')
    build_consumers "$work/consumers"
    mkdir -p "$work/shlibs/debian"
    : > "$work/shlibs/debian/control"
    got=$(cd "$work/shlibs" && dpkg-shlibdeps -O "$work/consumers/consumer-pkg-config" 2>/dev/null)
    [[ $got =~ (=|, )libkestrum0\ \(\>=\ $version\)(,|$) ]] || fail "dpkg-shlibdeps of a consumer: $got"
    run_consumers "$work/consumers" /usr/bin/kestrum-sim
    check_python /usr/lib/python3/dist-packages debian
    sim_end
    # Purged, nothing is left: no module, no compiled file, no cache entry.
    purge || { cat "$work/purge.log"; fail "dpkg --purge"; }
    installed=
    [[ -e /usr/lib/python3/dist-packages/kestrum ]] && fail "the Python package's folder is left after the purge"
    ldconfig -p | grep -q libkestrum && fail "libkestrum is still in the loader cache after the purge"
    for path in /usr/bin/kestrum /usr/bin/kestrum-sim /usr/share/kestrum /usr/lib/kestrum /usr/include/kestrum \
        /usr/$multiarch/cmake/kestrum; do
        [[ -e $path ]] && fail "$path is left after the purge"
    done
    ;;
*)
    echo "usage: install_test.sh prefix|packages BUILD_DIR VERSION" >&2
    exit 2
    ;;
esac

((failures == 0)) || exit 1
echo "installed from $mode: checked"
