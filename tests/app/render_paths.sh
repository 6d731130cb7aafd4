#!/usr/bin/env bash
# quenmar render gives the same bytes on both machine kinds and whatever the host's block: the
# AVX2 path writes the AVX-512 path's file, and on every path, the portable one included, the
# blocks a host may use (1, 7, 64, 480 and 4096 samples; odd ones leave the kernels' pairs and
# groups a frame alone) give the file of the longest block the tool takes. The demo loop runs
# the whole chain with every stage playing: gate, compressor, octave, envelope filter, capture,
# the universal equaliser, chorus, delay, the modulated reverb, the cabinet with its filters in
# the wide stereo mode, limiter; and once more as the channel starts, its effects at rest. At
# 44.1 kHz the capture's resampler hands the network blocks of changing length, at 48 kHz the
# capture runs at its own rate. On a CPU without AVX-512 the AVX-512 run repeats the AVX2 path,
# and the check still holds.
set -u
. "$(dirname "$0")/expect.sh"

every_stage=(gate_on=1 gate_threshold=-40 octave=0.6 filter_present=1 filter=0.7 chorus=0.6
             delay_present=1 delay_mix=40 reverb_mix=35 reverb_type=5 stereo_mode=2
             preamp_eq_mode=1 preamp_eq_hpf_on=1 preamp_eq_lpf_on=1 preamp_eq_b1_db=5 preamp_eq_b3_on=1
             preamp_eq_b3_db=6 cab_hpf_on=1 cab_lpf_on=1)
sets=()
for s in "${every_stage[@]}"; do sets+=(--set "$s"); done

mkdir -p "$tmp/home"
render() {   # render NAME PATH RATE BLOCK [ARGS...]: the demo loop to $tmp/NAME-PATH-RATE-BLOCK.wav
    local name=$1 path=$2 rate=$3 block=$4; shift 4
    if ! HOME="$tmp/home" XDG_DATA_HOME= QUEN_HOME_DIR="$tmp/home" QUEN_SIMD=$path \
        "$q" render --demo 0 --rate "$rate" --block "$block" "$@" --out "$tmp/$name-$path-$rate-$block.wav" >/dev/null 2>&1; then
        echo "FAIL: QUEN_SIMD=$path render --demo 0 --rate $rate --block $block $* failed"; fail=1
    fi
}
same() {   # same A B WHAT
    cmp -s "$tmp/$1.wav" "$tmp/$2.wav" || { echo "FAIL: $3"; fail=1; }
}

for rate in 44100 48000; do
    for path in avx2 avx512; do
        render all $path $rate 65536 "${sets[@]}"
        for block in 1 7 64 480 4096; do
            render all $path $rate $block "${sets[@]}"
            same all-$path-$rate-$block all-$path-$rate-65536 "$path at $rate Hz, every stage: block $block wrote other bytes than block 65536"
        done
        render rest $path $rate 7
        render rest $path $rate 1000
        same rest-$path-$rate-7 rest-$path-$rate-1000 "$path at $rate Hz, effects at rest: block 7 wrote other bytes than block 1000"
    done
    same all-avx2-$rate-65536 all-avx512-$rate-65536 "at $rate Hz, every stage: the AVX2 path wrote other bytes than the AVX-512 path"
    same rest-avx2-$rate-7 rest-avx512-$rate-7 "at $rate Hz, effects at rest: the AVX2 path wrote other bytes than the AVX-512 path"
    rm -f "$tmp"/*-"$rate"-*.wav
done

# The portable path at one rate: it is the slowest, and its blocks meet the same rules.
render all portable 44100 65536 "${sets[@]}"
for block in 7 480; do
    render all portable 44100 $block "${sets[@]}"
    same all-portable-44100-$block all-portable-44100-65536 "portable at 44100 Hz, every stage: block $block wrote other bytes than block 65536"
done
exit $fail
