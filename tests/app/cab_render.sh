#!/usr/bin/env bash
# quenmar cab render: exit codes, the line it prints, the WAV it writes (equal bytes for every
# thread cap) and no file left behind by a refused cabinet.
set -u
q="$1"
src="$2"
. "$(dirname "$0")/expect.sh"

cab="$src/resources/cabinets/bass/rock-14-1x15-thump.toml"
expect 0 '^.*one.wav: 4800 samples \(100.0 ms\) at 48000 Hz, peak 419430[34] \(-6.02 dBFS\), rendered in [0-9]+ ms on 1 thread$' \
    -- "$q" cab render "$cab" "$tmp/one.wav" --threads 1
expect 0 'on 4 threads$'                       -- "$q" cab render "$cab" "$tmp/four.wav"
expect 0 '4800 samples'                        -- "$q" cab render "$cab" "$tmp/preview.wav" --preview --threads 2
if ! cmp -s "$tmp/one.wav" "$tmp/four.wav"; then echo "FAIL: thread caps 1 and 4 wrote different bytes"; fail=1; fi
if [ "$(head -c 4 "$tmp/one.wav")" != "RIFF" ] || [ "$(stat -c %s "$tmp/one.wav")" != 14444 ]; then
    echo "FAIL: one.wav is not the 14444-byte RIFF image"; fail=1
fi

printf 'cabir = 1\nbox = "9x9"\n' > "$tmp/box.toml"
expect 2 "^quenmar: '.*box.toml': box '9x9' is in neither cabinet catalogue$" -- "$q" cab render "$tmp/box.toml" "$tmp/out.wav"
if [ -e "$tmp/out.wav" ]; then echo "FAIL: a refused cabinet left an output file"; fail=1; fi
expect 2 "no such file"                        -- "$q" cab render "$tmp/missing.toml" "$tmp/out.wav"
expect 1 '1 to 4'                              -- "$q" cab render "$cab" "$tmp/out.wav" --threads 5
expect 1 'OUT.wav'                             -- "$q" cab render "$cab"
exit $fail
