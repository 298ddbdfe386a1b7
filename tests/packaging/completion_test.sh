#!/usr/bin/env bash
# The bash completion of kestrum, kestrum-sim and kestrum-logdump, driven as
# bash drives it: COMP_WORDS and COMP_CWORD set, the function called, COMPREPLY
# compared word for word.
#   completion_test.sh words COMPLETION_SCRIPT
#   completion_test.sh host-ports COMPLETION_SCRIPT HOST_VIEW_BIN
# The second runs in a host view of the test's own (/dev, /sys and the port
# directory made here; needs root, else exit 77 = skipped) and checks, under
# strace, that completing opens no port and loads no library.
set -uo pipefail
mode=$1
script=$(realpath "$2")
failures=0

reply() {
    local -a COMP_WORDS=("$@")
    local COMP_CWORD=$(($# - 1))
    local COMPREPLY=()
    case $1 in
        kestrum) _kestrum ;;
        kestrum-sim) _kestrum_sim ;;
        kestrum-logdump) _kestrum_logdump ;;
    esac
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

# check 'expected words, in any order' word... (the last word is completed)
check() {
    local expected=$1 got
    shift
    expected=$(printf '%s\n' $expected | sort | tr '\n' ' ')
    got=$(reply "$@" | tr '\n' ' ')
    if [[ $got != "$expected" ]]; then
        printf 'FAIL: completing %q: got [%s], expected [%s]\n' "$*" "$got" "$expected"
        failures=$((failures + 1))
    fi
}

case $mode in
words)
    # shellcheck source=/dev/null
    source "$script"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cd "$work" || exit 1
    mkdir images
    touch fw.hex FW2.HEX old.ihex board.upt notes.txt rif.cap images/a.hex scenario.json
    all_options="/debug /nosend /bitrate /timeout /rif-log-file /report /interrupt-pin /block-size /eprom-leaf-address
        /image-include /image-exclude /source /interval /duration /file-size /count /c /config /o /output"
    device_keywords="ZEQGET ZEQGETP ZEQSET ERASE BURN VERIFY LOAD DISCOVER-MAC MONITOR FWLOGS TBALOGS MULTIPORT-ZEQGET"
    flash_options="/block-size /eprom-leaf-address /image-include /image-exclude /bitrate /debug /nosend /rif-log-file"

    check "rfc2217://" kestrum rf
    check "socket://" kestrum so
    check "500 1000 2000 5000" kestrum /timeout ''
    check "$all_options" kestrum /
    check "/debug" kestrum /deb
    check "/image-include /image-exclude /interrupt-pin /interval" kestrum /debug /i
    check "$device_keywords" kestrum u4 ''
    check "$device_keywords" kestrum /debug /bitrate 230400 i28-1 ''
    check "$device_keywords" kestrum e0-020000000A01 ''
    check "$device_keywords" kestrum ea-020000000A01 ''
    check "ZEQGET ZEQGETP ZEQSET" kestrum ia ZEQ
    check "zeqget zeqgetp zeqset" kestrum ua zeq
    check "MULTIPORT-ZEQGET" kestrum u1,i28-0 MU
    check "erase" kestrum u4 e
    check "PORTS" kestrum P
    check "ports" kestrum p
    check "EXTRACT-FW" kestrum /debug EX
    check "rif leaf leafhist" kestrum u4 FWLOGS /source ''
    check "leaf leafhist" kestrum u4 FWLOGS /source l
    check "rif.cap" kestrum /rif-log-file ri
    check "rif.cap" kestrum /report ri
    check "rif.cap" kestrum u4 FWLOGS /source rif /o r
    check "115200" kestrum /bitrate 115
    check "" kestrum /duration ''
    check "" kestrum u4 ZEQGET ''
    check "" kestrum u4 ZEQGET 00010300 /
    check "/source /o /output /duration /interval /file-size" kestrum u4 FWLOGS /
    check "/duration /file-size" kestrum /rif-log-file r.cap u4 MONITOR /
    check "/o /output /c /config /count /duration" kestrum u4 TBALOGS /
    check "/c /config /count" kestrum u4 TBALOGS /o t.txt /c
    check "fw.hex FW2.HEX old.ihex board.upt images" kestrum u4 BURN 1 ''
    check "fw.hex FW2.HEX old.ihex board.upt images" kestrum u4 VERIFY 000000000000 0000 FFFF 1 ''
    check "fw.hex FW2.HEX old.ihex board.upt images" kestrum u4 LOAD ''
    check "board.upt" kestrum u4 load b
    check "fw.hex FW2.HEX old.ihex board.upt images" kestrum u4 LOAD 000000000000 0000 FFFF ''
    check "" kestrum u4 LOAD 000000000000 0000 ''
    check "" kestrum u4 BURN ''
    check "fw.hex FW2.HEX old.ihex board.upt images" kestrum u4 BURN /block-size 4056 1 ''
    check "" kestrum u4 BURN 1 fw.hex ''
    check "/debug" kestrum u4 BURN 1 fw.hex /de
    check "images/a.hex" kestrum u4 BURN 1 images/
    check "$flash_options" kestrum u4 BURN 1 fw.hex /
    check "/block-size" kestrum u4 ERASE 1 /bl
    check "fw.hex FW2.HEX old.ihex board.upt images" kestrum EXTRACT-FW ''
    check "" kestrum EXTRACT-FW fw.hex ''
    # An absolute path after the keyword: an option name or a file.
    check "$work/fw.hex" kestrum u4 BURN 1 "$work/f"

    check "--scenario --uart --i2c --eth --port --transcript --port-dir --help" kestrum-sim --
    check "scenario.json" kestrum-sim --scenario sc
    check "--follow" kestrum-logdump --fo
    check "utc local relative delta" kestrum-logdump --time ''
    check "rif.cap" kestrum-logdump --time utc r
    ;;

host-ports)
    host_view=$3
    if [[ $(id -u) != 0 ]]; then
        echo "SKIPPED: the host view needs root"
        exit 77
    fi
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # /dev: two USB serial adapters, an ACM device, two 8250 ports (one absent),
    # a platform UART, and a USB adapter's node without digits (not a port).
    mkdir -p "$work/dev"
    for node in ttyUSB0 ttyUSB1 ttyACM0 ttyS0 ttyS1 ttyAMA0 ttyUSBx null; do : > "$work/dev/$node"; done
    ln -s /proc/self/fd "$work/dev/fd"
    sys=$work/sys
    add_tty() {  # name type
        mkdir -p "$sys/class/tty/$1/device/driver"
        echo "$2" > "$sys/class/tty/$1/type"
    }
    add_tty ttyS0 4
    add_tty ttyS1 0
    add_tty ttyAMA0 ""
    mkdir -p "$sys/class/tty/tty0" "$sys/class/tty/ttyUSB0/device/driver"  # no driver; counted from /dev
    add_net() {  # name type address [wireless]
        mkdir -p "$sys/class/net/$1"
        echo "$2" > "$sys/class/net/$1/type"
        echo "$3" > "$sys/class/net/$1/address"
        [[ -n ${4:-} ]] && mkdir "$sys/class/net/$1/$4"
    }
    add_net lo 772 00:00:00:00:00:00
    add_net eth0 1 02:00:00:00:0a:01
    add_net veth1 1 6e:f2:79:35:4d:a1
    add_net wlan0 1 02:00:00:00:0b:02 wireless
    add_net wlp2 1 02:00:00:00:0b:03 phy80211
    add_net tun0 65534 ""
    ports=$work/ports
    mkdir -m 0700 "$ports"
    ln -s /dev/ttyUSB0 "$ports/com100"
    ln -s /dev/ttyACM0 "$ports/com120"
    ln -s /dev/gone "$ports/com101"
    ln -s /dev/ttyUSB1 "$ports/com300"
    ln -s /dev/ttyUSB1 "$ports/comx"
    mkdir "$work/empty"

    inner=$work/inner.sh
    cat > "$inner" <<INNER
source "$script"
$(declare -f reply check)
failures=0
check "u0 u1 u2 u3 u4 u100 u120 i28 i29 i78 i2f e0 e1 ua ia ea ZEQPARSE PORTS EXTRACT-FW" kestrum ''
check "u0 u1 u2 u3 u4 u100 u120 ua" kestrum /debug u
check "u1 u100 u120" kestrum u1
check "e0 e1 ea extract-fw" kestrum /bitrate 1000 e
check "EXTRACT-FW" kestrum /bitrate 1000 E
check "veth1" kestrum-sim --eth v
check "eth0 veth1" kestrum-sim --eth ''
check "" kestrum-sim --eth l
check "" kestrum-sim --eth w
exit \$failures
INNER
    "$host_view" --bind "$sys" /sys --bind "$work/dev" /dev --port-dir "$ports" -- \
        "$(command -v strace)" -f -qq -e trace=open,openat -o "$work/trace" "$(command -v bash)" "$inner"
    status=$?
    if [[ $status == 77 ]]; then
        echo "SKIPPED: the host view could not be made"
        exit 77
    fi
    failures=$((failures + status))
    # Completing listed; it opened no terminal and loaded neither library.
    opened=$(grep -E 'open(at)?\(' "$work/trace" | grep -E '"/dev/(tty[A-Z]|pts)|aardvark|pcap' || true)
    if ! grep -q '/sys/class/tty/ttyS0/type' "$work/trace"; then
        echo "FAIL: the trace shows no sysfs read; strace did not follow the completion"
        failures=$((failures + 1))
    fi
    if [[ -n $opened ]]; then
        printf 'FAIL: completing opened:\n%s\n' "$opened"
        failures=$((failures + 1))
    fi
    # The port directory is ignored unless it is the user's own with mode 0700.
    chmod 0750 "$ports"
    cat > "$inner" <<INNER
source "$script"
$(declare -f reply check)
failures=0
check "u0 u1 u2 u3 u4 ua" kestrum u
exit \$failures
INNER
    "$host_view" --bind "$sys" /sys --bind "$work/dev" /dev --port-dir "$ports" -- "$(command -v bash)" "$inner"
    failures=$((failures + $?))
    ;;
esac

if ((failures > 0)); then
    echo "$failures completion check(s) failed"
    exit 1
fi
echo "all completion checks passed"
