#!/usr/bin/env bash
# quenmar web-export: one export of the product face into a folder, waited for until done.txt;
# exit 0 when every file was written, 2 with the files named when one could not be (a folder
# standing where a sprite or picture goes, which is kept), 2 at once when a folder stands where
# places.json or done.txt goes, 2 when the folder cannot be made, 1 for a bad command line.
set -u
. "$(dirname "$0")/expect.sh"

size() { dwebp "$1" -o /dev/null 2>&1 | sed -n 's/.*Dimensions: \([0-9]*\) x \([0-9]*\).*/\1x\2/p'; }

# The two whole runs at once: each takes a minute of encoding.
"$q" web-export "$tmp/good" >"$tmp/good.out" 2>&1 & good=$!
mkdir -p "$tmp/bad/sprites/knob-drive.webp/keep" "$tmp/bad/cabin-dial@half.webp"
"$q" web-export "$tmp/bad" >"$tmp/bad.out" 2>&1 & bad=$!

expect 1 'DIR' -- "$q" web-export
expect 1 'usage: quenmar web-export DIR' -- "$q" web-export "$tmp/a" "$tmp/b"
touch "$tmp/file"
expect 2 "^quenmar: .*file.*cannot be made" -- "$q" web-export "$tmp/file"
# A folder where the export's last files go fails at once, naming the file, and stays.
for name in done.txt places.json; do
    mkdir -p "$tmp/held-$name/$name"
    expect 2 "^quenmar: .*$name cannot be written" -- timeout 60 "$q" web-export "$tmp/held-$name"
    [ -d "$tmp/held-$name/$name" ] || { echo "FAIL: the folder $name was removed"; fail=1; }
done

wait $good; rc=$?
[ $rc = 0 ] || { echo "FAIL: web-export exited $rc"; head -5 "$tmp/good.out"; fail=1; }
grep -qx 'posterWindow: still: the still the app ships, as its STILL mode shows it' "$tmp/good.out" \
    || { echo "FAIL: no poster window text"; fail=1; }
grep -qx 'places.json' "$tmp/good.out" || { echo "FAIL: places.json not listed"; fail=1; }
[ "$(cat "$tmp/good/done.txt")" = done ] || { echo "FAIL: done.txt is not 'done'"; fail=1; }
[ "$(size "$tmp/good/poster-still.webp")" = 3344x1882 ] || { echo "FAIL: poster-still.webp"; fail=1; }
[ "$(size "$tmp/good/poster-hole@half.webp")" = 836x470 ] || { echo "FAIL: poster-hole@half.webp"; fail=1; }
ls "$tmp/good"/.*.tmp "$tmp/good"/*.tmp >/dev/null 2>&1 && { echo "FAIL: temporary files left"; fail=1; }

wait $bad; rc=$?
[ $rc = 2 ] || { echo "FAIL: a sprite that cannot be written exits $rc"; fail=1; }
grep -q '^quenmar: .*could not be written' "$tmp/bad.out" || { echo "FAIL: no quenmar: line"; tail -3 "$tmp/bad.out"; fail=1; }
for f in sprites/knob-drive.webp cabin-dial@half.webp; do
    grep -qx "not written: $f: could not be written" "$tmp/bad.out" || { echo "FAIL: the unwritten $f is not named"; tail -3 "$tmp/bad.out"; fail=1; }
done
[ -d "$tmp/bad/cabin-dial@half.webp" ] || { echo "FAIL: an empty folder of the user's was removed"; fail=1; }
[ "$(cat "$tmp/bad/done.txt" 2>/dev/null)" = done ] || { echo "FAIL: done.txt missing after a failed write"; fail=1; }
python3 - "$tmp/bad/places.json" <<'PY' || fail=1
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
errors = d.get("errors", [])
if sorted(errors) != ["cabin-dial@half.webp: could not be written", "sprites/knob-drive.webp: could not be written"]:
    print("FAIL: errors are", errors); sys.exit(1)
if "sprites/knob-drive.webp" in d["spriteBounds"] or "sprites/knob-tone.webp" not in d["spriteBounds"]:
    print("FAIL: spriteBounds", list(d["spriteBounds"])); sys.exit(1)
PY
exit $fail
