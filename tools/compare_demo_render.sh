#!/usr/bin/env bash
# Renders demo loop 0 with the quenmar tool built from this tree and from another commit and
# compares the two WAV files. Identical bytes pass. Otherwise it prints the largest sample
# difference relative to the base render's peak, and passes only when that is within
# --tolerance (default 0: the bytes must match), for a change whose compile flags differ.
# The base commit is exported to a temporary folder and built with the release preset (ccache
# makes that mostly cache hits); this tree's release build must be configured.
#
# usage: tools/compare_demo_render.sh [--tolerance T] BASE_COMMIT
set -euo pipefail
tolerance=0
if [ "${1:-}" = "--tolerance" ]; then tolerance=$2; shift 2; fi
[ $# -eq 1 ] || { echo "usage: $0 [--tolerance T] BASE_COMMIT" >&2; exit 1; }
root=$(git rev-parse --show-toplevel)
base=$(git -C "$root" rev-parse --verify "$1^{commit}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== this tree"
cmake --build "$root/build/release" --target quenmar >/dev/null
echo "== base ${base:0:12}"
mkdir "$work/base"
git -C "$root" archive "$base" | tar -x -C "$work/base"
(cd "$work/base" && cmake --preset release >/dev/null && cmake --build --preset release --target quenmar >/dev/null)

"$root/build/release/bin/quenmar" render --demo 0 --out "$work/new.wav" >/dev/null
"$work/base/build/release/bin/quenmar" render --demo 0 --out "$work/base.wav" >/dev/null

if cmp -s "$work/base.wav" "$work/new.wav"; then
  echo "demo 0: identical bytes ($(stat -c %s "$work/new.wav") bytes)"
  exit 0
fi
python3 - "$work/base.wav" "$work/new.wav" "$tolerance" <<'PY'
import struct, sys
from array import array

def samples(path):
    data = open(path, 'rb').read()
    pos, fmt, body = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        chunk = data[pos + 8:pos + 8 + size]
        if tag == b'fmt ':
            fmt = struct.unpack('<HHIIHH', chunk[:16])
        elif tag == b'data':
            body = chunk
        pos += 8 + size + (size & 1)
    if fmt is None or body is None or fmt[0] != 3 or fmt[5] != 32:
        sys.exit(f"{path}: not a 32-bit float WAV")
    values = array('f')
    values.frombytes(body)
    return fmt, values

base_fmt, base = samples(sys.argv[1])
new_fmt, new = samples(sys.argv[2])
if base_fmt != new_fmt or len(base) != len(new):
    sys.exit(f"demo 0: formats or lengths differ: {base_fmt} {len(base)} vs {new_fmt} {len(new)}")
peak = max(abs(v) for v in base) or 1.0
worst = max(abs(a - b) for a, b in zip(base, new)) / peak
print(f"demo 0: bytes differ; largest difference {worst:.3g} of peak (tolerance {sys.argv[3]})")
sys.exit(0 if worst <= float(sys.argv[3]) else 1)
PY
