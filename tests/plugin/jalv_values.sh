#!/usr/bin/env bash
# The LV2 in jalv (Debian's jalv.gtk3 with its generic controls, on a virtual display and a dummy
# JACK server of the test's own), started bare and started on the bundle's preset: values given
# on jalv's command line reach the plug-in, and jalv hears every parameter's value from the
# plug-in (patch:Set on its notify port, read from jalv's dump of the plug-in's messages), the
# given values among them: bare, as the answer to the patch:Get jalv sends at start; on the
# preset, after the preset too. Exit 77 (skipped) without jalv.
#   jalv_values.sh LV2_BUNDLE PLUGIN_URI
set -u
bundle=$1 uri=$2
for tool in jalv.gtk3 jackd xvfb-run; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done
. "$(dirname "$0")/dummy_jack.sh"
jack_in_step=0   # nothing is recorded here, and jalv is stopped from outside
start_jack 256 || exit 1

for how in bare preset; do
    preset=""; [ $how = preset ] && preset="-p $uri:preset1"
    # jalv runs in a process group of its own (setsid), so stopping it stops xvfb-run, its X server
    # and jalv itself: killing only the outer command would leave jalv connected to the JACK server.
    HOME="$tmp/home" LV2_PATH="$(dirname "$bundle")" setsid timeout 20 xvfb-run -a jalv.gtk3 -g -d $preset \
        -c quenmar_bass_out_trim=-24 -c quenmar_bass_reverb_type=1 -c quenmar_bass_gate_on=1 "$uri" \
        >"$tmp/jalv.out" 2>&1 &
    jalv=$!
    # jalv runs until it is stopped; the plug-in has spoken once the dump holds a value jalv did not send.
    for _ in $(seq 1 60); do
        grep -q "quenmar-bass:limiter_ceiling>" "$tmp/jalv.out" 2>/dev/null && break
        sleep 0.25
    done
    sleep 1
    kill -- -"$jalv" 2>/dev/null; wait "$jalv" 2>/dev/null

    # The last value the plug-in sent for each parameter; then the checks.
    python3 - "$tmp/jalv.out" "$uri" "$how" <<'PY' || fail=1
import re, sys
text, prefix, how = open(sys.argv[1], errors="replace").read(), sys.argv[2] + ":", sys.argv[3]
values = {}
for block in re.split(r"\n## ", text):
    if not block.startswith("Plugin => UI"):
        continue
    m = re.search(r"patch:property <([^>]+)> ;\s*patch:value \"([^\"]+)\"\^\^xsd:float", block)
    if m and m.group(1).startswith(prefix):
        values[m.group(1)[len(prefix):]] = float(m.group(2))
faults = []
if len(values) != 119:
    faults.append("jalv heard %d parameters from the plug-in, not 119" % len(values))
for id, want in (("out_trim", -24), ("reverb_type", 1), ("gate_on", 1), ("limiter_ceiling", -0.3), ("bypass", 0)):
    if id not in values or abs(values[id] - want) > 1e-4:
        faults.append("%s: jalv heard %s, not %g" % (id, values.get(id), want))
for f in faults:
    print("FAIL: %s: %s" % (how, f))
if not faults:
    print("%s: jalv heard all %d values; the command line's out_trim -24, reverb_type 1 and gate_on 1 among them" % (how, len(values)))
sys.exit(1 if faults else 0)
PY
done
exit $fail
