#!/usr/bin/env bash
# quenmar cab toml: the canonical text of a TOML file on stdout (exit 0), a refused file as one
# "quenmar: FILE:LINE:COLUMN: CODE" line (exit 2), a bad command line exit 1.
set -u
q="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

check() {   # check CODE WANTED-OUTPUT -- command...
    local code=$1 wanted=$2; shift 3
    local out rc
    out=$("$@" 2>&1); rc=$?
    if [ "$rc" != "$code" ] || [ "$out" != "$wanted" ]; then
        echo "FAIL: $* -> exit $rc (wanted $code), output:"; echo "$out" | head -5
        echo "wanted:"; echo "$wanted" | head -5
        fail=1
    fi
}

printf '[b]\nx=1\n[a.c]\n\ny = "t\\u00e9"   # comment\nz=-0.50\n' > "$tmp/ok.toml"
check 0 $'[b]\nx = 1\n\n[a]\n\n[a.c]\ny = "t\xc3\xa9"\nz = -0.50' -- "$q" cab toml "$tmp/ok.toml"
printf 'a = 1\nb = "\xc3\xa9\xc3\xa9" x\n' > "$tmp/broken.toml"
check 2 "quenmar: $tmp/broken.toml:2:10: 25" -- "$q" cab toml "$tmp/broken.toml"
printf '\xef\xbb\xbfa = 1\n' > "$tmp/bom.toml"
check 2 "quenmar: $tmp/bom.toml:1:1: 2" -- "$q" cab toml "$tmp/bom.toml"
head -c 1048577 /dev/zero | tr '\0' '#' > "$tmp/big.toml"
check 2 "quenmar: $tmp/big.toml:1:1048577: 1" -- "$q" cab toml "$tmp/big.toml"
: > "$tmp/empty.toml"
check 0 "" -- "$q" cab toml "$tmp/empty.toml"
check 2 "quenmar: '$tmp/missing.toml': no such file" -- "$q" cab toml "$tmp/missing.toml"
out=$("$q" cab toml 2>&1); rc=$?
[ "$rc" = 1 ] && grep -q '^usage: quenmar cab toml FILE' <<<"$out" || { echo "FAIL: cab toml without FILE -> $rc: $out"; fail=1; }
out=$("$q" cab toml "$tmp/ok.toml" extra 2>&1); rc=$?
[ "$rc" = 1 ] || { echo "FAIL: cab toml with an extra word -> $rc: $out"; fail=1; }
exit $fail
