#!/usr/bin/env bash
# quenmar model info and model run on capture containers: a factory namz reads as the model it
# holds, exactly as its unpacked JSON does, and runs to the same samples; a container that does
# not unpack is refused with one line that names namz info.
set -u
. "$(dirname "$0")/expect.sh"
factory="$2/resources/data/Factory"

python3 - "$tmp" <<'PY'
import math, struct, sys
n = 4800
xs = [0.3 * math.sin(2 * math.pi * 82.4 * i / 48000) * math.exp(-3 * i / 48000) for i in range(n)]
data = struct.pack('<%df' % n, *xs)
fmt = struct.pack('<HHIIHH', 3, 1, 48000, 48000 * 4, 4, 32)
body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data
open(sys.argv[1] + '/note.wav', 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
PY

for capture in "$factory/Quenmar Reference Preamp Lite.namz" "$factory/Quenmar Reference Preamp/gain-5.namz"; do
    "$q" namz unpack "$capture" "$tmp/plain.nam" >/dev/null || { echo "FAIL: namz unpack $capture"; fail=1; continue; }
    for form in "" --json; do
        from_namz=$("$q" model info "$capture" $form 2>&1) || { echo "FAIL: model info $capture $form: $from_namz"; fail=1; }
        from_json=$("$q" model info "$tmp/plain.nam" $form 2>&1)
        # The file name is the only line allowed to differ.
        if [ "$(grep -v '"file"' <<<"$from_namz")" != "$(grep -v '"file"' <<<"$from_json")" ] || ! grep -q 'architecture.*WaveNet' <<<"$from_namz"; then
            echo "FAIL: model info $form of $capture differs from its unpacked model:"; diff <(echo "$from_namz") <(echo "$from_json") | head -5
            fail=1
        fi
    done
    "$q" model run "$capture" "$tmp/note.wav" "$tmp/from-namz.wav" || fail=1
    "$q" model run "$tmp/plain.nam" "$tmp/note.wav" "$tmp/from-json.wav" || fail=1
    cmp -s "$tmp/from-namz.wav" "$tmp/from-json.wav" || { echo "FAIL: model run of $capture differs from its unpacked model"; fail=1; }
done

# Containers that do not unpack: the magic alone, a later version, a truncated factory capture.
printf 'NAMZ' >"$tmp/magic.namz"
printf 'NAMZ\x03\x00\x00\x00\x00\x00' >"$tmp/v3.namz"
head -c 600 "$factory/Quenmar Reference Preamp Lite.namz" >"$tmp/cut.namz"
for bad in magic v3 cut; do
    for verb in info run; do
        args=("$tmp/$bad.namz"); [ $verb = run ] && args+=("$tmp/note.wav" "$tmp/out.wav")
        out=$("$q" model $verb "${args[@]}" 2>&1); rc=$?
        if [ $rc != 2 ] || [ "$(wc -l <<<"$out")" != 1 ] || ! grep -q "^quenmar: model '.*$bad.namz': a namz container that does not unpack (quenmar namz info shows what it holds)$" <<<"$out"; then
            echo "FAIL: model $verb $bad.namz -> exit $rc:"; echo "$out" | head -3
            fail=1
        fi
    done
done
# A model file past the bound the plug-in reads a capture by is refused by its size, unread: sparse
# files that open as a model's text (64 GiB would not fit in memory).
for size in 134217729 68719476736; do
    printf '{"version": "0.5.4", "architecture": "Linear", "weights": [' >"$tmp/large.nam"
    truncate -s "$size" "$tmp/large.nam"
    refused "large.nam': $size bytes, larger than any model file \\(at most 128 MiB\\)" -- "$q" model info "$tmp/large.nam"
    refused "larger than any model file" -- "$q" model run "$tmp/large.nam" "$tmp/note.wav" "$tmp/out.wav"
done
rm -f "$tmp/large.nam"
# A model file within the size bound whose text would be held in gigabytes (some 64 million weights of
# two bytes each) is refused before it is parsed, in bounded address space.
python3 -c 'import sys; open(sys.argv[1], "w").write("{\"version\":\"0.5.4\",\"architecture\":\"Linear\",\"config\":{\"receptive_field\":1,\"bias\":false},\"weights\":[" + ",".join(["0"] * ((1 << 26) - 100)) + "]}")' "$tmp/zeros.nam"
refused "model '.*zeros.nam': capture: more than 16777216 weights, the most a capture is loaded with$" -- "$q" model info "$tmp/zeros.nam"
refused "model '.*zeros.nam': capture: more than 16777216 weights" -- "$q" model run "$tmp/zeros.nam" "$tmp/note.wav" "$tmp/out.wav"
rm -f "$tmp/zeros.nam"
# namz pack writes no container the plug-in would refuse to load: a model text past the read bound
# (a real model padded with blanks, which parses and packs) and one of more weights than a capture
# is loaded with are refused naming the bound, and nothing is written.
"$q" namz unpack "$factory/Quenmar Reference Preamp Lite.namz" "$tmp/padded.nam" >/dev/null || fail=1
head -c $((134217729 - $(stat -c %s "$tmp/padded.nam"))) /dev/zero | tr '\0' ' ' >>"$tmp/padded.nam"
python3 -c 'import sys; open(sys.argv[1], "w").write("{\"version\":\"0.5.4\",\"architecture\":\"Linear\",\"config\":{\"receptive_field\":1,\"bias\":false},\"weights\":[" + ",".join(["0"] * ((1 << 24) + 1)) + "]}")' "$tmp/many.nam"
refused "padded.nam': 134217729 bytes, larger than any model file \\(at most 128 MiB\\)" -- "$q" namz pack "$tmp/padded.nam" "$tmp/packed.namz"
refused "cannot pack '.*many.nam': it holds more than 16777216 weights, the most a capture is loaded with$" \
    -- "$q" namz pack "$tmp/many.nam" "$tmp/packed.namz"
[ -e "$tmp/packed.namz" ] && { echo "FAIL: namz pack wrote a container no load reads"; fail=1; }
# The most weights a capture is loaded with pack within the same 600 MiB of address space, and a
# text of more values besides its weights than a model holds is refused naming the bound.
python3 -c 'import sys; open(sys.argv[1], "w").write("{\"version\":\"0.5.4\",\"architecture\":\"Linear\",\"config\":{\"receptive_field\":1,\"bias\":false},\"weights\":[" + ",".join(["-0.25"] * (1 << 24)) + "]}")' "$tmp/most.nam"
out=$( (ulimit -v 614400; timeout 60 "$q" namz pack "$tmp/most.nam" "$tmp/most.namz") 2>&1 ) || { echo "FAIL: namz pack of 2^24 weights under 600 MiB: $out"; fail=1; }
python3 -c 'import sys; open(sys.argv[1], "w").write("{\"version\":\"0.5.4\",\"metadata\":{\"loss\":[" + ",".join(["0"] * (1 << 20)) + "]}}")' "$tmp/values.nam"
refused "cannot pack '.*values.nam': it holds more than 1048576 values besides its weights$" -- "$q" namz pack "$tmp/values.nam" "$tmp/packed.namz"
rm -f "$tmp/most.nam" "$tmp/most.namz" "$tmp/values.nam"
# A container of millions of weights whose text fits the unpack bound unpacks within the same
# 600 MiB, to a text that packs back to the same container.
python3 -c 'import sys; open(sys.argv[1], "w").write("{\"version\":\"0.5.4\",\"architecture\":\"Linear\",\"config\":{\"receptive_field\":1,\"bias\":false},\"weights\":[" + ",".join(["0"] * 12000000) + "]}")' "$tmp/wide.nam"
"$q" namz pack --f16 "$tmp/wide.nam" "$tmp/wide.namz" >/dev/null || fail=1
out=$( (ulimit -v 614400; timeout 60 "$q" namz unpack "$tmp/wide.namz" "$tmp/wide-back.nam") 2>&1 ) || { echo "FAIL: namz unpack of 12 million weights under 600 MiB: $out"; fail=1; }
"$q" namz pack --f16 "$tmp/wide-back.nam" "$tmp/wide-again.namz" >/dev/null && cmp -s "$tmp/wide.namz" "$tmp/wide-again.namz" \
    || { echo "FAIL: the unpacked text of a wide container does not pack back to it"; fail=1; }
rm -f "$tmp/wide.nam" "$tmp/wide.namz" "$tmp/wide-back.nam" "$tmp/wide-again.namz"
# A legal model of twelve million weights (one WaveNet array of 1000 channels), as a text and as a
# container, reads and runs within the same 600 MiB, its weights read straight into floats, and
# both forms give the same record and samples: with short weights the container unpacks to a text
# the loader reads (big), with longer ones its text would be past that bound and it is built from
# its tensors, as the plug-in builds it (long).
python3 - "$tmp" <<'PY'
import json, math, struct, sys
C, dilations = 1000, [1, 2, 3]
layer = {"input_size": 1, "condition_size": 1, "channels": C, "head_size": 1, "head_bias": True, "kernel_size": 3,
         "dilations": dilations, "activation": "Tanh"}
count = len(dilations) * (4 * C * C + 3 * C) + 2 * C + 2
for name, values in (("big", ["0", "0.5", "0", "-0.5", "0.25"]), ("long", ["0.001", "-0.002", "0.0005", "-0.001"])):
    with open(sys.argv[1] + "/" + name + ".nam", "w") as f:
        f.write('{"version":"0.5.4","architecture":"WaveNet","sample_rate":48000,"config":'
                + json.dumps({"layers": [layer], "head_scale": 0.02}) + ',"weights":[')
        f.write(",".join(values[i % len(values)] for i in range(count)) + "]}")
n = 480
data = struct.pack('<%df' % n, *[0.3 * math.sin(2 * math.pi * 82.4 * i / 48000) for i in range(n)])
fmt = struct.pack('<HHIIHH', 3, 1, 48000, 48000 * 4, 4, 32)
body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data
open(sys.argv[1] + '/short.wav', 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
PY
for name in big long; do
    "$q" namz pack "$tmp/$name.nam" "$tmp/$name.namz" >/dev/null || fail=1
    for form in $name.nam $name.namz; do
        out=$( (ulimit -v 614400; timeout 60 "$q" model info "$tmp/$form") 2>&1 ) && grep -qx 'weights: 12011002' <<<"$out" \
            || { echo "FAIL: model info of $form (12 million weights) under 600 MiB: $(tail -2 <<<"$out")"; fail=1; }
        echo "$out" >"$tmp/$form.info"
        out=$( (ulimit -v 614400; timeout 60 "$q" model run "$tmp/$form" "$tmp/short.wav" "$tmp/$form.wav") 2>&1 ) \
            || { echo "FAIL: model run of $form (12 million weights) under 600 MiB: $(tail -2 <<<"$out")"; fail=1; }
    done
    cmp -s "$tmp/$name.nam.info" "$tmp/$name.namz.info" || { echo "FAIL: model info of $name.namz differs from its text's"; fail=1; }
    # The plug-in's own loader, through the amplifier stage of both slots, reads the text alike.
    [ $name = big ] && { out=$( (ulimit -v 614400; timeout 60 "$q" rig play "$tmp/big.nam" "$tmp/short.wav" "$tmp/played.wav") 2>&1 ) \
        || { echo "FAIL: rig play of big.nam (12 million weights) under 600 MiB: $(tail -2 <<<"$out")"; fail=1; }; }
    cmp -s "$tmp/$name.nam.wav" "$tmp/$name.namz.wav" || { echo "FAIL: $name.namz runs to other samples than its text"; fail=1; }
    rm -f "$tmp/$name".nam* "$tmp/$name".namz*
done
rm -f "$tmp/short.wav" "$tmp/played.wav"
rm -f "$tmp/padded.nam" "$tmp/many.nam"
[ -e "$tmp/out.wav" ] && { echo "FAIL: a refused container left an output file"; fail=1; }
exit $fail
