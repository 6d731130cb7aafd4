#!/usr/bin/env bash
# quenmar rig play on small rigs of linear captures (each a plain gain) and of recurrent ones (each
# a constant): the input starts only
# once the crossfade stands at the asked mix, and a capture that cannot be loaded leaves the
# other slot playing, with the message saying what plays; the factory rig's blend is the mix of
# its captures at every rate, and the printed latency is the one the output carries; when nothing
# can play, the command fails with the loader's reason and writes nothing (rig fit too).
set -u
. "$(dirname "$0")/expect.sh"

python3 - "$tmp" <<'PY'
import json, os, struct, sys
tmp = sys.argv[1]
def rig(name, captures, lstm=False):   # captures: (file, gain value, level or None for a missing file)
    os.makedirs(f'{tmp}/{name}')
    for f, g, level in captures:
        if level is None:
            continue
        if lstm:   # one cell of zero weights: the output is the head's bias, whatever the input
            json.dump({'version': '0.5.4', 'architecture': 'LSTM', 'config': {'num_layers': 1, 'input_size': 1, 'hidden_size': 1},
                       'weights': [0.0] * 15 + [level]}, open(f'{tmp}/{name}/{f}', 'w'))
        else:
            w = [level] + [0.0] * 15
            json.dump({'version': '0.5.4', 'architecture': 'Linear', 'config': {'receptive_field': 16, 'bias': False},
                       'weights': w}, open(f'{tmp}/{name}/{f}', 'w'))
    json.dump({'format': 'veldrarig', 'schema': 1, 'rig_id': name, 'name': name,
               'chain': [{'kind': 'nam', 'controls': [{'name': 'Gain', 'role': 'gain', 'values': [g for _, g, _ in captures], 'sweep': 10}],
                          'files': [{'file': f, 'settings': {'Gain': g}} for f, g, _ in captures]}]},
              open(f'{tmp}/{name}/rig.json', 'w'))
rig('pair', [('low.nam', '2', 0.2), ('high.nam', '8', 0.8)])
rig('gap', [('g0.nam', '0', 0.2), ('g5.nam', '5', None), ('g10.nam', '10', 0.8)])
rig('lstm', [('l2.nam', '2', 0.2), ('l5.nam', '5', 0.8)], lstm=True)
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
# Recurrent captures warm up longer than linear ones; the first sample still plays the asked mix.
case_ lstm 3.5 "0.5000 0.5000" 'mix 0\.5, playing l2\.nam 0\.5 \+ l5\.nam 0\.5,'

# wav RATE SECONDS KIND OUT: a mono 32-bit float file; KIND sine (0.3 at 110 Hz), slap (a struck
# low note with a noise burst) or impulse (0.5 at sample 1000).
wav() {
    python3 - "$@" <<'PY'
import math, random, struct, sys
rate, seconds, kind, out = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3], sys.argv[4]
n = int(rate * seconds)
xs = [0.0] * n
if kind == 'impulse':
    xs[1000] = 0.5
elif kind == 'sine':
    xs = [0.3 * math.sin(2 * math.pi * 110 * i / rate) for i in range(n)]
else:
    rnd = random.Random(3)
    for i in range(int(0.02 * rate), n):
        t = i / rate - 0.02
        xs[i] = 0.6 * math.exp(-12 * t) * (math.sin(2 * math.pi * 73.4 * t) + 0.4 * math.sin(2 * math.pi * 146.8 * t + 1)) \
              + 0.3 * math.exp(-300 * t) * rnd.uniform(-1, 1)
data = struct.pack('<%df' % n, *xs)
fmt = struct.pack('<HHIIHH', 3, 1, rate, rate * 4, 4, 32)
body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data
open(out, 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
PY
}

# blend FILE: the factory rig's WaveNet captures at Gain 3.5, halfway between those at 2 and 5,
# against the two played alone: the weight of Gain 2 over the first 1024 samples (least and
# most) and the largest difference from their even mix, in dB re peak.
factory="$(dirname "$0")/../../resources/data/Factory/Quenmar Reference Preamp"
blend() {
    for g in 2 3.5 5; do "$q" rig play "$factory" "$1" "$tmp/blend-$g.wav" --set "Gain=$g" >/dev/null || fail=1; done
    python3 - "$tmp" <<'PY'
import math, struct, sys
def read(p):
    b = open(p, 'rb').read(); at = b.find(b'data'); n = struct.unpack('<I', b[at+4:at+8])[0]
    return struct.unpack('<%df' % (n // 4), b[at+8:at+8+n])
low, mid, high = (read(sys.argv[1] + '/blend-%s.wav' % g) for g in ('2', '3.5', '5'))
w = [(mid[i] - high[i]) / (low[i] - high[i]) for i in range(1, 1024) if abs(low[i] - high[i]) > 1e-3]
peak = max(abs(v) for v in mid)
d = max(abs(m - 0.5 * (l + h)) for l, m, h in zip(low, mid, high))
print('%.3f %.3f %.0f' % (min(w), max(w), 20 * math.log10(max(d, 1e-30) / peak)))
PY
}

# From the first sample on, the output is the even blend of the two played alone.
wav 48000 0.0426667 sine "$tmp/sine.wav"
read -r least most worst <<<"$(blend "$tmp/sine.wav")"
if [ "$least $most" != "0.500 0.500" ]; then echo "FAIL: factory rig at Gain 3.5 blends its first samples at $least $most, wanted 0.500 0.500"; fail=1; fi

# At every host rate the blend is that mix on a slap attack: each capture resamples to its
# 48 kHz, and both start the input from the same resampler phase whenever each arrived.
for rate in 44100 48000 88200 96000; do
    wav $rate 0.25 slap "$tmp/slap.wav"
    read -r least most worst <<<"$(blend "$tmp/slap.wav")"
    if [ "$worst" -gt -120 ]; then echo "FAIL: factory rig at Gain 3.5 and $rate Hz is $worst dB re peak off the mix of Gain 2 and 5, wanted under -120"; fail=1; fi
done

# The latency printed is the one the output carries: an impulse at sample 1000 through a capture
# that is a plain gain comes out centred exactly that many samples later, at 44.1, 48 and 96 kHz;
# the factory's loose capture reports the same latency at each rate.
lite="$factory Lite.namz"
for rate in 44100 48000 96000; do
    wav $rate 0.1 impulse "$tmp/imp.wav"
    out=$("$q" rig play "$tmp/pair" "$tmp/imp.wav" "$tmp/imp-out.wav" --set Gain=2); latency=$(grep -oE 'latency [0-9]+ samples' <<<"$out" | grep -oE '[0-9]+')
    lite_out=$("$q" rig play "$lite" "$tmp/imp.wav" "$tmp/imp-lite.wav"); lite_latency=$(grep -oE 'latency [0-9]+ samples' <<<"$lite_out" | grep -oE '[0-9]+')
    arrival=$(python3 - "$tmp/imp-out.wav" <<'PY'
import struct, sys
b = open(sys.argv[1], 'rb').read(); at = b.find(b'data'); n = struct.unpack('<I', b[at+4:at+8])[0]
x = struct.unpack('<%df' % (n // 4), b[at+8:at+8+n])
peak = max(range(len(x)), key=lambda i: abs(x[i]))
centre = sum(i * v for i, v in enumerate(x)) / sum(x)
print('%d %.2f' % (peak - 1000, centre - 1000))
PY
)
    if [ -z "$latency" ] || [ "$arrival" != "$latency $latency.00" ] || [ "$lite_latency" != "$latency" ]; then
        echo "FAIL: rig play at $rate Hz prints latency '$latency' (the lite capture '$lite_latency'), the impulse arrives at peak and centre '$arrival'"
        fail=1
    fi
done

# Nothing that can play: no output is written, exit 2, and the reason is the loader's. Loose
# captures of random bytes, "{}", a weight no float holds and a field that would take a gigabyte;
# a rig whose captures are all missing; truncations of the factory's capture container.
lite="$(dirname "$0")/../../resources/data/Factory/Quenmar Reference Preamp Lite.namz"
python3 - "$tmp" "$lite" <<'PY'
import json, os, random, sys
tmp, lite = sys.argv[1], sys.argv[2]
os.makedirs(f'{tmp}/dead')
random.seed(7)
open(f'{tmp}/dead/random.namz', 'wb').write(bytes(random.randrange(256) for _ in range(3000)))
open(f'{tmp}/dead/empty.nam', 'w').write('{}')
linear = lambda rf, w: {'version': '0.5.4', 'architecture': 'Linear', 'config': {'receptive_field': rf, 'bias': False}, 'weights': w}
json.dump(linear(4, [0.25, 0.25, 1e300, 0.25]), open(f'{tmp}/dead/huge-weight.nam', 'w'))
json.dump(linear(2147483647, [0.5]), open(f'{tmp}/dead/huge-field.nam', 'w'))
whole = open(lite, 'rb').read()
for n in (0, 4, 8, 64, 1000, len(whole) // 2, len(whole) - 1):
    open(f'{tmp}/dead/cut-{n}.namz', 'wb').write(whole[:n])
PY
python3 - "$tmp" <<'PY'
import json, os, sys
os.makedirs(f'{sys.argv[1]}/none')
json.dump({'format': 'veldrarig', 'schema': 1, 'rig_id': 'none', 'name': 'none',
           'chain': [{'kind': 'nam', 'controls': [{'name': 'Gain', 'role': 'gain', 'values': ['1', '2'], 'sweep': 10}],
                      'files': [{'file': 'a.nam', 'settings': {'Gain': '1'}}, {'file': 'b.nam', 'settings': {'Gain': '2'}}]}]},
          open(f'{sys.argv[1]}/none/rig.json', 'w'))
PY
for capture in "$tmp"/dead/* "$tmp/none"; do
    case $capture in
        */empty.nam) why="missing required member 'version'" ;;
        */huge-weight.nam) why='weight 2 \(1e\+300\) is beyond the range of a float' ;;
        */huge-field.nam) why='receptive_field must be between 1 and 4194304' ;;
        */none) why='it is missing, empty or cannot be read' ;;
        *) why='.' ;;
    esac
    rm -f "$tmp/dead.wav"
    out=$( (ulimit -v 1500000; "$q" rig play "$capture" "$tmp/dc.wav" "$tmp/dead.wav") 2>&1 ); rc=$?
    if [ $rc != 2 ] || [ -e "$tmp/dead.wav" ] || [ "$(wc -l <<<"$out")" != 1 ] \
       || ! grep -qE "^quenmar: '.*': no capture could be loaded \(capture '.*': .*$why" <<<"$out"; then
        echo "FAIL: rig play ${capture#$tmp/} -> exit $rc, $( [ -e "$tmp/dead.wav" ] && echo 'an output written, ')output: $out"; fail=1
    fi
done
expect 2 "^quenmar: '.*random.namz': 1 of 1 captures could not be loaded, the first 'random.namz': " -- "$q" rig fit "$tmp/dead/random.namz"
expect 2 "^quenmar: '.*none': 2 of 2 captures could not be loaded, the first 'a.nam': it is missing" -- "$q" rig fit "$tmp/none"
exit $fail
