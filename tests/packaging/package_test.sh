#!/usr/bin/env bash
# The five Debian packages: made with cpack from the release build tree,
# their control fields and file lists checked with dpkg-deb, lintian without
# errors or warnings, libkestrum0's symbols file against the library, then
# all five unpacked into one temporary root whose kestrum and kestrum-sim run
# against each other (UART and I2C through the packaged virtual adapter), with
# the Python package on the packaged library and nothing of the source or
# build tree in reach.
#   package_test.sh BUILD_DIR VERSION PYTHON_SOURCE_DIR MKIMAGE
# PYTHON_SOURCE_DIR is python/kestrum, whose modules the Python package holds;
# MKIMAGE is 1 when the build has kestrum-mkimage, which the kestrum package
# then holds.
set -uo pipefail
build=$(realpath "$1")
version=$2
python_source=$(realpath "$3")
mkimage=$4
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
source "$(dirname "$0")/sim_session.sh"
work=$(mktemp -d)
cleanup() {
    [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Built into a directory of the test's own, so parallel runs never share one.
if ! (cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1); then
    cat "$work/cpack.log"
    echo "FAIL: cpack"
    exit 1
fi
packages=(kestrum kestrum-sim libkestrum0 libkestrum-dev python3-kestrum)
declare -A deb
for package in "${packages[@]}"; do
    arch=amd64
    [[ $package == python3-kestrum ]] && arch=all
    deb[$package]=$work/out/${package}_${version}_${arch}.deb
    [[ -f ${deb[$package]} ]] || { echo "FAIL: no ${deb[$package]}"; ls "$work/out"; exit 1; }
done
# The README's `apt install ./*kestrum*_<version>_*.deb` names the five and nothing else.
matched=$(cd "$work/out" && ls ./*kestrum*_"${version}"_*.deb | sort | tr '\n' ' ')
[[ $matched == "./kestrum-sim_${version}_amd64.deb ./kestrum_${version}_amd64.deb ./libkestrum-dev_${version}_amd64.deb ./libkestrum0_${version}_amd64.deb ./python3-kestrum_${version}_all.deb " ]] ||
    fail "the README's glob matches: $matched"

# Control fields.
field() { dpkg-deb -f "${deb[$1]}" "$2"; }
expect_field() {  # package field value
    local got
    got=$(field "$1" "$2")
    [[ $got == "$3" ]] || fail "$1: $2: [$got], not [$3]"
}
libc='libc6 \(>= [0-9.]+\)'
cxx='libstdc\+\+6 \(>= [0-9.]+\)'
for package in "${packages[@]}"; do
    expect_field "$package" Package "$package"
    expect_field "$package" Version "$version"
    [[ $package != kestrum ]] && expect_field "$package" Source kestrum
    expect_field "$package" Maintainer "Kestrum developers <dev@kestrum.invalid>"
done
declare -A section=([kestrum]=electronics [kestrum-sim]=electronics [libkestrum0]=libs [libkestrum-dev]=libdevel
    [python3-kestrum]=python)
for package in "${packages[@]}"; do
    expect_field "$package" Section "${section[$package]}"
done
expect_field python3-kestrum Architecture all
expect_field kestrum Recommends libpcap0.8
expect_field kestrum Suggests "kestrum-sim, tshark"
expect_field libkestrum0 Recommends libpcap0.8
expect_field libkestrum-dev Depends "libkestrum0 (= $version)"
expect_field python3-kestrum Depends "python3:any, libkestrum0 (>= $version)"
# What dpkg-shlibdeps finds: the C library for all; the C++ runtime for
# kestrum-logdump, the simulator and the library; libpcap for none.
for package in kestrum kestrum-sim libkestrum0; do
    depends=$(field "$package" Depends)
    [[ $depends =~ (^|, )$libc(,|$) ]] || fail "$package: Depends has no versioned libc6: $depends"
    [[ $depends =~ (^|, )$cxx(,|$) ]] || fail "$package: Depends has no versioned libstdc++6: $depends"
    [[ $depends != *pcap* && $depends != *kestrum* ]] || fail "$package: Depends: $depends"
done
dpkg-deb -e "${deb[libkestrum0]}" "$work/control-libkestrum0"
[[ $(cat "$work/control-libkestrum0/shlibs") == "libkestrum 0 libkestrum0 (>= $version)" ]] ||
    fail "libkestrum0's shlibs: $(cat "$work/control-libkestrum0/shlibs")"
[[ $(cat "$work/control-libkestrum0/triggers") == "activate-noawait ldconfig" ]] || fail "libkestrum0's triggers"
for script in preinst postinst prerm postrm; do
    [[ -e $work/control-libkestrum0/$script ]] && fail "libkestrum0 has a $script (the ldconfig trigger does its work)"
done
dpkg-deb -e "${deb[python3-kestrum]}" "$work/control-python3-kestrum"
grep -qx '	py3compile -p python3-kestrum' "$work/control-python3-kestrum/postinst" ||
    fail "python3-kestrum's postinst does not byte-compile"
grep -qx '	py3clean -p python3-kestrum' "$work/control-python3-kestrum/prerm" ||
    fail "python3-kestrum's prerm does not remove the compiled files"

# The file lists, exactly.
doc_files() {  # package
    printf '%s\n' "d /usr/share/" "d /usr/share/doc/" "d /usr/share/doc/$1/" \
        "- /usr/share/doc/$1/changelog.gz" "- /usr/share/doc/$1/copyright"
}
declare -A expected
expected[kestrum]=$(doc_files kestrum; cat <<LIST
d /usr/
d /usr/bin/
d /usr/lib/
d /usr/lib/x86_64-linux-gnu/
d /usr/lib/x86_64-linux-gnu/wireshark/
d /usr/lib/x86_64-linux-gnu/wireshark/plugins/
d /usr/share/bash-completion/
d /usr/share/bash-completion/completions/
d /usr/share/man/
d /usr/share/man/man1/
- /usr/bin/kestrum
- /usr/bin/kestrum-logdump
- /usr/lib/x86_64-linux-gnu/wireshark/plugins/kestrum.lua
- /usr/share/bash-completion/completions/kestrum
- /usr/share/bash-completion/completions/kestrum-logdump
- /usr/share/doc/kestrum/README.md
- /usr/share/doc/kestrum/run-record.schema.json
- /usr/share/man/man1/kestrum-logdump.1.gz
- /usr/share/man/man1/kestrum.1.gz
LIST
if [[ $mkimage == 1 ]]; then
    printf '%s\n' "- /usr/bin/kestrum-mkimage" "- /usr/share/man/man1/kestrum-mkimage.1.gz"
fi)
expected[kestrum-sim]=$(doc_files kestrum-sim; cat <<LIST
d /usr/
d /usr/bin/
d /usr/lib/
d /usr/lib/kestrum/
d /usr/lib/kestrum/i2c-adapter/
d /usr/share/bash-completion/
d /usr/share/bash-completion/completions/
d /usr/share/kestrum/
d /usr/share/kestrum/scenarios/
d /usr/share/man/
d /usr/share/man/man1/
- /usr/bin/kestrum-sim
- /usr/lib/kestrum/i2c-adapter/aardvark.so
- /usr/share/bash-completion/completions/kestrum-sim
- /usr/share/doc/kestrum-sim/README.md
- /usr/share/kestrum/scenarios/default.json
- /usr/share/kestrum/scenarios/faults.json
- /usr/share/kestrum/scenarios/flash.json
- /usr/share/kestrum/scenarios/logs.json
- /usr/share/kestrum/scenarios/topology.json
- /usr/share/kestrum/scenarios/two_chips.json
- /usr/share/man/man1/kestrum-sim.1.gz
LIST
)
expected[libkestrum0]=$(doc_files libkestrum0; cat <<LIST
d /usr/
d /usr/lib/
d /usr/lib/x86_64-linux-gnu/
- /usr/lib/x86_64-linux-gnu/libkestrum.so.0.1.0
l /usr/lib/x86_64-linux-gnu/libkestrum.so.0
LIST
)
expected[libkestrum-dev]=$(doc_files libkestrum-dev; cat <<LIST
d /usr/
d /usr/include/
d /usr/include/kestrum/
d /usr/lib/
d /usr/lib/x86_64-linux-gnu/
d /usr/lib/x86_64-linux-gnu/cmake/
d /usr/lib/x86_64-linux-gnu/cmake/kestrum/
d /usr/lib/x86_64-linux-gnu/pkgconfig/
d /usr/share/man/
d /usr/share/man/man3/
- /usr/include/kestrum/kestrum.h
- /usr/lib/x86_64-linux-gnu/cmake/kestrum/kestrum-config-version.cmake
- /usr/lib/x86_64-linux-gnu/cmake/kestrum/kestrum-config.cmake
- /usr/lib/x86_64-linux-gnu/cmake/kestrum/kestrum-targets-release.cmake
- /usr/lib/x86_64-linux-gnu/cmake/kestrum/kestrum-targets.cmake
- /usr/lib/x86_64-linux-gnu/pkgconfig/kestrum.pc
l /usr/lib/x86_64-linux-gnu/libkestrum.so
- /usr/share/man/man3/kestrum.3.gz
LIST
)
# Every module of the source package and its type marker; no link to the
# library (the loader finds libkestrum0's).
python_dir=/usr/lib/python3/dist-packages
expected[python3-kestrum]=$(doc_files python3-kestrum; cat <<LIST
d /usr/
d /usr/bin/
d /usr/lib/
d /usr/lib/python3/
d /usr/share/man/
d /usr/share/man/man1/
- /usr/bin/kestrum-report
- /usr/share/man/man1/kestrum-report.1.gz
d $python_dir/
d $python_dir/kestrum/
d $python_dir/kestrum-$version.dist-info/
- $python_dir/kestrum-$version.dist-info/INSTALLER
- $python_dir/kestrum-$version.dist-info/METADATA
LIST
(cd "$python_source" && find . \( -name '*.py' -o -name py.typed \) -not -path '*/__pycache__/*' -not -path '*/.*') |
    sed "s|^\./|- $python_dir/kestrum/|")
for package in "${packages[@]}"; do
    dpkg-deb -c "${deb[$package]}" | awk '{print $1, $6}' | sed 's|^\(.\)[^ ]* \./|\1 /|' | sort > "$work/contents"
    sort <<< "${expected[$package]}" > "$work/expected"
    diff -u "$work/expected" "$work/contents" || fail "$package's files differ from the list above"
done

# lintian: no error and no warning.
if command -v lintian >/dev/null; then
    lintian --display-info --tag-display-limit 0 "${deb[@]}" > "$work/lintian" 2>&1
    grep -v 'running with root privileges' "$work/lintian"
    ! grep -q '^[EW]: ' "$work/lintian" || fail "lintian reports errors or warnings"
else
    fail "lintian is not installed (scripts/deps installs it)"
fi

# Unpacked into a root of their own, run from a directory with nothing in it.
root=$work/root
for package in "${packages[@]}"; do
    dpkg-deb -x "${deb[$package]}" "$root"
done
mkdir "$work/empty"
cd "$work/empty" || exit 1
bin=$root/usr/bin
libdir=$root/usr/lib/x86_64-linux-gnu

# Every tag lintian still reports (informational ones) is one the packaged
# README names and explains.
for tag in $(sed -n 's/^[WI]: [a-z0-9-]*[^:]*: \([a-z0-9.+-]*\).*/\1/p' "$work/lintian" | sort -u); do
    grep -qF -- "\`$tag" "$root/usr/share/doc/kestrum/README.md" || fail "the README does not explain lintian's $tag"
done

# The licence, in the machine-readable form, in every package.
for package in "${packages[@]}"; do
    copyright=$root/usr/share/doc/$package/copyright
    [[ $(head -n 1 "$copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
        fail "$package's copyright is not in the machine-readable format"
    [[ $(grep -c '^License: Apache-2.0$' "$copyright") == 2 ]] || fail "$package's copyright does not name Apache-2.0"
done

# The symbols file lists exactly what the library exports (a symbol added
# to the library needs its line, with the version it first appears in).
mkdir -p "$work/gensymbols/debian"
: > "$work/gensymbols/debian/control"
(cd "$work/gensymbols" && dpkg-gensymbols -plibkestrum0 -v"$version" -P"$root" -c4 -O/dev/null \
    -I"$work/control-libkestrum0/symbols") || fail "libkestrum0's symbols file differs from the library's exports"

needed=$(readelf -d "$bin/kestrum" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
[[ $needed == "ld-linux-x86-64.so.2 libc.so.6 " || $needed == "libc.so.6 " ]] ||
    fail "kestrum needs more than the C library: $needed"
mkdir -p "$work/shlibs/debian"
: > "$work/shlibs/debian/control"
own=$(cd "$work/shlibs" && dpkg-shlibdeps -O "$bin/kestrum" 2>/dev/null)
[[ $own =~ ^shlibs:Depends=libc6\ \(\>=\ [0-9.]+\)$ ]] || fail "kestrum's own dependencies: $own"
readelf -d "$bin/kestrum" | grep -qE 'RPATH|RUNPATH' && fail "kestrum carries a library search path"
[[ -e $bin/aardvark.so ]] && fail "an adapter library lies beside kestrum"
[[ $(readelf -d "$libdir/libkestrum.so.0.1.0" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p') == libkestrum.so.0 ]] ||
    fail "the library's soname"

[[ $("$bin/kestrum-logdump" --version) == "kestrum-logdump $version" ]] || fail "kestrum-logdump --version"
[[ $("$bin/kestrum-mkimage" --version) == "kestrum-mkimage $version" ]] || fail "kestrum-mkimage --version"
for page in man1/kestrum man1/kestrum-sim man1/kestrum-logdump man1/kestrum-mkimage man1/kestrum-report man3/kestrum; do
    man -l "$root/usr/share/man/$page".[13].gz > /dev/null 2>"$work/man.err" || fail "man -l $page"
    [[ -s $work/man.err ]] && fail "man -l $page: $(cat "$work/man.err")"
done
bash -c "source '$root/usr/share/bash-completion/completions/kestrum-sim' && complete -p kestrum kestrum-sim kestrum-logdump" \
    > /dev/null || fail "the completion script does not load"

# The Python package's metadata, as pip and importlib read them.
got=$(PYTHONPATH=$root$python_dir PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c 'from importlib import metadata
meta = metadata.metadata("kestrum")
print(meta["Name"], meta["Version"], meta["License"], meta["Requires-Python"],
      metadata.distribution("kestrum").read_text("INSTALLER").strip())' 2>&1)
[[ $got == "kestrum $version Apache-2.0 >=3.9 debian" ]] || fail "the Python package's metadata: [$got]"
# kestrum-report runs from the package's modules with the system's python3.
got=$(PYTHONPATH=$root$python_dir PYTHONDONTWRITEBYTECODE=1 "$bin/kestrum-report" --csv < /dev/null 2>&1)
[[ $got == "time,host,port,command,chip,exit_status,duration_ms,error" ]] || fail "the packaged kestrum-report: [$got]"

# The installed simulator finds its scenario by name and its adapter library.
expected_get=$'ZEQ code: 00000000 (OK)\nValue: C011510600000006'
sim_session "$bin/kestrum-sim" --scenario default --uart
read -r front port device <<< "$ready"
if [[ $front == uart ]]; then
    got=$("$bin/kestrum" "$port" ZEQGET 00010300 8)
    status=$?
    [[ $status == 0 && $got == "$expected_get" ]] || fail "kestrum $port ZEQGET over the UART: status $status, [$got]"
    got=$("$bin/kestrum" "$port" ZEQSET 00000104 A1B2C3 && "$bin/kestrum" "$port" ZEQGET 00000104 3)
    [[ $got == $'ZEQ code: 00000000 (OK)\nZEQ code: 00000000 (OK)\nValue: A1B2C3' ]] ||
        fail "ZEQSET and ZEQGET over the UART: [$got]"
    # The packaged Python package on the packaged library, found by the loader.
    got=$(LD_LIBRARY_PATH=$libdir PYTHONPATH=$root$python_dir PYTHONDONTWRITEBYTECODE=1 \
        /usr/bin/python3 -c 'import sys, kestrum
with kestrum.open(sys.argv[1]) as chip:
    print(kestrum.__file__, chip.identity().text, chip.get(0x104, 3).hex())' "$port" 2>&1)
    [[ $got == "$root$python_dir/kestrum/__init__.py QP52 1.21.1  [C011510600000006] a1b2c3" ]] ||
        fail "the packaged Python package over the UART: [$got]"
else
    fail "the packaged kestrum-sim did not start on the UART: $ready"
fi
sim_end

mkdir -m 0700 "$work/ports"
sim_session "$bin/kestrum-sim" --scenario default --i2c --port-dir "$work/ports"
read -r front socket adapter_dir <<< "$ready"
if [[ $front == i2c ]]; then
    [[ $adapter_dir == "$root/usr/lib/kestrum/i2c-adapter" ]] || fail "the ready line names $adapter_dir"
    got=$(LD_LIBRARY_PATH=$adapter_dir KESTRUM_SIM_I2C_SOCKET=$socket "$bin/kestrum" i28 ZEQGET 00010300 8)
    status=$?
    [[ $status == 0 && $got == "$expected_get" ]] || fail "kestrum i28 ZEQGET over I2C: status $status, [$got]"
    got=$(KESTRUM_SIM_I2C_SOCKET=$socket "$bin/kestrum" i28 ZEQGET 00010300 8)
    [[ $got == "Failed to load Aardvark library "* ]] || fail "the packaged adapter was loaded without LD_LIBRARY_PATH: [$got]"
else
    fail "the packaged kestrum-sim did not start on I2C: $ready"
fi
sim_end

got=$("$bin/kestrum-sim" --scenario no-such-scenario 2>&1 < /dev/null)
[[ $got == "kestrum-sim: scenario 'no-such-scenario' is neither a file nor one of the scenarios in $root/usr/share/kestrum/scenarios" ]] ||
    fail "an unknown scenario name: [$got]"

((failures == 0)) || exit 1
echo "packages ${deb[*]} checked"
