#!/usr/bin/env bash
# quenmar scene frame --view world|still: the moon scene drawn on a headless GL context as a PNG of
# the asked size; two stills are byte-identical; usage errors exit 1, a missing art folder or an
# unwritable output exits 2 with one "quenmar:" line. Without a GL context the script fails on CI
# and skips elsewhere.
set -u
q="$1"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
export LIBGL_ALWAYS_SOFTWARE=1
fail=0

out=$("$q" scene frame "$tmp/probe.png" --size 16x16 2>&1)
if grep -q 'no OpenGL context' <<<"$out"; then
    if [ -n "${CI:-}" ]; then echo "FAIL: $out"; exit 1; fi
    echo "skipped: $out"; exit 77
fi

expect() {   # expect CODE args...
    local code=$1; shift
    local out rc
    out=$("$q" scene frame "$@" 2>&1); rc=$?
    if [ "$rc" != "$code" ]; then echo "FAIL: scene frame $* -> exit $rc (wanted $code): $out"; fail=1; fi
    if [ "$code" = 2 ] && { [ "$(wc -l <<<"$out")" != 1 ] || ! grep -q '^quenmar: ' <<<"$out"; }; then
        echo "FAIL: scene frame $* should print one quenmar: line, printed: $out"; fail=1
    fi
}
png_size() { python3 -c "import struct,sys; d=open(sys.argv[1],'rb').read(24); print('%dx%d' % struct.unpack('>II', d[16:24]))" "$1"; }

expect 0 "$tmp/w.png" --size 320x180 --seconds 1 --gear 2 --knobs 1,1,0.5
[ "$(png_size "$tmp/w.png")" = "320x180" ] || { echo "FAIL: world size $(png_size "$tmp/w.png")"; fail=1; }
expect 0 "$tmp/a.png" --view still --size 200x100
expect 0 "$tmp/b.png" --view still --size 200x100
cmp -s "$tmp/a.png" "$tmp/b.png" || { echo "FAIL: two still runs differ"; fail=1; }
[ "$(png_size "$tmp/a.png")" = "200x100" ] || { echo "FAIL: still size $(png_size "$tmp/a.png")"; fail=1; }

expect 1 "$tmp/x.png" --view still --look 1
expect 1 "$tmp/x.png" --knobs 1,1
expect 1 "$tmp/x.png" --knobs 1,nan,0
expect 1 "$tmp/x.png" --size 20000x10
expect 2 "$tmp/x.png" --art "$tmp/no-such-folder"
expect 2 "$tmp/x.png" --view still --art "$tmp/no-such-folder"
expect 2 "$tmp/no/such/folder/x.png" --size 16x16
[ -e "$tmp/x.png" ] && { echo "FAIL: a refused run wrote a file"; fail=1; }
# Without --art the world view draws the product's own dashboard: the frame is the one drawn with
# the product's faces folder named, not the one drawn over an empty art folder.
art="${2:-}"
if [ -n "$art" ] && [ -f "$art/dashboard.webp" ]; then
    mkdir "$tmp/bare"
    ( unset QUEN_ART_DIR; "$q" scene frame "$tmp/own.png" --size 320x180 >/dev/null 2>&1 )
    "$q" scene frame "$tmp/named.png" --size 320x180 --art "$art" >/dev/null 2>&1
    "$q" scene frame "$tmp/bare.png" --size 320x180 --art "$tmp/bare" >/dev/null 2>&1
    cmp -s "$tmp/own.png" "$tmp/named.png" || { echo "FAIL: without --art the frame is not the product's"; fail=1; }
    cmp -s "$tmp/own.png" "$tmp/bare.png" && { echo "FAIL: without --art the frame has no dashboard"; fail=1; }
fi
[ $fail = 0 ] && echo "scene frame world/still: all cases passed"
exit $fail
