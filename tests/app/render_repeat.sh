#!/usr/bin/env bash
# quenmar render gives the same bytes run after run: on every vector path, at host rates whose
# capture resampler hands the network blocks of changing length (44.1 and 88.2 kHz) and at the
# capture's own rate (48 kHz), each run on an account of its own that starts empty, as a first
# run does, and once more on an account an earlier render has used. The largest block the tool
# takes (longer than the history a silent capture side keeps while it is parked) gives the bytes
# of a short one.
set -u
. "$(dirname "$0")/expect.sh"

python3 - "$tmp" <<'PY'
import math, random, struct, sys, wave
random.seed(5)
rate, n = 48000, 48000
w = wave.open(sys.argv[1] + '/pluck.wav', 'wb')
w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
frames = bytearray()
for i in range(n):   # a plucked low A with two overtones, decaying, over a little noise
    t = i / rate
    v = 0.6 * math.exp(-3 * t) * (math.sin(2 * math.pi * 55 * t) + 0.5 * math.sin(2 * math.pi * 110 * t + 0.3)
                                  + 0.25 * math.sin(2 * math.pi * 165 * t)) + 0.01 * random.uniform(-1, 1)
    frames += struct.pack('<h', int(max(-1.0, min(1.0, v)) * 32000))
w.writeframes(bytes(frames))
w.close()
PY

account=0
# render_on HOME-NAME OUT ARGS...: one render with HOME and the data folder under $tmp/HOME-NAME.
render_on() {
    local home="$tmp/$1" out="$2"; shift 2
    mkdir -p "$home"
    HOME="$home" XDG_DATA_HOME= QUEN_HOME_DIR="$home" "$q" render "$@" --out "$out" >/dev/null 2>&1
    local rc=$?
    if [ $rc != 0 ]; then echo "FAIL: render $* exited $rc"; fail=1; fi
}

# repeats NAME ARGS...: three renders on fresh accounts and one on the first account again give
# one file.
repeats() {
    local name=$1; shift
    for run in 1 2 3; do
        account=$((account + 1))
        render_on "home$account" "$tmp/$name.$run.wav" "$@"
        [ $run = 1 ] && first=$account
    done
    render_on "home$first" "$tmp/$name.again.wav" "$@"
    for other in 2 3 again; do
        if ! cmp -s "$tmp/$name.1.wav" "$tmp/$name.$other.wav"; then
            echo "FAIL: $name: run $other wrote other bytes than run 1 (render $*)"; fail=1
        fi
    done
    rm -f "$tmp/$name".*.wav
}

for path in portable avx2 avx512; do
    export QUEN_SIMD=$path
    for rate in 44100 88200 48000; do
        repeats "$path-$rate" --in "$tmp/pluck.wav" --rate $rate --block 128
    done
    repeats "$path-44100-odd-block" --in "$tmp/pluck.wav" --rate 44100 --block 100
done
export QUEN_SIMD=avx512
repeats "demo-44100" --demo 1 --rate 44100
for block in 1000 65536; do
    render_on "home-block" "$tmp/block-$block.wav" --demo 1 --block $block
done
cmp -s "$tmp/block-1000.wav" "$tmp/block-65536.wav" || { echo "FAIL: --block 65536 wrote other bytes than --block 1000"; fail=1; }
exit $fail
