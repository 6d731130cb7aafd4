#!/usr/bin/env bash
# What the tool is handed and what it writes to. Crafted audio files, devices and FIFOs given as
# inputs are refused with exit 2 and one "quenmar: ..." line, within 10 s and 600 MB. Outputs to a
# FIFO, to /dev/null or through a symbolic link leave them what they were; a replaced file keeps
# its mode; long names fit; the write is synced before its rename; an output that is an input of
# the same command, a FIFO nobody reads and a full disk are refused with a reason and lose
# nothing; names that are not UTF-8 are listed; options read the same before the files as after
# them; a report the standard output cannot take is no success; and eight renders to one path at
# once each exit 0 and leave a whole file.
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
# A second of sound declared at 8 Hz and at 1 Hz: resampled to 48 kHz, gigabytes.
for rate in (8, 1):
    w = wave.open(f'{d}/rate{rate}.wav', 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
    w.writeframes(struct.pack('<48000h', *([1000, -1000] * 24000))); w.close()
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

# A sample rate no audio has, in a file or asked of a render: refused, naming the rate, before
# anything is resampled or written.
for rate in 8 1; do
    refused "its sample rate, $rate Hz, is outside the 8000 to 768000 Hz" -- "$q" render --in "$tmp/rate$rate.wav" --out "$tmp/out.wav" --rate 48000
    refused "its sample rate, $rate Hz, is outside" -- "$q" limit "$tmp/rate$rate.wav" "$tmp/out.wav"
done
for rate in -1 0 -2147483649 7999 768001 nan; do
    out=$("$q" render --in "$tmp/small.wav" --out "$tmp/out.wav" --rate "$rate" 2>&1); rc=$?
    if [ $rc != 1 ] || ! grep -qE -- "^quenmar: (--rate must be between 8000 and 768000 Hz|.*--rate)" <<<"$out"; then
        echo "FAIL: render --rate $rate -> exit $rc: $out"; fail=1
    fi
done

# A demo loop the product has not (it has five, 0 to 4) is a usage error, not its nearest loop
# rendered as asked, and nothing is written.
for demo in -1 5 2147483647; do
    out=$("$q" render --demo "$demo" --out "$tmp/out.wav" 2>&1); rc=$?
    if [ $rc != 1 ] || ! grep -qE -- "^quenmar: --demo must be between 0 and 4 \(the product's demo loops\), not $demo$" <<<"$out" \
       || [ -e "$tmp/out.wav" ]; then
        echo "FAIL: render --demo $demo -> exit $rc: $out"; fail=1
    fi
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
    refused 'not a regular file' -- "$q" rig check "$input"
    refused 'not a regular file' -- "$q" namz info "$input"
done
truncate -s 300M "$tmp/sparse.state"
refused 'larger than any state block' -- "$q" state show "$tmp/sparse.state"
[ -e "$tmp/out.wav" ] && { echo "FAIL: a refused input left an output file"; fail=1; }

# File and folder names are the file system's bytes: one that is not UTF-8 shows as U+FFFD in
# the JSON listings, which list the rest as they are instead of failing.
mkdir -p "$tmp/names/none" "$tmp/names/devices/$(printf 'Fold\xe9r')"
cp "$src/resources/data/Factory/Quenmar Reference Preamp Lite.namz" "$tmp/names/devices/$(printf 'Fold\xe9r')/$(printf 'Caf\xff').namz"
cp "$src/resources/data/Factory/Quenmar Reference Preamp Lite.namz" "$tmp/names/$(printf 'Caf\xff').namz"
for listing in "devices --factory $tmp/names/none --user $tmp/names/devices --json" "model info $tmp/names/Caf\xff.namz --json"; do
    read -ra words <<<"$(printf "$listing")"
    out=$("$q" "${words[@]}" 2>&1); rc=$?
    if [ $rc != 0 ] || ! grep -q "Caf$(printf '\xef\xbf\xbd')" <<<"$out"; then
        echo "FAIL: $listing -> exit $rc: $(head -c 300 <<<"$out")"; fail=1
    fi
done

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

# What a replaced output keeps: its mode, however the umask stands; a name of 250 bytes before
# its extension is written (the temporary name beside it is cut to fit).
echo old >"$tmp/kept.wav"; chmod 604 "$tmp/kept.wav"
(umask 077; "$q" limit "$tmp/small.wav" "$tmp/kept.wav" >/dev/null) || { echo "FAIL: limit over a mode-604 file"; fail=1; }
[ "$(stat -c %a "$tmp/kept.wav")" = 604 ] || { echo "FAIL: the replaced file's mode became $(stat -c %a "$tmp/kept.wav")"; fail=1; }
long="$tmp/$(printf 'n%.0s' $(seq 250)).wav"
"$q" limit "$tmp/small.wav" "$long" >/dev/null && [ -s "$long" ] || { echo "FAIL: a 254-byte file name"; fail=1; }
"$q" limit "$tmp/small.wav" "$long" >/dev/null || { echo "FAIL: over a 254-byte file name"; fail=1; }

# The output is synced before it is renamed into place, its folder after, and each descriptor is
# closed once (read off the system calls; skipped where tracing is not allowed).
if strace -o /dev/null true 2>/dev/null; then
    strace -f -qq -e trace=openat,fsync,close,rename,renameat,renameat2 -o "$tmp/trace" "$q" limit "$tmp/small.wav" "$tmp/synced.wav" >/dev/null
    python3 - "$tmp/trace" "$tmp/synced.wav" <<'PY2' || fail=1
import re, sys
calls = [re.sub(r'^\d+\s+', '', l.strip()) for l in open(sys.argv[1])]
start = next((i for i, c in enumerate(calls) if c.startswith('openat(') and '.part"' in c and 'O_CREAT' in c), None)
if start is None:
    sys.exit('FAIL: no temporary file was opened')
# The temporary file's descriptor from its open to its close, then the rename, then the folder.
steps, fd, folder = [], calls[start].rsplit('= ', 1)[1], None
for c in calls[start + 1:]:
    if fd is not None and c.startswith(f'fsync({fd})'):
        steps.append('sync')
    elif fd is not None and c.startswith(f'close({fd})'):
        steps.append('close')
        fd = None
    elif c.startswith('rename') and f'"{sys.argv[2]}"' in c:
        steps.append('rename')
    elif steps[-1:] == ['rename'] and c.startswith('openat(') and 'O_DIRECTORY' in c:
        folder = c.rsplit('= ', 1)[1]
    elif folder is not None and c.startswith(f'fsync({folder})'):
        steps.append('folder sync')
        break
if steps != ['sync', 'close', 'rename', 'folder sync']:
    sys.exit('FAIL: the write went ' + ', '.join(steps) + ', not sync, close, rename, folder sync:\n' + '\n'.join(calls[start:]))
PY2
else
    echo "SKIP: system calls cannot be traced here"
fi

# An output that is one of the command's own inputs is refused, by its own name or through a
# link, and the input is left as it was.
cp "$src/resources/cabinets/bass/rock-14-1x15-thump.toml" "$tmp/c.toml"
cp "$namz" "$tmp/c.namz"
"$q" namz unpack "$tmp/c.namz" "$tmp/c.nam" >/dev/null
"$q" render --in "$tmp/small.wav" --out "$tmp/r.wav" --state-out "$tmp/s.state" >/dev/null 2>&1
ln -s small.wav "$tmp/small-link.wav"
readers=(
    "limit IN=small.wav small.wav"
    "limit IN=small.wav small-link.wav"
    "convolve IN=small.wav other.wav small.wav"
    "convolve other.wav IN=small.wav small.wav"
    "ir condition IN=small.wav small.wav"
    "render --in IN=small.wav --out small.wav"
    "render --in other.wav --out o.wav --state-in IN=s.state --state-out s.state"
    "cab render IN=c.toml c.toml --preview"
    "namz pack IN=c.nam c.nam"
    "namz unpack IN=c.namz c.namz"
    "model run IN=c.nam other.wav c.nam"
    "model run c.nam IN=small.wav small.wav"
    "rig play c.namz IN=small.wav small.wav"
    "rig play IN=c.namz other.wav c.namz"
    "face shot IN=s.state --state s.state"
)
cp "$tmp/small.wav" "$tmp/other.wav"
for r in "${readers[@]}"; do
    read -ra words <<<"$r"
    input=""
    for i in "${!words[@]}"; do
        case ${words[$i]} in IN=*) words[$i]=${words[$i]#IN=}; input=$tmp/${words[$i]} ;; esac
        case ${words[$i]} in *.wav|*.toml|*.nam|*.namz|*.state) words[$i]=$tmp/${words[$i]} ;; esac
    done
    cp "$input" "$tmp/before"
    out=$("$q" "${words[@]}" 2>&1 >/dev/null); rc=$?
    if [ $rc != 2 ] || ! grep -qE "^quenmar: .*(is an input|the same file as the input) .*of this command; not replaced" <<<"$out" \
       || ! cmp -s "$input" "$tmp/before"; then
        echo "FAIL: $r -> exit $rc: $out"; fail=1
    fi
done
# Options and flags may stand before the positional words as well as after them: the same
# output either way (an option's value was taken for the first file, the last file for its value).
orders=(
    "limit|--ceiling -3|small.wav OUT.wav"
    "convolve|--block 64|small.wav other.wav OUT.wav"
    "ir condition|--rate 44100 --invert|small.wav OUT.wav"
    "model run|--block 64|c.nam small.wav OUT.wav"
    "rig play|--set Gain=5|rig small.wav OUT.wav"
    "cab render|--preview|c.toml OUT.wav"
    "tuner|--ref 441 --json|small.wav"
)
rm -rf "$tmp/rig"; cp -r "$src/resources/data/Factory/Quenmar Reference Preamp" "$tmp/rig"
for o in "${orders[@]}"; do
    IFS='|' read -r verb options files <<<"$o"
    read -ra v <<<"$verb"; read -ra opts <<<"$options"; read -ra f <<<"$files"
    for i in "${!f[@]}"; do f[$i]=$tmp/${f[$i]}; done
    after=("${f[@]/OUT.wav/after.wav}"); before=("${f[@]/OUT.wav/before.wav}")
    rm -f "$tmp/OUT.wav" "$tmp/after.wav" "$tmp/before.wav"
    "$q" "${v[@]}" "${after[@]}" "${opts[@]}" >"$tmp/after.out" 2>&1; rc1=$?
    "$q" "${v[@]}" "${opts[@]}" "${before[@]}" >"$tmp/before.out" 2>&1; rc2=$?
    if [[ $files == *OUT.wav* ]]; then same=("$tmp/after.wav" "$tmp/before.wav"); else same=("$tmp/after.out" "$tmp/before.out"); fi
    if [ $rc1 != 0 ] || [ $rc2 != 0 ] || ! cmp -s "${same[@]}"; then
        echo "FAIL: $verb with $options before its files -> exit $rc2 (after them: $rc1): $(head -c 300 "$tmp/before.out")"; fail=1
    fi
done

mkdir -p "$tmp/presets"
cp "$tmp/s.state" "$tmp/presets/Same.quenmarbass"
expect 2 "^quenmar: 'Same': not saved \(.*Same.quenmarbass is the state file .* this command reads; not replaced\)$" -- \
    "$q" preset save Same --state "$tmp/presets/Same.quenmarbass" --folder "$tmp/presets"

# The standard output is an output too: a report sent to a full device or to a descriptor the
# tool was started without is no success (exit 2 and one line saying why), however the command
# ends (the render ends the process itself); to /dev/null it is one.
for w in "--version" "params --json" "model info $tmp/c.nam" "limit $tmp/small.wav $tmp/std.wav" \
         "render --in $tmp/small.wav --out $tmp/std.wav"; do
    read -ra words <<<"$w"
    for to in full closed null; do
        case $to in
            full) out=$("$q" "${words[@]}" 2>&1 >/dev/full); rc=$?; want="2 No space left on device" ;;
            closed) out=$("$q" "${words[@]}" 2>&1 >&-); rc=$?; want="2 it is closed" ;;
            null) out=$("$q" "${words[@]}" 2>&1 >/dev/null); rc=$?; want="0 " ;;
        esac
        line="^quenmar: standard output: cannot be written \(${want#* }\)$"
        if [ "$rc" != "${want%% *}" ] || { [ $rc = 2 ] && { [ "$(wc -l <<<"$out")" != 1 ] || ! grep -qE "$line" <<<"$out"; }; }; then
            echo "FAIL: $w with its standard output $to -> exit $rc: $out"; fail=1
        fi
    done
done

# A FIFO no process reads is waited for 10 s, then refused with a reason.
mkfifo "$tmp/lonely.fifo"
start=$SECONDS
expect 2 "^quenmar: '.*lonely.fifo': cannot be written \(no process opened the FIFO for reading within 10 s\)$" -- \
    timeout 60 "$q" limit "$tmp/small.wav" "$tmp/lonely.fifo"
[ $((SECONDS - start)) -ge 9 ] && [ $((SECONDS - start)) -le 30 ] || { echo "FAIL: the FIFO wait took $((SECONDS - start)) s"; fail=1; }

# A full disk: a small private file system (a mount namespace of our own, so no root is needed
# where user namespaces are allowed). The write fails with the file system's reason, exit 2, and
# the good file that was there stays whole.
if unshare -rm true 2>/dev/null; then
    python3 - "$tmp" <<'PY2'
import struct, sys, wave
w = wave.open(f'{sys.argv[1]}/big.wav', 'wb'); w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
w.writeframes(bytes(4 * 96000)); w.close()
PY2
    mkdir "$tmp/full"
    unshare -rm sh -c '
        mount -t tmpfs -o size=512k tmpfs "$2" || exit 3
        "$1" limit "$3/small.wav" "$2/out.wav" >/dev/null || exit 4
        cp "$2/out.wav" "$3/good.wav"
        "$1" limit "$3/big.wav" "$2/out.wav" >"$3/full.out" 2>&1; echo $? >"$3/full.rc"
        cmp -s "$2/out.wav" "$3/good.wav" || exit 5
        [ "$(ls -A "$2")" = out.wav ] || exit 6
        # A preset saved onto the full disk says the disk is full, not that its name is taken.
        mkdir "$2/presets"
        head -c 1M /dev/zero >"$2/fill" 2>/dev/null
        "$1" preset save Good --folder "$2/presets" >"$3/preset.out" 2>&1; echo $? >"$3/preset.rc"
        [ -z "$(ls -A "$2/presets")" ] || exit 7
    ' sh "$q" "$tmp/full" "$tmp"; rc=$?
    if [ $rc != 0 ] || [ "$(cat "$tmp/full.rc")" != 2 ] || ! grep -q "^quenmar: '.*out.wav': cannot be written (No space left on device)$" "$tmp/full.out"; then
        echo "FAIL: a full disk -> step $rc, exit $(cat "$tmp/full.rc" 2>/dev/null): $(cat "$tmp/full.out" 2>/dev/null)"; fail=1
    fi
    if [ "$(cat "$tmp/preset.rc" 2>/dev/null)" != 2 ] \
       || ! grep -q "^quenmar: 'Good': not saved (.*Good.quenmarbass cannot be written (No space left on device))$" "$tmp/preset.out"; then
        echo "FAIL: a preset saved onto a full disk -> exit $(cat "$tmp/preset.rc" 2>/dev/null): $(cat "$tmp/preset.out" 2>/dev/null)"; fail=1
    fi
else
    echo "SKIP: no private mount namespace for the full-disk case"
fi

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
