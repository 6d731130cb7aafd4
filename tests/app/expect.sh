# Sourced by the command-line tests: $q is the tool, $tmp a scratch folder removed on exit, and
# `expect CODE PATTERN -- command...` checks an exit code and an output line (setting fail=1).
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
