#!/usr/bin/env bash
# The audio road through the tool's processes: mutated files (each seed as it is first, then
# mutations of the legal files and of the crafted headers, as the in-process loops make them)
# handed to every command that decodes audio, and as the embedded cabinet impulse of a state to
# the commands that restore one, for QUEN_FUZZ_SECONDS (default 2) per entry. Every run ends
# within 10 s (else a hang) with exit 0 or 2 (else a signal or an unexpected exit). Prints one
# line per entry: runs, signals, hangs, other exits; fails on any of the three. QUEN_FUZZ_KEEP,
# when set, names a folder that keeps each input that failed.
# Usage: audio_road_fuzz.sh QUENMAR CRAFTED_AUDIO_FILES [ENTRY...]
set -u
q="$1"
files="$2"
shift 2
seconds=${QUEN_FUZZ_SECONDS:-2}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -D -n -r 48000 -c 1 -b 16 "$tmp/in.wav" synth 0.2 sine 110 || { echo "FAIL: sox"; exit 1; }
echo '{"version":"0.5.4","architecture":"Linear","config":{"receptive_field":2,"bias":false},"weights":[1.0,0.0],"sample_rate":48000}' >"$tmp/gain.nam"
"$q" render --demo 1 --out "$tmp/o.wav" --state-out "$tmp/good.state" >/dev/null 2>&1 || { echo "FAIL: render"; exit 1; }

embed() {   # embed FILE STATE: the good state with FILE's bytes as its embedded impulse
    "$(dirname "$0")/../support/embed_impulse.py" "$1" "$tmp/good.state" "$2"
}

command_for() {   # command_for ENTRY FILE: the command line of one run
    local f=$2 o="$tmp/out.wav"
    case $1 in
        limit) echo "limit $f $o" ;;
        tuner) echo "tuner $f" ;;
        gate) echo "gate learn $f" ;;
        convolve-ir) echo "convolve $f $tmp/in.wav $o" ;;
        convolve-in) echo "convolve $tmp/in.wav $f $o" ;;
        render-in) echo "render --in $f --out $o" ;;
        ir-condition) echo "ir condition $f $o" ;;
        model-run) echo "model run $tmp/gain.nam $f $o" ;;
        rig-play) echo "rig play $tmp/gain.nam $f $o" ;;
        state-check) embed "$f" "$tmp/s.state"; echo "state check $tmp/s.state" ;;
        render-state) embed "$f" "$tmp/s.state"; echo "render --demo 1 --out $o --state-in $tmp/s.state" ;;
        preset-state) embed "$f" "$tmp/s.state"; echo "preset save Fuzz --state $tmp/s.state --folder $tmp/presets" ;;
    esac
}

entries=("$@")
[ ${#entries[@]} -eq 0 ] && entries=(limit tuner gate convolve-ir convolve-in render-in ir-condition model-run rig-play state-check render-state preset-state)
bad=0
printf '%-14s %7s %8s %6s %6s\n' entry runs signals hangs other
for entry in "${entries[@]}"; do
    runs=0 signals=0 hangs=0 other=0
    end=$((SECONDS + ${seconds%.*}))
    [ "${seconds%.*}" -lt 1 ] && end=$((SECONDS + 1))
    batch=0
    while [ $SECONDS -lt $end ]; do
        rm -rf "$tmp/m"
        "$files" "$tmp/m" --mutated 64 --seed 7 --from $((batch * 64)) >/dev/null || { echo "FAIL: crafted_audio_files"; exit 1; }
        batch=$((batch + 1))
        for f in $(seq 0 63); do
            [ $SECONDS -lt $end ] || break
            read -r -a cmd < <(command_for "$entry" "$tmp/m/m$f.wav")
            (ulimit -v 2000000; timeout -k 2 10 "$q" "${cmd[@]}") >/dev/null 2>&1
            rc=$?
            runs=$((runs + 1))
            [ "$rc" = 0 ] || [ "$rc" = 2 ] && continue
            if [ "$rc" = 124 ]; then hangs=$((hangs + 1)); elif [ "$rc" -gt 128 ]; then signals=$((signals + 1)); else other=$((other + 1)); fi
            echo "  $entry: exit $rc on run $runs: quenmar ${cmd[*]}" >&2
            [ -n "${QUEN_FUZZ_KEEP:-}" ] && cp "$tmp/m/m$f.wav" "$QUEN_FUZZ_KEEP/$entry-$runs-exit$rc.wav"
        done
    done
    printf '%-14s %7d %8d %6d %6d\n' "$entry" $runs $signals $hangs $other
    [ $((signals + hangs + other)) -eq 0 ] || bad=1
done
exit $bad
