#!/usr/bin/env bash
# quenmar ir key / ir condition: the content key, the conditioned impulse's rate and lengths, and
# the exit codes of bad command lines and files the impulse reader refuses (naming the bound).
set -u
. "$(dirname "$0")/expect.sh"

python3 - "$tmp" <<'PY'
import math, random, struct, sys, wave
d = sys.argv[1]
def write(name, rate, frames, channels=1):
    w = wave.open(f"{d}/{name}", "wb"); w.setnchannels(channels); w.setsampwidth(2); w.setframerate(rate)
    random.seed(1)
    data = []
    for i in range(frames):
        v = 20000 if i == 0 else int(20000 * math.exp(-i / 800.0) * random.uniform(-1, 1))
        data += [v] * channels
    w.writeframes(struct.pack(f"<{len(data)}h", *data)); w.close()
write("cab44.wav", 44100, 44100)
write("long.wav", 8000, 40001)
write("slow.wav", 7000, 100)
open(f"{d}/abc.bin", "wb").write(b"abc")
PY

expect 0 '^e71fa2190541574b-3$'                    -- "$q" ir key "$tmp/abc.bin"
expect 2 "^quenmar: '.*nothere': no such file$"     -- "$q" ir key "$tmp/nothere"
expect 0 '^out: [0-9]+ samples at 48000 Hz'         -- "$q" ir condition "$tmp/cab44.wav" "$tmp/out.wav"
expect 0 '^in: 44100 samples at 44100 Hz \(1.0000 s\)$' -- "$q" ir condition "$tmp/cab44.wav" "$tmp/out.wav"
expect 0 '^shaped: 0.2000 s$'                       -- "$q" ir condition "$tmp/cab44.wav" "$tmp/t.wav" --rate 96000 --length 0.2 --hpf 40 --lpf 5000 --invert
expect 0 'samples at 96000 Hz'                      -- "$q" ir condition "$tmp/cab44.wav" "$tmp/t.wav" --rate 96000
expect 2 "more than the 5 s an impulse may last$"   -- "$q" ir condition "$tmp/long.wav" "$tmp/x.wav"
expect 2 "outside 8000 to 768000 Hz$"               -- "$q" ir condition "$tmp/slow.wav" "$tmp/x.wav"
expect 2 "is not a WAV or AIFF file$"               -- "$q" ir condition "$tmp/abc.bin" "$tmp/x.wav"
expect 1 'rate must be above 0'                     -- "$q" ir condition "$tmp/cab44.wav" "$tmp/x.wav" --rate 0
expect 1 'length must be above 0 and at most 5'     -- "$q" ir condition "$tmp/cab44.wav" "$tmp/x.wav" --length 6
expect 1 'key or condition'                         -- "$q" ir bogus
expect 1 'unexpected|usage'                         -- "$q" ir key "$tmp/abc.bin" extra
[ -e "$tmp/x.wav" ] && { echo "FAIL: a refused impulse left an output file"; fail=1; }
# The written impulse is a 32-bit float WAV at the host rate.
python3 - "$tmp/t.wav" <<'PY' || fail=1
import struct, sys
b = open(sys.argv[1], "rb").read()
fmt = b.find(b"fmt ")
tag, ch, rate = struct.unpack("<HHI", b[fmt + 8:fmt + 16])
bits = struct.unpack("<H", b[fmt + 22:fmt + 24])[0]
if (tag, ch, rate, bits) not in ((3, 1, 96000, 32), (0xFFFE, 1, 96000, 32)):
    print("FAIL: written impulse is", tag, ch, rate, bits); sys.exit(1)
PY
exit $fail
