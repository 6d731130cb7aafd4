#!/usr/bin/env bash
# What the tool is handed and what it writes to. Crafted audio files, devices and FIFOs given as
# inputs are refused with exit 2 and one "quenmar: ..." line, within 10 s and 600 MB. Outputs to a
# FIFO, to /dev/null or through a symbolic link leave them what they were, and eight renders to
# one path at once each exit 0 and leave a whole file.
set -u
. "$(dirname "$0")/expect.sh"
src="$2"

python3 - "$tmp" <<'PY'
import struct, sys, wave
d = sys.argv[1]
def riff(fmt, data_size, data=b''):
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', data_size) + data
    return b'RIFF' + struct.pack('<I', len(body)) + body
pcm16 = lambda chans: struct.pack('<HHIIHHH', 1, chans, 48000, 96000 * chans & 0xFFFFFFFF, 2 * chans & 0xFFFF, 16, 0)
float64 = lambda chans: struct.pack('<HHIIHHH', 3, chans, 48000, 384000 * chans & 0xFFFFFFFF, 8 * chans & 0xFFFF, 64, 0)
# 46-byte WAVs: a channel field of 0xFFFF, and a data chunk claiming 999,999,999 bytes.
open(f'{d}/channels.wav', 'wb').write(riff(pcm16(0xFFFF), 0))
open(f'{d}/claims.wav', 'wb').write(riff(pcm16(1), 999999999))
open(f'{d}/channels64.wav', 'wb').write(riff(float64(0xFFFF), 8, b'\0' * 8))
open(f'{d}/claims64.wav', 'wb').write(riff(float64(1), 999999999, b'\0' * 8))
# A 56-byte AIFF whose channel field is 0xFFFF (-1 as the format's signed count).
rate80 = struct.pack('>HQ', 16383 + 15, 48000 << 48)
comm = struct.pack('>hIh', -1, 10, 16) + rate80
body = b'AIFF' + b'COMM' + struct.pack('>I', len(comm)) + comm + b'SSND' + struct.pack('>III', 10, 0, 0) + b'\0\0'
open(f'{d}/channels.aiff', 'wb').write(b'FORM' + struct.pack('>I', len(body)) + body)
# A FLAC header alone claiming 2^31 - 1 frames of 8 channels: a compressed format, not read.
info = ((48000 << 44) | (7 << 41) | (15 << 36) | (2**31 - 1)).to_bytes(8, 'big')
open(f'{d}/claims.flac', 'wb').write(b'fLaC\x80\x00\x00\x22' + struct.pack('>HH', 4096, 4096) + bytes(6) + info + bytes(16))
w = wave.open(f'{d}/small.wav', 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000)
w.writeframes(struct.pack('<4800h', *([1000, -1000] * 2400))); w.close()
PY

# Every command that reads audio, with each crafted file.
for f in channels.wav channels64.wav channels.aiff claims.wav claims64.wav claims.flac; do
    case $f in channels*) why='1 to 64 channels' ;; *.flac) why='not a WAV or AIFF file' ;; *) why='the header claims .* the file holds' ;; esac
    refused "$why" -- "$q" limit "$tmp/$f" "$tmp/out.wav"
    refused "$why" -- "$q" tuner "$tmp/$f"
    refused "$why" -- "$q" gate learn "$tmp/$f"
    refused "$why" -- "$q" convolve "$tmp/$f" "$tmp/small.wav" "$tmp/out.wav"
    refused "$why" -- "$q" render --in "$tmp/$f" --out "$tmp/out.wav"
done

# A device and a FIFO nobody writes to, as each kind of input.
mkfifo "$tmp/silent.fifo"
for input in /dev/zero "$tmp/silent.fifo"; do
    refused 'not a regular file' -- "$q" limit "$input" "$tmp/out.wav"
    refused 'not a regular file' -- "$q" render --in "$tmp/small.wav" --out "$tmp/out.wav" --state-in "$input"
    refused 'not a regular file' -- "$q" state show "$input"
    refused 'not a regular file' -- "$q" state check "$input"
    refused 'not a regular file' -- "$q" preset save One --state "$input" --folder "$tmp/presets"
    refused 'not a regular file' -- "$q" scene probe --seconds 1 --levels "$input"
    refused 'not a regular file' -- "$q" ir key "$input"
    refused 'not a regular file' -- "$q" model info "$input"
done
truncate -s 300M "$tmp/sparse.state"
refused 'larger than any state block' -- "$q" state show "$tmp/sparse.state"
[ -e "$tmp/out.wav" ] && { echo "FAIL: a refused input left an output file"; fail=1; }

# Each writer with OUT as the output path.
namz="$src/resources/data/Factory/Quenmar Reference Preamp/gain-2.namz"
writers=(
    "limit $tmp/small.wav OUT"
    "convolve $tmp/small.wav $tmp/small.wav OUT"
    "ir condition $tmp/small.wav OUT"
    "render --in $tmp/small.wav --out OUT"
    "render --in $tmp/small.wav --out $tmp/render.wav --state-out OUT"
    "cab render $src/resources/cabinets/bass/rock-14-1x15-thump.toml OUT --preview"
    "namz unpack NAMZ OUT"
)
run() {   # run OUTPUT WRITER: the writer's command line with OUT replaced
    local -a words
    read -ra words <<<"$2"
    for i in "${!words[@]}"; do
        [ "${words[$i]}" = OUT ] && words[$i]=$1
        [ "${words[$i]}" = NAMZ ] && words[$i]=$namz
    done
    "$q" "${words[@]}" >/dev/null 2>"$tmp/err"
}
for w in "${writers[@]}"; do
    # A FIFO is written through to its reader and stays a FIFO.
    rm -f "$tmp/out.fifo" "$tmp/got"; mkfifo "$tmp/out.fifo"
    timeout 20 cat "$tmp/out.fifo" >"$tmp/got" & reader=$!
    run "$tmp/out.fifo" "$w"; rc=$?
    wait $reader
    through=1
    if [ $rc != 0 ] || [ ! -p "$tmp/out.fifo" ] || [ ! -s "$tmp/got" ]; then
        echo "FAIL: $w to a FIFO -> exit $rc, $(stat -c %F "$tmp/out.fifo"), $(stat -c %s "$tmp/got") bytes read"; cat "$tmp/err"; fail=1
        through=0
    fi
    # A link keeps being a link; its target gets the file.
    rm -rf "$tmp/linked"; mkdir "$tmp/linked"; echo old >"$tmp/linked/target"; ln -s target "$tmp/linked/link"
    run "$tmp/linked/link" "$w"; rc=$?
    if [ $rc != 0 ] || [ ! -L "$tmp/linked/link" ] || cmp -s "$tmp/linked/target" <(echo old) || [ "$(ls -A "$tmp/linked" | wc -l)" != 2 ]; then
        echo "FAIL: $w through a link -> exit $rc: $(ls -lA "$tmp/linked" | tail -n +2)"; cat "$tmp/err"; fail=1
    fi
    # /dev/null is only ever written through: tried only by a writer that wrote a FIFO through
    # (the same path in the writer), so a broken one cannot replace the real device.
    [ $through = 1 ] || continue
    run /dev/null "$w"; rc=$?
    if [ $rc != 0 ] || [ ! -c /dev/null ]; then
        echo "FAIL: $w to /dev/null -> exit $rc, $(stat -c %F /dev/null)"; cat "$tmp/err"; fail=1
    fi
done

# Eight writers to one path at once, renders and limiter runs of a 10 s stereo input: each exits
# 0, the file is whole, and no temporary file is left behind.
python3 - "$tmp" <<'PY'
import struct, sys, wave
w = wave.open(f'{sys.argv[1]}/long.wav', 'wb'); w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
w.writeframes(struct.pack('<960000h', *([1000, -1000] * 480000))); w.close()
PY
for verb in render limit; do
    if [ $verb = render ]; then args=(render --in "$tmp/long.wav" --out); else args=(limit "$tmp/long.wav"); fi
    "$q" "${args[@]}" "$tmp/one.wav" >/dev/null
    rm -rf "$tmp/race"; mkdir "$tmp/race"
    pids=()
    for i in 1 2 3 4 5 6 7 8; do
        "$q" "${args[@]}" "$tmp/race/same.wav" >/dev/null 2>&1 & pids+=($!)
    done
    for p in "${pids[@]}"; do
        wait "$p" || { echo "FAIL: a concurrent $verb exited $?"; fail=1; }
    done
    if ! cmp -s "$tmp/one.wav" "$tmp/race/same.wav" || [ "$(ls -A "$tmp/race")" != same.wav ]; then
        echo "FAIL: concurrent ${verb}s left: $(ls -lA "$tmp/race" | tail -n +2)"; fail=1
    fi
done
exit $fail
