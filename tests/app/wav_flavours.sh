#!/usr/bin/env bash
# Every command that reads audio takes 64-bit float WAV (plain and extensible headers), which
# the framework's own reader refuses: the samples arrive intact, and a truncated one is refused.
set -u
q="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

python3 - "$tmp" <<'PY'
import struct, sys, math
tmp = sys.argv[1]
def wav64(path, chans, rate, frames, extensible=False, truncate=0):
    data = b''.join(struct.pack('<d', 0.25 * math.sin(2 * math.pi * 110 * i / rate) * (1 if c == 0 else -1))
                    for i in range(frames) for c in range(chans))
    if extensible:
        fmt = struct.pack('<HHIIHHHHIH14s', 0xFFFE, chans, rate, rate * 8 * chans, 8 * chans, 64, 22, 64, 0, 3,
                          b'\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71')
    else:
        fmt = struct.pack('<HHIIHH', 3, chans, rate, rate * 8 * chans, 8 * chans, 64)
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data
    body = body[:len(body) - truncate]
    open(path, 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
wav64(tmp + '/mono64.wav', 1, 48000, 4800)
wav64(tmp + '/stereo64x.wav', 2, 44100, 4410, extensible=True)
wav64(tmp + '/cut64.wav', 1, 48000, 4800, truncate=800)
# A one-sample unit impulse, itself 64-bit float.
open(tmp + '/ir64.wav', 'wb').write(b'RIFF' + struct.pack('<I', 4 + 24 + 8 + 8) + b'WAVEfmt ' + struct.pack('<IHHIIHH', 16, 3, 1, 48000, 384000, 8, 64)
                                   + b'data' + struct.pack('<I', 8) + struct.pack('<d', 1.0))
PY

# peak FILE: the largest magnitude in a 32-bit float WAV written by the tool, and its frame count.
peak() {
    python3 - "$1" <<'PY'
import struct, sys
b = open(sys.argv[1], 'rb').read()
at, chans = 12, 1
while at + 8 <= len(b):
    tag, size = b[at:at+4], struct.unpack('<I', b[at+4:at+8])[0]
    if tag == b'fmt ':
        chans = struct.unpack('<H', b[at+10:at+12])[0]
    if tag == b'data':
        v = struct.unpack('<%df' % (size // 4), b[at+8:at+8+size])
        print('%.3f %d' % (max(abs(x) for x in v), len(v) // chans))
    at += 8 + size + (size & 1)
PY
}

check() {   # check WANTED -- command... ; WANTED is the "peak frames" line of the output file
    local wanted=$1; shift 2
    local out rc
    out=$("$@" 2>&1); rc=$?
    local got; got=$(peak "${@: -1}" 2>/dev/null)
    if [ "$rc" != 0 ] || [ "$got" != "$wanted" ]; then
        echo "FAIL: $* -> exit $rc, output file '$got' (wanted '$wanted'):"; echo "$out" | head -3
        fail=1
    fi
}

check "0.250 4800" -- "$q" convolve "$tmp/ir64.wav" "$tmp/mono64.wav" "$tmp/out1.wav"
check "0.250 4410" -- "$q" limit "$tmp/stereo64x.wav" "$tmp/out2.wav"

out=$("$q" limit "$tmp/cut64.wav" "$tmp/out3.wav" 2>&1); rc=$?
if [ "$rc" != 2 ] || ! grep -q "^quenmar: '.*cut64.wav'" <<<"$out"; then
    echo "FAIL: truncated 64-bit WAV -> exit $rc: $out"; fail=1
fi
exit $fail
