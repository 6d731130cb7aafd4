#!/usr/bin/env bash
# The tuner and gate-learn commands: readings on a synthetic pluck, the learned threshold on a
# noise recording, and their exit codes.
set -u
. "$(dirname "$0")/expect.sh"

python3 - "$tmp" <<'PY'
import struct, sys, math, random
tmp = sys.argv[1]
def wav(path, rate, xs, channels=1):
    data = b''.join(struct.pack('<f', v) for v in xs)
    fmt = struct.pack('<HHIIHH', 3, channels, rate, rate * 4 * channels, 4 * channels, 32)
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data
    open(path, 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
r = 48000
f0 = 110 * 2 ** (10 / 1200)   # A2, 10 cents sharp
wav(tmp + '/pluck.wav', r, [0.25 * sum((0.5 / k) * math.exp(-i / r * (0.25 + 0.15 * k)) * math.sin(2 * math.pi * k * f0 * i / r)
                                        for k in range(1, 5)) for i in range(r)])
f1 = 55 * 2 ** (5 / 1200)   # A1, 5 cents sharp, plucked after half a second of quiet
wav(tmp + '/a1.wav', r, [0.0] * (r // 2) + [sum(0.3 / k ** 1.5 * math.exp(-i / r * (0.4 + 0.1 * k)) * math.sin(2 * math.pi * k * f1 * i / r + 0.7 * k)
                                                for k in range(1, 9)) for i in range(2 * r)])
random.seed(1)
noise = [random.gauss(0, 0.0005) for i in range(3 * r)]
wav(tmp + '/noise.wav', r, noise)
# The same noise on the left, a loud tone on the right: the plug-in meters the left channel only.
wav(tmp + '/noise-tone.wav', r, [v for i in range(3 * r) for v in (noise[i], 0.1 * math.sin(2 * math.pi * 220 * i / r))], 2)
wav(tmp + '/quiet.wav', r, [random.gauss(0, 0.00002) for i in range(3 * r)])
wav(tmp + '/short.wav', r, [0.0] * r)
PY

expect 0 '^ +0\.9[0-9]+ A2 +\+10\.0 +110\.6'     -- "$q" tuner "$tmp/pluck.wav"
expect 0 '^ +1\.[78][0-9]+ A1 .*  - \+5\.0 - -$'   -- "$q" tuner "$tmp/a1.wav"
expect 0 '"state": "in range"'                      -- "$q" tuner "$tmp/a1.wav" --json
expect 0 'tuning bass-4, reference 440 Hz'           -- "$q" tuner "$tmp/pluck.wav" --tuning no-such-tuning
expect 0 'tuning bass-5, reference 432 Hz'           -- "$q" tuner "$tmp/pluck.wav" --tuning bass-5 --ref 434
expect 0 '"note": "A2"'                              -- "$q" tuner "$tmp/pluck.wav" --json
expect 1 '^quenmar: --ref must be a number'          -- "$q" tuner "$tmp/pluck.wav" --ref abc
expect 1 'usage: quenmar tuner'                      -- "$q" tuner
expect 2 "^quenmar: '.*missing.wav': no such file"   -- "$q" tuner "$tmp/missing.wav"
expect 0 '^gate_threshold -46\.4 dB, gate on'        -- "$q" gate learn "$tmp/noise.wav"
expect 0 '"thresholdDb": -46\.4'                     -- "$q" gate learn "$tmp/noise.wav" --json
expect 0 '^gate_threshold -46\.4 dB, gate on'        -- "$q" gate learn "$tmp/noise-tone.wav"
expect 0 '^NOTHING HEARD'                            -- "$q" gate learn "$tmp/quiet.wav"
expect 2 "^quenmar: '.*short.wav': 1\.0+ s long"     -- "$q" gate learn "$tmp/short.wav"
expect 1 "^quenmar: unknown gate command 'teach'"    -- "$q" gate teach "$tmp/noise.wav"
exit $fail
