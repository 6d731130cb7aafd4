#!/usr/bin/env bash
# Every command that decodes audio takes the one audio road: the crafted headers that crashed,
# hung or exhausted the framework's readers are refused by each, with exit 2 and one
# "quenmar: '<file>' <reason>" line within 10 s and 600 MB; legal files of every flavour (chunks
# in any order, a WAV without extension, .aifc, sox's files) are read. A state or preset whose
# embedded cabinet impulse is such a file restores all the rest and says which impulse it
# refused and why: `state check` and `preset show` exit 2 saying "accepted in part", `render
# --state-in`, `preset save --state` and `face shot --state` warn and do their work (the render
# sounds as the state's own cabinet does: it is drawn again from the state's description).
# Usage: audio_road.sh QUENMAR CRAFTED_AUDIO_FILES
set -u
. "$(dirname "$0")/expect.sh"
files="$2"
embed="$(dirname "$0")/../support/embed_impulse.py"
"$files" "$tmp" >/dev/null || { echo "FAIL: crafted_audio_files"; exit 1; }
sox -D -n -r 44100 -c 2 -b 24 -t wav "$tmp/legal/sox24-no-extension" synth 0.2 sine 110 || { echo "FAIL: sox"; exit 1; }
sox -D -n -r 48000 -c 1 -b 16 "$tmp/legal/sox16.aifc" synth 0.2 sine 220 || { echo "FAIL: sox"; exit 1; }
sox -D -n -r 96000 -c 3 -e float -b 32 "$tmp/legal/soxf32.aifc" synth 0.2 sine 330 || { echo "FAIL: sox"; exit 1; }
sox -D -n -r 48000 -c 1 -b 16 "$tmp/in.wav" synth 0.5 sine 110 || { echo "FAIL: sox"; exit 1; }
echo '{"version":"0.5.4","architecture":"Linear","config":{"receptive_field":2,"bias":false},"weights":[1.0,0.0],"sample_rate":48000}' >"$tmp/gain.nam"

commands() {   # commands FILE: each audio command of the tool over FILE, one a line
    printf '%s\n' "limit $1 $tmp/out.wav" "tuner $1" "gate learn $1" "convolve $1 $tmp/in.wav $tmp/out.wav" \
        "convolve $tmp/in.wav $1 $tmp/out.wav" "render --in $1 --out $tmp/out.wav" "ir condition $1 $tmp/out.wav" \
        "model run $tmp/gain.nam $1 $tmp/out.wav" "rig play $tmp/gain.nam $1 $tmp/out.wav"
}

# The four headers found to kill or hang the tool, by their reasons; then every crafted one.
declare -A why=(
    [bits-65.wav]='states 65 bits per sample'
    [adtl-past-the-end.wav]="has a 'LIST' chunk of 1000 bytes, which runs past the end of the file"
    [comm-of-0-bytes.aiff]='has a COMM chunk of 0 bytes, shorter than the 18 it needs'
    [bits-48000-without-ssnd.aiff]='states 48000 bits per sample'
)
for f in "$tmp"/crafted/*; do
    name=$(basename "$f")
    while read -r -a command; do
        refused "'$f' ${why[$name]:-}" -- "$q" "${command[@]}"
    done < <(commands "$f")
done

# Legal files read, whatever their chunk order, flavour or name.
for f in "$tmp"/legal/*; do
    expect 0 '' -- "$q" limit "$f" "$tmp/out.wav"
    expect 0 '^out: [0-9]+ samples' -- "$q" ir condition "$f" "$tmp/out.wav"
done

# A state and a preset carrying each of the four as their embedded cabinet impulse.
"$q" render --demo 1 --out "$tmp/good.wav" --state-out "$tmp/good.state" >/dev/null 2>&1 || { echo "FAIL: render"; exit 1; }
"$q" render --demo 1 --out "$tmp/good.wav" --state-in "$tmp/good.state" >/dev/null 2>&1 || { echo "FAIL: render of the good state"; exit 1; }
"$q" preset save "Good" --folder "$tmp/presets" >/dev/null || { echo "FAIL: preset save"; exit 1; }
for name in "${!why[@]}"; do
    "$embed" "$tmp/crafted/$name" "$tmp/good.state" "$tmp/$name.state" || { echo "FAIL: embed"; exit 1; }
    "$embed" "$tmp/crafted/$name" --preset "$tmp/presets/Good.quenmarbass" "$tmp/$name.quenmarbass" || { echo "FAIL: embed"; exit 1; }
    reason=${why[$name]}
    s="$tmp/$name.state"
    expect 2 "^accepted in part by QuenmarBass: 1 embedded impulse response is refused$" -- "$q" state check "$s"
    expect 2 "^refused: the embedded cabinet impulse “.*” is not restored: its file $reason" -- "$q" state check "$s"
    expect 0 "^warning: the embedded cabinet impulse “.*” is not restored: its file $reason.*; the rest of the state is restored$" \
        -- timeout 60 "$q" render --demo 1 --out "$tmp/crafted.wav" --state-in "$s"
    cmp -s "$tmp/good.wav" "$tmp/crafted.wav" || { echo "FAIL: $name: the render differs from the good state's"; fail=1; }
    expect 0 "^warning: .*its file $reason" -- timeout 60 "$q" preset save "From $name" --state "$s" --folder "$tmp/presets"
    expect 0 "^warning: .*its file $reason" -- timeout 60 "$q" face shot "$tmp/face.png" --view 1993 --scale 0.25 --state "$s"
    expect 2 "^refused: the embedded cabinet impulse “.*” is not restored: its file $reason" -- "$q" preset show "$tmp/$name.quenmarbass"
    expect 2 "^accepted in part by QuenmarBass$" -- "$q" preset show "$tmp/$name.quenmarbass"
done
expect 0 '^accepted by QuenmarBass$' -- "$q" state check "$tmp/good.state"
expect 0 '^accepted by QuenmarBass$' -- "$q" preset show "$tmp/presets/Good.quenmarbass"
exit $fail
