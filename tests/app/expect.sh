# Sourced by the command-line tests: $q is the tool, $tmp a scratch folder removed on exit, and
# `expect CODE PATTERN -- command...` checks an exit code and an output line, `exits CODE --
# command...` an exit code (for 2, with its one "quenmar:" line), and `refused PATTERN --
# command...` a refusal of bad input (all setting fail=1); `png_size FILE` prints a PNG's size.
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

# exits CODE -- command...: the exit code, and for 2 exactly one "quenmar:" line.
exits() {
    local code=$1; shift 2
    local out rc
    out=$("$@" 2>&1); rc=$?
    if [ "$rc" != "$code" ]; then echo "FAIL: $* -> exit $rc (wanted $code): $out"; fail=1; fi
    if [ "$code" = 2 ] && { [ "$(wc -l <<<"$out")" != 1 ] || ! grep -q '^quenmar: ' <<<"$out"; }; then
        echo "FAIL: $* should print one quenmar: line, printed: $out"; fail=1
    fi
}

# png_size FILE: WIDTHxHEIGHT from a PNG's header, "none" for any other file.
png_size() { python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "none")' "$1"; }
