#!/usr/bin/env bash
# Every man page renders with man -l and groff finds nothing to warn about;
# each has the sections a reader looks for. kestrum(3) names every call and
# every error of the library's header.
#   man_pages_test.sh MAN_DIR HEADER
set -uo pipefail
dir=$1
header=$2
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
declare -A sections=(
    [kestrum.1]="NAME|SYNOPSIS|DESCRIPTION|COMMANDS|OPTIONS|PORTS|EXIT STATUS|ENVIRONMENT|FILES|EXAMPLES|TROUBLESHOOTING|SEE ALSO"
    [kestrum-sim.1]="NAME|SYNOPSIS|DESCRIPTION|OPTIONS|SCENARIO KEYS|FILES|EXIT STATUS|EXAMPLES|SEE ALSO"
    [kestrum-logdump.1]="NAME|SYNOPSIS|DESCRIPTION|OPTIONS|FILE FORMAT|EXIT STATUS|EXAMPLES|SEE ALSO"
    [kestrum-mkimage.1]="NAME|SYNOPSIS|DESCRIPTION|OPTIONS|DESCRIPTION FILES|EXIT STATUS|EXAMPLES|SEE ALSO"
    [kestrum-report.1]="NAME|SYNOPSIS|DESCRIPTION|OPTIONS|EXIT STATUS|EXAMPLES|SEE ALSO"
    [kestrum.3]="NAME|LIBRARY|SYNOPSIS|DESCRIPTION|SESSIONS|CALLS|ERRORS|THREADS|EXAMPLES|FILES|SEE ALSO"
)
for page in kestrum.1 kestrum-sim.1 kestrum-logdump.1 kestrum-mkimage.1 kestrum-report.1 kestrum.3; do
    file=$dir/$page
    [[ -f $file ]] || { fail "$page is missing"; continue; }
    warnings=$(groff -man -ww -z "$file" 2>&1)
    [[ -z $warnings ]] || fail "groff -ww on $page: $warnings"
    text=$(MANWIDTH=80 man -l "$file" 2>"$file.err.$$")
    err=$(cat "$file.err.$$")
    rm -f "$file.err.$$"
    [[ -z $err ]] || fail "man -l $page: $err"
    IFS='|' read -ra wanted <<< "${sections[$page]}"
    for section in "${wanted[@]}"; do
        grep -qx "$section" <<< "$text" || fail "$page has no $section section"
    done
done
# The kestrum page names every command and every option of the usage text.
text=$(MANWIDTH=200 man -l "$dir/kestrum.1" 2>/dev/null)
for word in ZEQGET ZEQGETP ZEQSET ZEQPARSE ERASE BURN VERIFY LOAD DISCOVER-MAC MONITOR FWLOGS TBALOGS PORTS \
    EXTRACT-FW MULTIPORT-ZEQGET /debug /nosend /bitrate /rif-log-file /interrupt-pin /block-size \
    /eprom-leaf-address /image-include /image-exclude /source /interval /duration /file-size /count /config \
    /output LD_LIBRARY_PATH /tmp/kestrum- kestrum-mkimage "Image layout" "Failed to open port" "Failed to load Aardvark library" \
    "Failed to load libpcap" "pcap_activate" "Failed to open file" "Failed to open FW log file" \
    "Failed to open TBA log file"; do
    grep -qF -- "$word" <<< "$text" || fail "kestrum.1 does not mention $word"
done
grep -q -- "--scenario default" <<< "$(man -l "$dir/kestrum-sim.1" 2>/dev/null)" ||
    fail "kestrum-sim.1 does not state --scenario default"
# kestrum(3): each function of the header in the synopsis and described,
# each error value explained, and the build lines of the README.
text=$(MANWIDTH=200 man -l "$dir/kestrum.3" 2>/dev/null)
synopsis=$(sed -n '/^SYNOPSIS$/,/^DESCRIPTION$/p' <<< "$text")
described=$(sed -n '/^DESCRIPTION$/,$p' <<< "$text")
functions=$(grep -o 'KESTRUM_API [^(]*(' "$header" | grep -o 'kestrum_[a-z_]*' | sort -u)
[[ -n $functions ]] || fail "no functions found in $header"
for function in $functions; do
    grep -q "[ *]$function(" <<< "$synopsis" || fail "kestrum.3's synopsis lacks $function"
    grep -q "^       $function()\|^       .*, $function()\|^       $function(), " <<< "$described" ||
        fail "kestrum.3 does not describe $function"
done
errors=$(grep -o '^ *KESTRUM_ERROR_[A-Z_]* = -[0-9]*' "$header" | sed 's/ //g')
[[ -n $errors ]] || fail "no error values found in $header"
for error in $errors; do
    name=${error%=*}
    value=${error#*=}
    grep -qx "       $name" <<< "$described" || fail "kestrum.3 does not explain $name"
    grep -A1 -x "       $name" <<< "$described" | grep -qF "($value) " || fail "kestrum.3 gives $name another value than $value"
done
for word in "pkg-config --cflags --libs kestrum" "find_package(kestrum" "kestrum::kestrum" KESTRUM_MAX_DATA; do
    grep -qF -- "$word" <<< "$text" || fail "kestrum.3 does not mention $word"
done
((failures == 0)) || exit 1
echo "man pages render cleanly"
