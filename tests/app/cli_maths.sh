#!/usr/bin/env bash
# quenmar maths: one line per result (shortest decimal, bit pattern), exit 1 for an unknown
# routine, a wrong argument count or a word that is not wholly a number.
set -u
q="$1"
fail=0

check() {   # check CODE EXPECTED-OUTPUT-PATTERN args...
    local code=$1 pattern=$2; shift 2
    local out rc
    out=$("$q" maths "$@" 2>&1); rc=$?
    if [ "$rc" != "$code" ] || ! grep -qE -- "$pattern" <<<"$out"; then
        echo "FAIL: maths $* -> exit $rc (wanted $code), output:"; echo "$out" | head -3
        fail=1
    fi
}

check 0 '^2\.718281828459045 0x4005bf0a8b145769$' exp 1
check 0 '^-0 0x8000000000000000$'                  sin -0
check 0 '^1 0x3ff0000000000000$'                   cos -0
check 0 '^nan 0x[0-9a-f]{16}$'                     cos nan
check 0 '^inf 0x7ff0000000000000$'                 hypot inf nan
check 0 '^-inf 0xfff0000000000000$'                round -inf
check 0 '^3 0x4008000000000000$'                   hypot 1 2 2
check 0 '^3\.141592653589793 0x400921fb54442d18$'  atan2 0 -0
check 0 '^-0 0x8000000000000000$'                  atan2 -0 0x1p0
check 0 '^1 0x3ff0000000000000$'                   sin 0x1.921fb54442d18p+0
check 0 '^-2 0xc000000000000000$'                  round -2.5
check 0 '^0 0x0000000000000000$'                   round 0.49999999999999994
check 0 '^1\.5707963267948966 0x3ff921fb54442d18$' acos 1e-20
check 1 "unknown routine 'tan'"                    tan 1
check 1 'sin takes 1 argument, not 0'              sin
check 1 'atan2 takes 2 arguments, not 1'           atan2 1
check 1 'hypot takes 2 or 3 arguments, not 4'      hypot 1 2 3 4
check 1 "'1x' is not a number"                     sin 1x
check 1 "'1,5' is not a number"                    sin 1,5
check 1 "'0x' is not a number"                     sin 0x
check 1 "' 1' is not a number"                     sin ' 1'
exit $fail
