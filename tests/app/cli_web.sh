#!/usr/bin/env bash
# quenmar web-export: one export of the product face into a folder, waited for until done.txt;
# exit 0 when every file was written, 2 with the files named when one could not be (a folder
# standing where a sprite or picture goes, which is kept; a full disk, which leaves no file cut),
# 2 at once when a folder stands where places.json or done.txt goes, 2 when the folder cannot be
# made, 1 for a bad command line.
set -u
. "$(dirname "$0")/expect.sh"

size() { dwebp "$1" -o /dev/null 2>&1 | sed -n 's/.*Dimensions: \([0-9]*\) x \([0-9]*\).*/\1x\2/p'; }

# The two whole runs at once: each takes a minute of encoding.
"$q" web-export "$tmp/good" >"$tmp/good.out" 2>&1 & good=$!
mkdir -p "$tmp/bad/sprites/knob-drive.webp/keep" "$tmp/bad/cabin-dial@half.webp"
"$q" web-export "$tmp/bad" >"$tmp/bad.out" 2>"$tmp/bad.err" & bad=$!

# A full disk, on a small private file system (a mount namespace of our own, so no root is needed
# where user namespaces are allowed): an export into a fresh folder, and one over a whole export
# with less room left than its largest file takes. Each exits 2 naming the file system's reason,
# and every file left behind is whole: the old one or the new one, never a cut one.
cat >"$tmp/whole.py" <<'PY'
import json, os, struct, sys
bad = []
for base, _, names in os.walk(sys.argv[1]):
    for name in names:
        path = os.path.join(base, name)
        data = open(path, 'rb').read()
        if name.endswith('.webp'):
            ok = len(data) > 12 and data[:4] == b'RIFF' and struct.unpack('<I', data[4:8])[0] + 8 == len(data)
        elif name.endswith('.json'):
            try:
                json.loads(data.decode('utf-8')); ok = True
            except ValueError:
                ok = False
        elif name == 'done.txt':
            ok = data == b'done'
        else:
            ok = False
        if not ok:
            bad.append(f'{os.path.relpath(path, sys.argv[1])} ({len(data)} bytes)')
if bad:
    sys.exit('cut or unknown files: ' + ', '.join(sorted(bad)))
PY
full_export() {   # full_export NAME KILOBYTES [SEED]: exports into a file system of that size
    mkdir -p "$tmp/$1"
    unshare -rm sh -c '
        mount -t tmpfs -o size=$3k tmpfs "$2" || exit 3
        [ -z "$5" ] || cp -r "$5/." "$2/" || exit 3
        "$1" web-export "$2" >"$4.out" 2>&1; echo $? >"$4.rc"
        python3 "$6" "$2" >"$4.whole" 2>&1
    ' sh "$q" "$tmp/$1" "$2" "$tmp/$1" "${3:-}" "$tmp/whole.py"
}
if unshare -rm true 2>/dev/null; then
    full_export fresh 400 & fresh=$!
fi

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

if [ -n "${fresh:-}" ]; then
    # Room for everything but one of the largest files, with the good export already in place.
    room=$(( $(du -sk "$tmp/good" | cut -f1) + 32 ))
    full_export over "$room" "$tmp/good"
    wait $fresh
    for run in fresh over; do
        if [ "$(cat "$tmp/$run.rc")" != 2 ] || ! grep -q '^quenmar: .*could not be written.*No space left on device' "$tmp/$run.out" \
           || [ -s "$tmp/$run.whole" ]; then
            echo "FAIL: an export onto a full disk ($run) -> exit $(cat "$tmp/$run.rc"): $(tail -1 "$tmp/$run.out"); $(cat "$tmp/$run.whole")"; fail=1
        fi
    done
else
    echo "SKIP: no private mount namespace for the full-disk exports"
fi

wait $bad; rc=$?
[ $rc = 2 ] || { echo "FAIL: a sprite that cannot be written exits $rc"; fail=1; }
# The failure is one line on the error stream; the files not written are in the report with the rest.
[ "$(wc -l <"$tmp/bad.err")" = 1 ] && grep -q '^quenmar: .*2 file(s) could not be written' "$tmp/bad.err" \
    || { echo "FAIL: the error stream is not one quenmar: line:"; head -3 "$tmp/bad.err"; fail=1; }
for f in sprites/knob-drive.webp cabin-dial@half.webp; do
    grep -qx "not written: $f: could not be written (a folder)" "$tmp/bad.out" || { echo "FAIL: the unwritten $f is not named"; tail -3 "$tmp/bad.out"; fail=1; }
done
[ -d "$tmp/bad/cabin-dial@half.webp" ] || { echo "FAIL: an empty folder of the user's was removed"; fail=1; }
[ "$(cat "$tmp/bad/done.txt" 2>/dev/null)" = done ] || { echo "FAIL: done.txt missing after a failed write"; fail=1; }
python3 - "$tmp/bad/places.json" <<'PY' || fail=1
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
errors = d.get("errors", [])
if sorted(errors) != ["cabin-dial@half.webp: could not be written (a folder)", "sprites/knob-drive.webp: could not be written (a folder)"]:
    print("FAIL: errors are", errors); sys.exit(1)
if "sprites/knob-drive.webp" in d["spriteBounds"] or "sprites/knob-tone.webp" not in d["spriteBounds"]:
    print("FAIL: spriteBounds", list(d["spriteBounds"])); sys.exit(1)
PY
exit $fail
