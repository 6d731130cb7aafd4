#!/usr/bin/env bash
# quenmar rig play on small rigs of linear captures (each a plain gain): the input starts only
# once the crossfade stands at the asked mix, and a capture that cannot be loaded leaves the
# other slot playing, with the message saying what plays.
set -u
. "$(dirname "$0")/expect.sh"

python3 - "$tmp" <<'PY'
import json, os, struct, sys
tmp = sys.argv[1]
def rig(name, captures):   # captures: (file, gain value, level or None for a missing file)
    os.makedirs(f'{tmp}/{name}')
    for f, g, level in captures:
        if level is not None:
            w = [level] + [0.0] * 15
            json.dump({'version': '0.5.4', 'architecture': 'Linear', 'config': {'receptive_field': 16, 'bias': False},
                       'weights': w}, open(f'{tmp}/{name}/{f}', 'w'))
    json.dump({'format': 'veldrarig', 'schema': 1, 'rig_id': name, 'name': name,
               'chain': [{'kind': 'nam', 'controls': [{'name': 'Gain', 'role': 'gain', 'values': [g for _, g, _ in captures], 'sweep': 10}],
                          'files': [{'file': f, 'settings': {'Gain': g}} for f, g, _ in captures]}]},
              open(f'{tmp}/{name}/rig.json', 'w'))
rig('pair', [('low.nam', '2', 0.2), ('high.nam', '8', 0.8)])
rig('gap', [('g0.nam', '0', 0.2), ('g5.nam', '5', None), ('g10.nam', '10', 0.8)])
frames = 2048
data = struct.pack('<%df' % frames, *([0.5] * frames))
fmt = struct.pack('<HHIIHH', 3, 1, 48000, 48000 * 4, 4, 32)
body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data
open(f'{tmp}/dc.wav', 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
PY

# first_last FILE: the first and last sample of a mono 32-bit float WAV.
first_last() {
    python3 - "$1" <<'PY'
import struct, sys
b = open(sys.argv[1], 'rb').read()
at = 12
while at + 8 <= len(b):
    tag, size = b[at:at+4], struct.unpack('<I', b[at+4:at+8])[0]
    if tag == b'data':
        v = struct.unpack('<%df' % (size // 4), b[at+8:at+8+size])
        print('%.4f %.4f' % (v[0], v[-1]))
    at += 8 + size + (size & 1)
PY
}

# case RIG GAIN "FIRST LAST" PATTERN: plays the rig at Gain=GAIN on a constant 0.5.
case_() {
    local out rc got
    out=$("$q" rig play "$tmp/$1" "$tmp/dc.wav" "$tmp/out.wav" --set "Gain=$2" 2>&1); rc=$?
    got=$(first_last "$tmp/out.wav" 2>/dev/null)
    if [ "$rc" != 0 ] || [ "$got" != "$3" ] || ! grep -qE -- "$4" <<<"$out"; then
        echo "FAIL: rig play $1 Gain=$2 -> exit $rc, first/last '$got' (wanted '$3'):"; echo "$out" | head -3
        fail=1
    fi
}

case_ pair 2   "0.1000 0.1000" 'playing low\.nam,'
case_ pair 3.5 "0.1750 0.1750" 'mix 0\.25, playing low\.nam 0\.75 \+ high\.nam 0\.25,'
case_ pair 5   "0.2500 0.2500" 'mix 0\.5,'
case_ gap 2.5  "0.1000 0.1000" "slot B g5\.nam \(not loaded\).*playing g0\.nam,"
case_ gap 7.5  "0.4000 0.4000" "g5\.nam \(not loaded\).*playing g10\.nam,"
case_ gap 5    "0.4000 0.4000" 'playing g10\.nam,'
exit $fail
