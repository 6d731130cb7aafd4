#!/usr/bin/env bash
# quenmar scene probe: `key value` lines or JSON with the same names, the same output for the
# same drive, and exit 1 for a time outside 0..36000, a bad list or an unknown verb.
set -u
. "$(dirname "$0")/expect.sh"

expect 0 '^world\.hash ae5928541ac251dd8e0c15d4dca570e49ab41711266f722ba749660e24a93425$' -- "$q" scene probe
expect 0 '^rover\.speed 9\.5$' -- "$q" scene probe --gear 2
expect 0 '^rover\.parked 1$' -- "$q" scene probe --parked
expect 0 '^activity\.hits 3$' -- "$q" scene probe --seconds 2 --hits 0.5,1:0.3,1.5
expect 0 '^place plumes "the great plume \(Pele-type\) · 470 m" 4525 0$' -- "$q" scene probe --places
expect 0 '"hash": "ae5928541ac251dd8e0c15d4dca570e49ab41711266f722ba749660e24a93425"' -- "$q" scene probe --json
expect 1 'must lie in 0\.\.36000' -- "$q" scene probe --seconds 36001
expect 1 'must lie in 0\.\.36000' -- "$q" scene probe --seconds -1
expect 1 'three numbers' -- "$q" scene probe --knobs 0.5,1
expect 1 'hit time' -- "$q" scene probe --hits 1,,2
expect 1 'TIME\[:STRENGTH\]' -- "$q" scene probe --hits 1:2:3
expect 1 "unknown scene command 'draw'" -- "$q" scene draw
expect 1 'unexpected|left over|unknown' -- "$q" scene probe --bogus

# Runs through the scene driver print what the world alone printed for the same arguments.
expect 0 '^frame\.hash 030af5dceda8e7c12cd8cf7b69e657c17b85efba08e82d883151bf529d2e60a0$' -- "$q" scene probe --seconds 60 --gear 2 --knobs 0.45,1,0.2 --hits 5,20:0.5
expect 0 '^frame\.hash 168540e388a487091e0fabe84b202e64e413d885c9ff8a8f5805f11d4e47781e$' -- "$q" scene probe --seconds 2.01 --parked --knobs 1.5,-1,0.3 --hits 0,1:0.3,2.01
expect 0 '^frame\.hash cd51e0dc40166cf0756f5dcbce147e704a490ca3d9338035ff42620fe08a90c6$' -- "$q" scene probe --seconds 0 --gear 2 --knobs 0.5,0,0.2

# Input levels, one a frame, become hits through the driver's detector: silence, then a jump to
# -6 dB (one hit), held (no more), silence and the jump again (a second hit).
{ for i in $(seq 30); do echo 0; done; for i in $(seq 30); do echo 0.5; done
  for i in $(seq 30); do echo 0; done; echo 0.5; } > "$tmp/levels.txt"
expect 0 '^activity\.hits 2$' -- "$q" scene probe --seconds 2 --levels "$tmp/levels.txt"
expect 0 '^activity\.hits 0$' -- "$q" scene probe --seconds 0.4 --levels "$tmp/levels.txt"
printf '0\nloud\n' > "$tmp/bad.txt"
expect 2 "^quenmar: levels '.*bad.txt': line 2 'loud' is not a finite number$" -- "$q" scene probe --seconds 1 --levels "$tmp/bad.txt"
expect 2 "^quenmar: levels '.*missing.txt': no such file$" -- "$q" scene probe --levels "$tmp/missing.txt"
mkdir "$tmp/levels.d"
expect 2 "^quenmar: levels '.*levels.d': a folder, not a file$" -- "$q" scene probe --levels "$tmp/levels.d"
expect 1 "--levels FILE" -- "$q" scene

# A 600 s drive with hits prints the same twice.
args=(probe --seconds 600 --gear 2 --knobs 0.45,1,0.2 --hits 10,100:0.5,300.25,599.9)
first=$("$q" scene "${args[@]}"); second=$("$q" scene "${args[@]}")
if [ "$first" != "$second" ] || ! grep -q '^frame\.hash [0-9a-f]\{64\}$' <<<"$first"; then
    echo "FAIL: two 600 s probes differ"; fail=1
fi
exit $fail
