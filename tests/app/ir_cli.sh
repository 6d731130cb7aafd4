#!/usr/bin/env bash
# quenmar ir key / ir condition: the content key, the conditioned impulse's rate, lengths and
# lead (it starts at the same moment at every rate), and the exit codes of bad command lines and
# files the impulse reader refuses (naming the bound).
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
# Crafted impulses: headers that claim more than they hold, float files with non-finite or absurd
# samples, a 64-bit float file, one over the 8 MiB cap.
def riff(fmt_tag, bits, rate, data, claimed=None, channels=1):
    fmt = struct.pack("<HHIIHH", fmt_tag, channels, rate, rate * channels * bits // 8, channels * bits // 8, bits)
    size = len(data) if claimed is None else claimed
    return b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt \
        + b"data" + struct.pack("<I", size) + data
decay = [math.exp(-i / 400.0) * (1 if i % 2 else -1) for i in range(4800)]
open(f"{d}/claims.wav", "wb").write(riff(1, 24, 48000, b"\x00\x10\x00" * 100, claimed=4800 * 3))
open(f"{d}/k1000.wav", "wb").write(riff(1, 24, 48000, b"\x00\x10\x00" * 318 + b"\x00\x10", claimed=4800 * 3))
open(f"{d}/f64.wav", "wb").write(riff(3, 64, 48000, struct.pack("<4800d", *decay)))
inf = list(decay); inf[100] = float("inf")
open(f"{d}/inf.wav", "wb").write(riff(3, 32, 48000, struct.pack("<4800f", *inf)))
open(f"{d}/nan.wav", "wb").write(riff(3, 32, 48000, struct.pack("<4800f", *([float("nan")] * 4800))))
open(f"{d}/huge.wav", "wb").write(riff(3, 32, 48000, struct.pack("<4800f", *[v * 1e30 for v in decay])))
open(f"{d}/big.wav", "wb").write(riff(1, 16, 48000, bytes(8 * 1024 * 1024)))
PY
mkfifo "$tmp/pipe.wav"

expect 0 '^e71fa2190541574b-3$'                    -- "$q" ir key "$tmp/abc.bin"
expect 2 "^quenmar: '.*nothere': no such file$"     -- "$q" ir key "$tmp/nothere"
expect 0 '^out: [0-9]+ samples at 48000 Hz'         -- "$q" ir condition "$tmp/cab44.wav" "$tmp/out.wav"
expect 0 '^in: 44100 samples at 44100 Hz \(1.0000 s\)$' -- "$q" ir condition "$tmp/cab44.wav" "$tmp/out.wav"
expect 0 '^shaped: 0.2000 s$'                       -- "$q" ir condition "$tmp/cab44.wav" "$tmp/t.wav" --rate 96000 --length 0.2 --hpf 40 --lpf 5000 --invert
expect 0 'samples at 96000 Hz'                      -- "$q" ir condition "$tmp/cab44.wav" "$tmp/t.wav" --rate 96000
expect 2 "more than the 5 s an impulse may last$"   -- "$q" ir condition "$tmp/long.wav" "$tmp/x.wav"
expect 2 "outside 8000 to 768000 Hz$"               -- "$q" ir condition "$tmp/slow.wav" "$tmp/x.wav"
expect 2 "is not a WAV or AIFF file$"               -- "$q" ir condition "$tmp/abc.bin" "$tmp/x.wav"
# Crafted files: one line each, the samples present counted, non-finite samples zeroed.
expect 0 '^in: 100 samples at 48000 Hz'            -- "$q" ir condition "$tmp/claims.wav" "$tmp/c.wav"
expect 0 '^in: 318 samples at 48000 Hz'            -- "$q" ir condition "$tmp/k1000.wav" "$tmp/c.wav"
expect 0 '^in: 4800 samples at 48000 Hz'            -- "$q" ir condition "$tmp/f64.wav" "$tmp/f64-out.wav"
expect 0 '^gain: [-+][0-9]+\.[0-9]+ dB$'          -- "$q" ir condition "$tmp/inf.wav" "$tmp/inf-out.wav"
expect 2 "^quenmar: '.*nan.wav' holds no finite sample$" -- "$q" ir condition "$tmp/nan.wav" "$tmp/x.wav"
expect 0 '^gain: [-+][0-9]+\.[0-9]+ dB$'          -- "$q" ir condition "$tmp/huge.wav" "$tmp/huge-out.wav"
expect 2 "^quenmar: '.*big.wav': [0-9]+ bytes, larger than any impulse file$" -- "$q" ir condition "$tmp/big.wav" "$tmp/x.wav"
expect 2 "^quenmar: '.*pipe.wav': not a regular file" -- "$q" ir condition "$tmp/pipe.wav" "$tmp/x.wav"
expect 2 "^quenmar: '.*pipe.wav': not a regular file" -- "$q" ir key "$tmp/pipe.wav"
# The conditioned impulses of the +Inf and the 1e30 files: finite, more than one sample, peak near 1.
python3 - "$tmp/inf-out.wav" "$tmp/huge-out.wav" <<'PY' || fail=1
import math, struct, sys
for path in sys.argv[1:]:
    b = open(path, "rb").read()
    at = b.find(b"data")
    n = struct.unpack("<I", b[at + 4:at + 8])[0] // 4
    x = struct.unpack(f"<{n}f", b[at + 8:at + 8 + 4 * n])
    peak = max(abs(v) for v in x)
    if n < 2 or not all(math.isfinite(v) for v in x) or not (0.01 < peak < 100):
        print("FAIL:", path, "has", n, "samples, peak", peak); sys.exit(1)
PY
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
# The conditioned impulse starts at the same moment at every rate: with its lead (the converter's
# ringing ahead, which the dry mix waits for) taken off, a 48 kHz cabinet-like impulse (a few
# decaying resonances under 10 kHz, silent for its first samples) has the phase it has at 48 kHz
# within half a degree from 200 Hz to 6 kHz, where a time shift of 4.6 us would turn 10 degrees.
python3 - "$tmp" <<'PY'
import math, struct, sys
rate, n = 48000, 4800
x = [0.0] * n
for i in range(12, n):
    t = (i - 12) / rate
    onset = min(1.0, (i - 12) / 6.0)
    x[i] = onset * sum(a * math.exp(-t / d) * math.sin(2 * math.pi * f * t) for f, a, d in ((90, 1.0, 0.03), (700, 0.6, 0.01), (2600, 0.4, 0.004), (6100, 0.2, 0.002)))
data = struct.pack(f"<{n}f", *x)
fmt = struct.pack("<HHIIHH", 3, 1, rate, rate * 4, 4, 32)
open(sys.argv[1] + "/cab48.wav", "wb").write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE" + b"fmt "
                                             + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data)
PY
expect 0 '^lead: 0 samples'                          -- "$q" ir condition "$tmp/cab48.wav" "$tmp/at48000.wav"
for rate in 44100 88200 96000 192000; do
    out=$("$q" ir condition "$tmp/cab48.wav" "$tmp/at$rate.wav" --rate $rate)
    lead=$(grep -oE '^lead: [0-9]+' <<<"$out" | grep -oE '[0-9]+')
    python3 - "$tmp/at48000.wav" "$tmp/at$rate.wav" "${lead:-x}" <<'PY' || fail=1
import cmath, math, struct, sys
def read(path):
    b = open(path, "rb").read()
    rate = struct.unpack("<I", b[b.find(b"fmt ") + 12:b.find(b"fmt ") + 16])[0]
    at = b.find(b"data"); n = struct.unpack("<I", b[at + 4:at + 8])[0] // 4
    return rate, struct.unpack(f"<{n}f", b[at + 8:at + 8 + 4 * n])
def phase(x, rate, lead, f):
    return cmath.phase(sum(v * cmath.exp(-2j * math.pi * f * (i - lead) / rate) for i, v in enumerate(x)))
if sys.argv[3] == "x":
    print("FAIL: no lead printed for", sys.argv[2]); sys.exit(1)
(r0, own), (r1, other), lead = read(sys.argv[1]), read(sys.argv[2]), int(sys.argv[3])
worst = max(abs(math.degrees(math.remainder(phase(other, r1, lead, f) - phase(own, r0, 0, f), 2 * math.pi))) for f in (200, 700, 2000, 2600, 4000, 6000))
if worst > 0.5:
    print("FAIL:", sys.argv[2], "is %.2f degrees off the 48 kHz impulse's phase" % worst); sys.exit(1)
PY
done
exit $fail
