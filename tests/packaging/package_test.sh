#!/usr/bin/env bash
# The Debian package: made with cpack from the release build tree, its
# control fields and file list checked with dpkg-deb, lintian without
# errors, then unpacked into a temporary root whose kestrum and kestrum-sim
# run against each other (UART and I2C through the packaged virtual adapter),
# with nothing of the source or build tree in reach.
#   package_test.sh BUILD_DIR VERSION
set -uo pipefail
build=$(realpath "$1")
version=$2
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
work=$(mktemp -d)
sim_pid=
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
deb=$work/out/kestrum_${version}_amd64.deb
[[ -f $deb ]] || { echo "FAIL: no $deb"; ls "$work/out"; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == kestrum ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version)"
[[ $(field Architecture) == amd64 ]] || fail "Architecture: $(field Architecture)"
[[ $(field Recommends) == libpcap0.8 ]] || fail "Recommends: $(field Recommends)"
[[ $(field Suggests) == tshark ]] || fail "Suggests: $(field Suggests)"
depends=$(field Depends)
[[ $depends =~ (^|, )python3(,|$) ]] || fail "Depends has no python3 for the Python package: $depends"
[[ $depends =~ (^|, )libc6\ \(\>=\ [0-9.]+\) ]] || fail "Depends has no versioned libc6: $depends"
[[ $depends != *pcap* ]] || fail "Depends names libpcap, which kestrum loads only when needed: $depends"

# The file list, exactly.
dpkg-deb -c "$deb" | awk '{print $1, $6}' | sed 's|^\(.\)[^ ]* \./|\1 /|' | sort > "$work/contents"
cat > "$work/expected" <<LIST
d /usr/
d /usr/bin/
d /usr/include/
d /usr/include/kestrum/
d /usr/lib/
d /usr/lib/kestrum/
d /usr/lib/kestrum/i2c-adapter/
d /usr/lib/python3/
d /usr/lib/python3/dist-packages/
d /usr/lib/python3/dist-packages/kestrum/
d /usr/lib/x86_64-linux-gnu/
d /usr/lib/x86_64-linux-gnu/wireshark/
d /usr/lib/x86_64-linux-gnu/wireshark/plugins/
d /usr/share/
d /usr/share/bash-completion/
d /usr/share/bash-completion/completions/
d /usr/share/doc/
d /usr/share/doc/kestrum/
d /usr/share/kestrum/
d /usr/share/kestrum/scenarios/
d /usr/share/man/
d /usr/share/man/man1/
- /usr/bin/kestrum
- /usr/bin/kestrum-logdump
- /usr/bin/kestrum-sim
- /usr/include/kestrum/kestrum.h
- /usr/lib/kestrum/i2c-adapter/aardvark.so
- /usr/lib/python3/dist-packages/kestrum/__init__.py
- /usr/lib/python3/dist-packages/kestrum/_native.py
- /usr/lib/python3/dist-packages/kestrum/labgrid.py
- /usr/lib/x86_64-linux-gnu/libkestrum.so.0.1.0
l /usr/lib/python3/dist-packages/kestrum/libkestrum.so.0
l /usr/lib/x86_64-linux-gnu/libkestrum.so
l /usr/lib/x86_64-linux-gnu/libkestrum.so.0
- /usr/lib/x86_64-linux-gnu/wireshark/plugins/kestrum.lua
- /usr/share/bash-completion/completions/kestrum
- /usr/share/bash-completion/completions/kestrum-logdump
- /usr/share/bash-completion/completions/kestrum-sim
- /usr/share/doc/kestrum/README.md
- /usr/share/doc/kestrum/changelog.gz
- /usr/share/doc/kestrum/copyright
- /usr/share/doc/kestrum/simulator.md
- /usr/share/kestrum/scenarios/default.json
- /usr/share/kestrum/scenarios/faults.json
- /usr/share/kestrum/scenarios/flash.json
- /usr/share/kestrum/scenarios/logs.json
- /usr/share/kestrum/scenarios/topology.json
- /usr/share/kestrum/scenarios/two_chips.json
- /usr/share/man/man1/kestrum-logdump.1.gz
- /usr/share/man/man1/kestrum-sim.1.gz
- /usr/share/man/man1/kestrum.1.gz
LIST
sort -o "$work/expected" "$work/expected"
diff -u "$work/expected" "$work/contents" || fail "the package's files differ from the list above"

# lintian: no error.
if command -v lintian >/dev/null; then
    lintian --display-info --tag-display-limit 0 "$deb" > "$work/lintian" 2>&1
    grep -v 'running with root privileges' "$work/lintian"
    ! grep -q '^E: ' "$work/lintian" || fail "lintian reports errors"
else
    fail "lintian is not installed (scripts/deps installs it)"
fi

# Unpacked into a root of its own, run from a directory with nothing in it.
root=$work/root
dpkg-deb -x "$deb" "$root"
mkdir "$work/empty"
cd "$work/empty" || exit 1
bin=$root/usr/bin

# Every tag lintian still reports (warnings and informational ones) is one the
# packaged README names and explains.
for tag in $(sed -n 's/^[WI]: kestrum[^:]*: \([a-z0-9.+-]*\).*/\1/p' "$work/lintian" | sort -u); do
    grep -qF -- "\`$tag" "$root/usr/share/doc/kestrum/README.md" || fail "the README does not explain lintian's $tag"
done

needed=$(readelf -d "$bin/kestrum" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
[[ $needed == "ld-linux-x86-64.so.2 libc.so.6 " || $needed == "libc.so.6 " ]] ||
    fail "kestrum needs more than the C library: $needed"
mkdir -p "$work/shlibs/debian"
: > "$work/shlibs/debian/control"
own=$(cd "$work/shlibs" && dpkg-shlibdeps -O "$bin/kestrum" 2>/dev/null)
[[ $own =~ ^shlibs:Depends=libc6\ \(\>=\ [0-9.]+\)$ ]] || fail "kestrum's own dependencies: $own"
readelf -d "$bin/kestrum" | grep -qE 'RPATH|RUNPATH' && fail "kestrum carries a library search path"
[[ -e $bin/aardvark.so ]] && fail "an adapter library lies beside kestrum"

[[ $("$bin/kestrum-logdump" --version) == "kestrum-logdump $version" ]] || fail "kestrum-logdump --version"
for page in kestrum kestrum-sim kestrum-logdump; do
    man -l "$root/usr/share/man/man1/$page.1.gz" > /dev/null 2>"$work/man.err" || fail "man -l $page"
    [[ -s $work/man.err ]] && fail "man -l $page: $(cat "$work/man.err")"
done
bash -c "source '$root/usr/share/bash-completion/completions/kestrum-sim' && complete -p kestrum kestrum-sim kestrum-logdump" \
    > /dev/null || fail "the completion script does not load"

# The installed simulator finds its scenario by name and its adapter library.
sim_session() {  # front args... ; sets ready and sim_pid, sim_in
    coproc SIM { exec "$bin/kestrum-sim" "$@" 2>&1; }
    sim_pid=$SIM_PID
    sim_in=${SIM[1]}
    read -r -t 20 ready <&"${SIM[0]}" || ready=
}
sim_end() {
    eval "exec $sim_in>&-"
    wait "$sim_pid" 2>/dev/null
    sim_pid=
}

expected_get=$'ZEQ code: 00000000 (OK)\nValue: C011510600000006'
sim_session --scenario default --uart
read -r front port device <<< "$ready"
if [[ $front == uart ]]; then
    got=$("$bin/kestrum" "$port" ZEQGET 00010300 8)
    status=$?
    [[ $status == 0 && $got == "$expected_get" ]] || fail "kestrum $port ZEQGET over the UART: status $status, [$got]"
    got=$("$bin/kestrum" "$port" ZEQSET 00000104 A1B2C3 && "$bin/kestrum" "$port" ZEQGET 00000104 3)
    [[ $got == $'ZEQ code: 00000000 (OK)\nZEQ code: 00000000 (OK)\nValue: A1B2C3' ]] ||
        fail "ZEQSET and ZEQGET over the UART: [$got]"
    # The packaged Python package, through the link to the packaged library.
    got=$(env -u LD_LIBRARY_PATH PYTHONPATH="$root/usr/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1 \
        /usr/bin/python3 -c 'import sys, kestrum
with kestrum.open(sys.argv[1]) as chip:
    print(kestrum.__file__, chip.identity().text, chip.get(0x104, 3).hex())' "$port" 2>&1)
    [[ $got == "$root/usr/lib/python3/dist-packages/kestrum/__init__.py QP52 1.21.1  [C011510600000006] a1b2c3" ]] ||
        fail "the packaged Python package over the UART: [$got]"
    [[ $(readlink -f "$root/usr/lib/python3/dist-packages/kestrum/libkestrum.so.0") == \
       "$(readlink -f "$root/usr/lib/x86_64-linux-gnu/libkestrum.so.0")" ]] || fail "the package's link to the library"
else
    fail "the packaged kestrum-sim did not start on the UART: $ready"
fi
sim_end

mkdir -m 0700 "$work/ports"
sim_session --scenario default --i2c --port-dir "$work/ports"
read -r front socket libdir <<< "$ready"
if [[ $front == i2c ]]; then
    [[ $libdir == "$root/usr/lib/kestrum/i2c-adapter" ]] || fail "the ready line names $libdir"
    got=$(LD_LIBRARY_PATH=$libdir KESTRUM_SIM_I2C_SOCKET=$socket "$bin/kestrum" i28 ZEQGET 00010300 8)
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
echo "package $deb checked"
