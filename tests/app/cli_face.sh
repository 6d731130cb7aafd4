#!/usr/bin/env bash
# quenmar face shot: PNGs of the product editor at 1672·S × 941·S, the lever drawn where the
# state's channel puts it, the world view drawn on a headless GL context at the scene time
# --seconds (without a context: fails on CI, the world check is skipped elsewhere), exit 1 for a
# bad scale, view or time, exit 2 for an unreadable or foreign state file, an unwritable output or a missing data folder.
set -u
. "$(dirname "$0")/expect.sh"

# A hash of rows FROM..TO of a shot's raw pixels (the lever's rows by default).
rows() { python3 - "$@" <<'PY'
import sys, zlib, struct
d = open(sys.argv[1], "rb").read()
pos, idat, w = 8, b"", 0
while pos < len(d):
    n, kind = struct.unpack(">I4s", d[pos:pos + 8])
    if kind == b"IHDR": w = struct.unpack(">I", d[pos + 8:pos + 12])[0]
    if kind == b"IDAT": idat += d[pos + 8:pos + 8 + n]
    pos += 12 + n
raw = zlib.decompress(idat)
stride = 1 + w * (4 if d[25] == 6 else 3)
first, last = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) > 3 else (797, 909)
print(hash(raw[first * stride:last * stride]))
PY
}
lever() { rows "$1"; }

expect 0 '1672 x 941' -- "$q" face shot "$tmp/one.png"
expect 0 '3344 x 1882' -- "$q" face shot "$tmp/two.png" --scale 2
[ "$(png_size "$tmp/one.png")" = 1672x941 ] || { echo "FAIL: scale 1 decodes at $(png_size "$tmp/one.png")"; fail=1; }
[ "$(png_size "$tmp/two.png")" = 3344x1882 ] || { echo "FAIL: scale 2 decodes at $(png_size "$tmp/two.png")"; fail=1; }

"$q" render --demo 0 --out "$tmp/slow.wav" --set quen_channel=0 --state-out "$tmp/slow.state" >/dev/null
"$q" render --demo 0 --out "$tmp/fast.wav" --set quen_channel=1 --state-out "$tmp/fast.state" >/dev/null
expect 0 'slow.png' -- "$q" face shot "$tmp/slow.png" --state "$tmp/slow.state" --view still --seconds 3
expect 0 'fast.png' -- "$q" face shot "$tmp/fast.png" --state "$tmp/fast.state" --view 1993
if [ "$(lever "$tmp/slow.png")" = "$(lever "$tmp/fast.png")" ]; then
    echo "FAIL: the lever looks the same at SLOW and FAST"; fail=1
fi

# The world through the glass (rows 100..600) moves on with the scene time; the same time draws
# the same picture.
out=$("$q" face shot "$tmp/w0.png" --view world 2>&1)
if grep -q 'no OpenGL context' <<<"$out"; then
    if [ -n "${CI:-}" ]; then echo "FAIL: $out"; fail=1; else echo "skipped the world view: $out"; fi
else
    grep -q '^world view: ' <<<"$out" || { echo "FAIL: the world shot says: $out"; fail=1; }
    expect 0 'w4.png' -- "$q" face shot "$tmp/w4.png" --view world --seconds 4
    expect 0 'v4.png' -- "$q" face shot "$tmp/v4.png" --view world --seconds 4
    [ "$(rows "$tmp/w0.png" 100 600)" != "$(rows "$tmp/w4.png" 100 600)" ] || { echo "FAIL: --seconds changed no pixel of the world"; fail=1; }
    cmp -s "$tmp/w4.png" "$tmp/v4.png" || { echo "FAIL: two world shots at 4 s differ"; fail=1; }
fi

expect 1 'between 0.25 and 4' -- "$q" face shot "$tmp/x.png" --scale 5
expect 1 'between 0.25 and 4' -- "$q" face shot "$tmp/x.png" --scale 0.2
expect 1 'scale|number' -- "$q" face shot "$tmp/x.png" --scale big
expect 1 "not 'moon'" -- "$q" face shot "$tmp/x.png" --view moon
expect 1 'seconds' -- "$q" face shot "$tmp/x.png" --seconds -1
expect 1 'seconds is 0 to 36000' -- "$q" face shot "$tmp/x.png" --seconds 1e9
expect 1 'OUT.png' -- "$q" face shot
expect 1 "face takes shot" -- "$q" face draw
expect 2 '^quenmar: .*none.state.: no such file' -- "$q" face shot "$tmp/x.png" --state "$tmp/none.state"
expect 2 '^quenmar: .*not a regular file' -- "$q" face shot "$tmp/x.png" --state /dev/zero
printf 'not a state' >"$tmp/foreign.state"
expect 2 '^quenmar: .*not a Quenmar Bass state' -- "$q" face shot "$tmp/x.png" --state "$tmp/foreign.state"
expect 2 '^quenmar: .*cannot be written' -- "$q" face shot "$tmp/no/such/dir/x.png"
# Without the data folder there is no face to shoot: said, and nothing written.
mkdir "$tmp/empty"
expect 2 '^quenmar: the product face cannot be built: Quenmar Bass cannot find its data folder' -- \
    env QUEN_DATA_DIR="$tmp/empty" QUEN_ART_DIR="$tmp/empty" "$q" face shot "$tmp/x.png"
[ ! -e "$tmp/x.png" ] || { echo "FAIL: a refused shot left a file"; fail=1; }
# A shot through a link replaces the link's target and keeps the link.
mkdir "$tmp/linked" && ln -s shot.png "$tmp/linked/link.png"
expect 0 'link.png: 1672 x 941' -- "$q" face shot "$tmp/linked/link.png" --view 1993
{ [ -L "$tmp/linked/link.png" ] && [ -s "$tmp/linked/shot.png" ]; } || { echo "FAIL: the shot did not go through the link"; fail=1; }
exit $fail
