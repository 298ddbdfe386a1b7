#!/usr/bin/env bash
# Every man page renders with man -l and groff finds nothing to warn about;
# each has the sections a reader looks for.
#   man_pages_test.sh MAN_DIR
set -uo pipefail
dir=$1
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
)
for page in kestrum.1 kestrum-sim.1 kestrum-logdump.1 kestrum-mkimage.1; do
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
((failures == 0)) || exit 1
echo "man pages render cleanly"
