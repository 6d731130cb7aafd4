#!/usr/bin/env bash
# quenmar preset save / list / show: file names, refusals that would overwrite another preset,
# the list's natural order, a preset saved from a rendered state (without waiting out the cabinet
# wait's cap), and the exit codes.
set -u
. "$(dirname "$0")/expect.sh"
p="$tmp/presets"
python3 - "$tmp" <<'PY'
import struct, sys, wave
w = wave.open(f"{sys.argv[1]}/in.wav", "wb"); w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000)
w.writeframes(struct.pack("<480h", *([0] * 480))); w.close()
open(f"{sys.argv[1]}/junk.bin", "wb").write(b"not a state")
PY

expect 0 '^preset: My Tone$'                         -- "$q" preset save "My Tone" --folder "$p"
[ -f "$p/My Tone.quenmarbass" ] || { echo "FAIL: no My Tone.quenmarbass"; fail=1; }
expect 0 'ab\.quenmarbass$'                          -- "$q" preset save "a/b" --folder "$p"
expect 2 "^quenmar: 'ab': not saved .*another preset's file" -- "$q" preset save "ab" --folder "$p"
expect 0 '^preset: a/b$'                             -- "$q" preset save "a/b" --folder "$p"
expect 2 "^quenmar: '\?': not saved .*has no file name" -- "$q" preset save "?" --folder "$p"
expect 0 '^preset: Tone 10$'                         -- "$q" preset save "Tone 10" --folder "$p"
expect 0 '^preset: Tone 2$'                          -- "$q" preset save "Tone 2" --folder "$p"
expect 0 '^accepted by QuenmarBass$'                 -- "$q" preset show "$p/My Tone.quenmarbass"
expect 0 '^name: a/b$'                               -- "$q" preset show "$p/ab.quenmarbass"
expect 2 "^quenmar: '.*nothere': no such file$"      -- "$q" preset show "$tmp/nothere"
expect 2 "not a preset"                              -- "$q" preset show "$tmp/junk.bin"
expect 2 "^quenmar: '.*junk.bin': not a state"       -- "$q" preset save "Bad" --state "$tmp/junk.bin" --folder "$p"
# Crafted preset files and names: one line each; a name's control characters never reach the file
# name, and a long Cyrillic name is cut on a character so the file can be written.
mkfifo "$tmp/pipe.quenmarbass"
truncate -s 17M "$tmp/huge.quenmarbass"
expect 2 "^quenmar: '.*pipe.quenmarbass': not a regular file" -- "$q" preset show "$tmp/pipe.quenmarbass"
expect 2 "^quenmar: '.*huge.quenmarbass': [0-9]+ bytes, larger than any preset$" -- "$q" preset show "$tmp/huge.quenmarbass"
expect 0 '^preset: Two'                              -- "$q" preset save "$(printf 'Two\nLines')" --folder "$tmp/ctl"
names=$("$q" preset list --folder "$tmp/ctl" | tr '\n' '|')
[ "$names" = "TwoLines|" ] || { echo "FAIL: control characters in the file name: $names"; fail=1; }
long=$(python3 -c 'print("".join(chr(0x410 + i % 32) for i in range(126)))')
expect 0 "^preset: $long$"                           -- "$q" preset save "$long" --folder "$tmp/long"
expect 0 "^name: $long$"                             -- "$q" preset show "$(ls -d "$tmp/long/"*.quenmarbass)"
expect 1 'save, list or show'                        -- "$q" preset bogus
expect 1 'unexpected|usage'                          -- "$q" preset list --folder "$p" extra
# A listing never makes its folder: one that is not there, or a file, is bad input naming it.
refused "'.*nothere': no such folder$"              -- "$q" preset list --folder "$tmp/nothere"
refused "'.*junk.bin': not a folder$"               -- "$q" preset list --folder "$tmp/junk.bin"
[ -e "$tmp/nothere" ] && { echo "FAIL: preset list made its folder"; fail=1; }
order=$("$q" preset list --folder "$p" | tr '\n' '|')
[ "$order" = "ab|My Tone|Tone 2|Tone 10|" ] || { echo "FAIL: list order $order"; fail=1; }
# Only files a load reads are listed: a link to a preset is one, a FIFO, a link to a device, a
# link loop and a dangling link are none; a name byte that is not UTF-8 shows as U+FFFD and the
# rest of the name is kept.
mkdir "$tmp/kinds"
cp "$p/My Tone.quenmarbass" "$tmp/kinds/Real.quenmarbass"
cp "$p/My Tone.quenmarbass" "$tmp/kinds/$(printf 'Caf\xff Tone').quenmarbass"
ln -s Real.quenmarbass "$tmp/kinds/Linked.quenmarbass"
mkfifo "$tmp/kinds/Pipe.quenmarbass"
ln -s /dev/null "$tmp/kinds/Device.quenmarbass"
ln -s Loop.quenmarbass "$tmp/kinds/Loop.quenmarbass"
ln -s gone "$tmp/kinds/Gone.quenmarbass"
kinds=$(timeout 10 "$q" preset list --folder "$tmp/kinds" | tr '\n' '|')
[ "$kinds" = "$(printf 'Caf\xef\xbf\xbd Tone|Linked|Real|')" ] || { echo "FAIL: preset list of every kind of file: $kinds"; fail=1; }
# Line ends CR LF, no byte-order mark.
python3 - "$p/My Tone.quenmarbass" <<'PY' || fail=1
import sys
b = open(sys.argv[1], "rb").read()
if b.startswith(b"\xef\xbb\xbf") or not b.startswith(b"<?xml") or b.count(b"\n") != b.count(b"\r\n"):
    print("FAIL: preset text is not CR LF UTF-8 without a BOM"); sys.exit(1)
PY
# A preset of a rendered state keeps that state's channel.
"$q" render --in "$tmp/in.wav" --out "$tmp/out.wav" --set quen_channel=1 --state-out "$tmp/s.bin" >/dev/null 2>&1 || { echo "FAIL: render"; fail=1; }
# It returns once the restored state is in, not after the cabinet wait's 30 s cap (the timeout
# only stands for that cap: the save takes about a second).
expect 0 '^preset: Fast$'                            -- timeout 20 "$q" preset save "Fast" --state "$tmp/s.bin" --folder "$p"
expect 0 '^channel: 1$'                              -- "$q" preset show "$p/Fast.quenmarbass"
exit $fail
