#!/usr/bin/env bash
# quenmar scene probe: `key value` lines or JSON with the same names, the same output for the
# same drive, and exit 1 for a time outside 0..36000, a bad list or an unknown verb.
set -u
q="$1"
fail=0

check() {   # check CODE EXPECTED-OUTPUT-PATTERN args...
    local code=$1 pattern=$2; shift 2
    local out rc
    out=$("$q" scene "$@" 2>&1); rc=$?
    if [ "$rc" != "$code" ] || ! grep -qE -- "$pattern" <<<"$out"; then
        echo "FAIL: scene $* -> exit $rc (wanted $code), output:"; echo "$out" | head -3
        fail=1
    fi
}

check 0 '^world\.hash ae5928541ac251dd8e0c15d4dca570e49ab41711266f722ba749660e24a93425$' probe
check 0 '^rover\.speed 9\.5$'                          probe --gear 2
check 0 '^rover\.parked 1$'                            probe --parked
check 0 '^activity\.hits 3$'                           probe --seconds 2 --hits 0.5,1:0.3,1.5
check 0 '^place plumes "the great plume \(Pele-type\) · 470 m" 4525 0$' probe --places
check 0 '"hash": "ae5928541ac251dd8e0c15d4dca570e49ab41711266f722ba749660e24a93425"' probe --json
check 1 'must lie in 0\.\.36000'                       probe --seconds 36001
check 1 'must lie in 0\.\.36000'                       probe --seconds -1
check 1 'three numbers'                                probe --knobs 0.5,1
check 1 'hit time'                                     probe --hits 1,,2
check 1 'TIME\[:STRENGTH\]'                            probe --hits 1:2:3
check 1 "unknown scene command 'draw'"                 draw
check 1 'unexpected|left over|unknown'                 probe --bogus

# A 600 s drive with hits prints the same twice.
args=(probe --seconds 600 --gear 2 --knobs 0.45,1,0.2 --hits 10,100:0.5,300.25,599.9)
first=$("$q" scene "${args[@]}"); second=$("$q" scene "${args[@]}")
if [ "$first" != "$second" ] || ! grep -q '^frame\.hash [0-9a-f]\{64\}$' <<<"$first"; then
    echo "FAIL: two 600 s probes differ"; fail=1
fi
exit $fail
