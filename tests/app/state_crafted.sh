#!/usr/bin/env bash
# Crafted state blocks and presets through every command that reads them: nested 30,000 elements
# deep, an embedded impulse stating 2 GiB or -1 bytes, entities declared to expand into elements.
# Each is refused with exit 2 and one "quenmar: …" line, within 600 MB of address space for the
# readers (a preset save over such a file replaces it: it holds no preset); a non-finite
# parameter value restores as the parameter's default.
set -u
. "$(dirname "$0")/expect.sh"
p="$tmp/presets"
"$q" render --demo 1 --out "$tmp/out.wav" --state-out "$tmp/good.state" >/dev/null 2>&1 || { echo "FAIL: render"; exit 1; }
"$q" preset save "Good" --folder "$p" >/dev/null || { echo "FAIL: preset save"; exit 1; }
python3 - "$tmp" "$p/Good.quenmarbass" <<'PY'
import re, struct, sys
tmp, preset = sys.argv[1], sys.argv[2]
block = open(f"{tmp}/good.state", "rb").read()
text = block[8:].split(b"\0")[0].decode()
def wrap(t):
    b = t.encode()
    return struct.pack("<II", 0x21324356, len(b) + 1) + b + b"\0"
deep = "<a>" * 30000 + "</a>" * 30000
close = text.rindex("</")
inside = lambda extra: text[:close] + extra + text[close:]
crafted = {
    "deep": '<?xml version="1.0" encoding="UTF-8"?>\n' + deep,
    "deep-inside": inside(deep),
    "huge-ir": inside('<EmbeddedIRs><IR base64:data="2147483647.' + "A" * 25000 + '"/></EmbeddedIRs>'),
    "negative-ir": inside('<EmbeddedIRs><IR base64:data="-1.AAAA"/></EmbeddedIRs>'),
    "entities": '<!DOCTYPE a [<!ENTITY e "<a><a>">]>\n<a>&e;&e;</a>',
}
for name, t in crafted.items():
    open(f"{tmp}/{name}.state", "wb").write(wrap(t))
nan = re.sub(r'(id="comp_threshold" value=")[^"]*"', r'\1nan"', text)
assert nan != text
open(f"{tmp}/nan.state", "wb").write(wrap(nan))
ptext = open(preset, "rb").read().decode()
pclose = ptext.rindex("</")
open(f"{tmp}/deep.quenmarbass", "w", newline="").write('<?xml version="1.0" encoding="UTF-8"?>\r\n' + deep)
open(f"{tmp}/deep-inside.quenmarbass", "w", newline="").write(ptext[:pclose] + deep + ptext[pclose:])
PY

one_line() {   # one_line PATTERN -- command...: exit 2 and exactly one output line, matching
    local pattern=$1; shift 2
    local out rc
    out=$( (ulimit -v 600000; "$@") 2>&1); rc=$?
    if [ "$rc" != 2 ] || [ "$(printf '%s\n' "$out" | wc -l)" != 1 ] || ! grep -qE -- "$pattern" <<<"$out"; then
        echo "FAIL: $* -> exit $rc (wanted 2 and one line), output:"; echo "$out" | head -3 | cut -c1-200
        fail=1
    fi
}
for name in deep deep-inside huge-ir negative-ir entities; do
    why='nested deeper than 64|states a negative size|more than its text carries|document type declaration'
    one_line "^quenmar: '.*$name.state': not a state block \(.*($why)" -- "$q" state check "$tmp/$name.state"
    one_line "^quenmar: '.*$name.state': not a state block \(.*($why)" -- "$q" state show "$tmp/$name.state"
    expect 2 "^quenmar: the state file is not a Quenmar Bass state \(.*($why)" -- "$q" render --demo 1 --out "$tmp/o.wav" --state-in "$tmp/$name.state"
    expect 2 "^quenmar: '.*$name.state': not a state this product restores \(.*($why)" -- "$q" preset save "From $name" --state "$tmp/$name.state" --folder "$p"
done
for name in deep deep-inside; do
    one_line "^quenmar: '.*$name.quenmarbass': not a preset \(nested deeper than 64 elements\)$" -- "$q" preset show "$tmp/$name.quenmarbass"
    cp "$tmp/$name.quenmarbass" "$p/Crafted.quenmarbass"
    # No preset is in it, so nothing is lost: the save replaces it with one.
    expect 0 '^preset: Crafted$' -- "$q" preset save "Crafted" --folder "$p"
    expect 0 '^name: Crafted$' -- "$q" preset show "$p/Crafted.quenmarbass"
done

# "nan" restores as the parameter's default, which the next save carries.
expect 0 '^accepted by QuenmarBass$' -- "$q" state check "$tmp/nan.state"
"$q" render --demo 1 --out "$tmp/o.wav" --state-in "$tmp/nan.state" --state-out "$tmp/after.state" >/dev/null 2>&1 || { echo "FAIL: render of nan.state"; fail=1; }
expect 0 'id="comp_threshold" value="-24(\.0)?"' -- "$q" state show "$tmp/after.state"
exit $fail
