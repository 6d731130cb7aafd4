# Sourced by the command-line tests: $q is the tool, $tmp a scratch folder removed on exit, and
# `expect CODE PATTERN -- command...` checks an exit code and an output line, and `refused PATTERN
# -- command...` a refusal of bad input (both setting fail=1).
q="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

expect() {   # expect CODE PATTERN -- command...
    local code=$1 pattern=$2; shift 3
    local out rc
    out=$("$@" 2>&1); rc=$?
    if [ "$rc" != "$code" ] || ! grep -qE -- "$pattern" <<<"$out"; then
        echo "FAIL: $* -> exit $rc (wanted $code), output:"; echo "$out" | head -5
        fail=1
    fi
}

# refused PATTERN -- command...: exit 2 and exactly one line "quenmar: ...PATTERN...", in bounded
# time and address space (a read of gigabytes fails the memory limit instead of passing slowly).
refused() {
    local pattern=$1; shift 2
    local out rc
    out=$( (ulimit -v 614400; timeout 10 "$@") 2>&1 ); rc=$?
    if [ "$rc" != 2 ] || [ "$(wc -l <<<"$out")" != 1 ] || ! grep -qE -- "^quenmar: .*$pattern" <<<"$out"; then
        echo "FAIL: $* -> exit $rc (wanted 2 with one line matching '$pattern'):"; echo "$out" | head -3
        fail=1
    fi
}
