#!/usr/bin/env bash
# quenmar scene frame --view world|still: the moon scene drawn on a headless GL context as a PNG of
# the asked size; two stills are byte-identical; usage errors exit 1, a missing art folder or an
# unwritable output exits 2 with one "quenmar:" line. Without a GL context the script fails on CI
# and skips elsewhere.
set -u
. "$(dirname "$0")/expect.sh"
export LIBGL_ALWAYS_SOFTWARE=1

out=$("$q" scene frame "$tmp/probe.png" --size 16x16 2>&1)
if grep -q 'no OpenGL context' <<<"$out"; then
    if [ -n "${CI:-}" ]; then echo "FAIL: $out"; exit 1; fi
    echo "skipped: $out"; exit 77
fi

frame() { local code=$1; shift; exits "$code" -- "$q" scene frame "$@"; }   # frame CODE args...

frame 0 "$tmp/w.png" --size 320x180 --seconds 1 --gear 2 --knobs 1,1,0.5
[ "$(png_size "$tmp/w.png")" = "320x180" ] || { echo "FAIL: world size $(png_size "$tmp/w.png")"; fail=1; }
frame 0 "$tmp/a.png" --view still --size 200x100
frame 0 "$tmp/b.png" --view still --size 200x100
cmp -s "$tmp/a.png" "$tmp/b.png" || { echo "FAIL: two still runs differ"; fail=1; }
[ "$(png_size "$tmp/a.png")" = "200x100" ] || { echo "FAIL: still size $(png_size "$tmp/a.png")"; fail=1; }

frame 1 "$tmp/x.png" --view still --look 1
frame 1 "$tmp/x.png" --knobs 1,1
frame 1 "$tmp/x.png" --knobs 1,nan,0
frame 1 "$tmp/x.png" --size 20000x10
frame 2 "$tmp/x.png" --art "$tmp/no-such-folder"
frame 2 "$tmp/x.png" --view still --art "$tmp/no-such-folder"
frame 2 "$tmp/no/such/folder/x.png" --size 16x16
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
