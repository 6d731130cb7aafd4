#!/usr/bin/env bash
# quenmar render gives the same bytes on both machine kinds: the AVX2 path writes the AVX-512
# path's file, and on every path, the portable one included, a host's block of 5 samples (odd, so
# the kernels' pairs and groups leave a frame alone) gives the file of a block of 1000. The demo
# loop runs the whole chain (gate, compressor, octave, capture, chorus, reverb, cabinet, limiter);
# at 44.1 kHz the capture's resampler hands the network blocks of changing length, at 48 kHz the
# capture runs at its own rate. On a CPU without AVX-512 the AVX-512 run repeats the AVX2 path,
# and the check still holds.
set -u
. "$(dirname "$0")/expect.sh"

mkdir -p "$tmp/home"
render() {   # render PATH RATE BLOCK: the demo loop to $tmp/PATH-RATE-BLOCK.wav
    local out="$tmp/$1-$2-$3.wav"
    if ! HOME="$tmp/home" XDG_DATA_HOME= QUEN_HOME_DIR="$tmp/home" QUEN_SIMD=$1 \
        "$q" render --demo 0 --rate "$2" --block "$3" --out "$out" >/dev/null 2>&1; then
        echo "FAIL: QUEN_SIMD=$1 render --demo 0 --rate $2 --block $3 failed"; fail=1
    fi
}

# The portable path at one rate: it is the slowest, and its blocks meet the same rules.
for rate in 44100 48000; do
    paths="avx2 avx512"
    [ $rate = 44100 ] && paths="portable $paths"
    for path in $paths; do
        render $path $rate 5
        render $path $rate 1000
        cmp -s "$tmp/$path-$rate-5.wav" "$tmp/$path-$rate-1000.wav" \
            || { echo "FAIL: $path at $rate Hz: block 1000 wrote other bytes than block 5"; fail=1; }
    done
    cmp -s "$tmp/avx2-$rate-5.wav" "$tmp/avx512-$rate-5.wav" \
        || { echo "FAIL: at $rate Hz the AVX2 path wrote other bytes than the AVX-512 path"; fail=1; }
    rm -f "$tmp"/*-"$rate"-*.wav
done
exit $fail
