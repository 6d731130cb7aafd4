# Sourced by the quenmar command tests: a scratch folder removed on exit, the failure flag, and
# expect CODE PATTERN -- command..., which runs the command and checks its exit code and that its
# output (stdout and stderr) matches the pattern.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

expect() {
    local code=$1 pattern=$2; shift 3
    local out rc
    out=$("$@" 2>&1); rc=$?
    if [ "$rc" != "$code" ] || ! grep -qE -- "$pattern" <<<"$out"; then
        echo "FAIL: $* -> exit $rc (wanted $code), output:"; echo "$out" | head -5
        fail=1
    fi
}
