#!/usr/bin/env bash
# quenmar scene frame --view 1993: the software landscape at the frame's own width × rows as a
# PNG; usage errors exit 1 (an unknown view, options of the other views, a height above 4096, a bad gear, look or seed),
# an unwritable output exits 2 with one "quenmar:" line and leaves no file behind.
set -u
. "$(dirname "$0")/expect.sh"

frame() { local code=$1; shift; exits "$code" -- "$q" scene frame "$@"; }   # frame CODE args...

frame 0 "$tmp/a.png" --view 1993 --size 640x301 --seconds 1.5 --gear 3
[ "$(png_size "$tmp/a.png")" = "1604x300" ] || { echo "FAIL: size $(png_size "$tmp/a.png"), wanted 1604x300"; fail=1; }
frame 0 "$tmp/b.png" --view 1993 --size 640x301 --seconds 1.5 --gear 3
cmp -s "$tmp/a.png" "$tmp/b.png" || { echo "FAIL: two runs differ"; fail=1; }
frame 0 "$tmp/c.png" --view 1993 --size 100x20 --look 2 --seed 7
[ "$(png_size "$tmp/c.png")" = "268x50" ] || { echo "FAIL: a 20-high view is drawn at 50 rows, got $(png_size "$tmp/c.png")"; fail=1; }

frame 1 "$tmp/x.png" --view moon
frame 1 "$tmp/x.png" --view world --seed 7
frame 1 "$tmp/x.png" --view 1993 --knobs 0,1,0.2
frame 1 "$tmp/x.png" --view 1993 --size 640x4097
frame 1 "$tmp/x.png" --view 1993 --size 640
frame 1 "$tmp/x.png" --view 1993 --gear 5
frame 1 "$tmp/x.png" --view 1993 --look 5
frame 1 "$tmp/x.png" --view 1993 --seed 70000
frame 1 "$tmp/x.png" --view 1993 --seconds -1
frame 2 "$tmp/no/such/folder/x.png" --view 1993
[ -e "$tmp/x.png" ] && { echo "FAIL: a refused run wrote a file"; fail=1; }
[ -n "$(ls "$tmp/no" 2>/dev/null)" ] && { echo "FAIL: a partial file was left"; fail=1; }
[ $fail = 0 ] && echo "scene frame 1993: all cases passed"
exit $fail
