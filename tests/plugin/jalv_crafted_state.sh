#!/usr/bin/env bash
# The LV2 as a user runs it, under jalv on a JACK server with the dummy driver: a project whose
# embedded cabinet impulse is one of the crafted headers that killed or froze the framework's
# readers (a WAV they divided by zero over, one whose LIST chunk they walked forever, the AIFF
# ones, metadata chunks claiming 3 GiB) is loaded with `jalv -l`; the plug-in applies it on its
# message thread, keeps running for some seconds and quits within 20 s when jalv's input closes,
# with exit 0. Skipped (77) without jalv or jackd.
# Usage: jalv_crafted_state.sh QUENMAR CRAFTED_AUDIO_FILES LV2_FOLDER
set -u
q="$1" files="$2" lv2=$(realpath "$3")
uri=https://tamblewick.example/plugins/quenmar-bass
command -v jalv >/dev/null && command -v jackd >/dev/null && command -v jack_lsp >/dev/null || { echo "SKIP: jalv or jackd missing"; exit 77; }
embed="$(dirname "$0")/../support/embed_impulse.py"
. "$(dirname "$0")/dummy_jack.sh"
jack_in_step=0   # nothing is recorded here, and a frozen jalv is stopped from outside
"$files" "$tmp" >/dev/null || { echo "FAIL: crafted_audio_files"; exit 1; }
"$q" render --demo 1 --out "$tmp/o.wav" --state-out "$tmp/good.state" >/dev/null 2>&1 || { echo "FAIL: render"; exit 1; }

export JACK_NO_START_SERVER=1 LV2_PATH="$lv2"
start_jack 256 || { echo "FAIL: no JACK server"; exit 1; }

# project NAME FILE: a state folder jalv loads, whose project embeds FILE as the cabinet impulse.
project() {
    local dir="$tmp/state-$1"
    mkdir -p "$dir"
    "$embed" "$2" "$tmp/good.state" "$tmp/$1.state" || return 1
    cat >"$dir/manifest.ttl" <<EOF
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<state.ttl> a pset:Preset ; lv2:appliesTo <$uri> ; rdfs:seeAlso <state.ttl> .
EOF
    {
        printf '@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n'
        printf '@prefix state: <http://lv2plug.in/ns/ext/state#> .\n'
        printf '<> a pset:Preset ; lv2:appliesTo <%s> ; state:state [ <%s:StateString> "%s" ] .\n' \
            "$uri" "$uri" "$("$embed" --lv2-text "$tmp/$1.state")"
    } >"$dir/state.ttl"
}

# once NAME RUN: one jalv run of project RUN; prints why it failed, or nothing.
once() {
    rm -f "$tmp/in"
    mkfifo "$tmp/in"
    jalv -n "quen$2" -l "$tmp/state-$2" "$uri" <"$tmp/in" >"$tmp/jalv.log" 2>&1 &
    local pid=$! alive=1 rc
    exec 3>"$tmp/in"
    sleep 4
    kill -0 "$pid" 2>/dev/null || alive=0
    exec 3>&-
    for _ in $(seq 200); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid"
        wait "$pid" 2>/dev/null
        echo "jalv did not quit within 20 s of its input closing (a frozen message thread)"
    else
        wait "$pid" 2>/dev/null
        rc=$?
        if [ "$alive" = 0 ] || [ "$rc" != 0 ]; then
            echo "jalv exited $rc$([ "$alive" = 0 ] && echo ' before its input closed'):"
            tail -5 "$tmp/jalv.log"
        elif grep -q "Failed to load state" "$tmp/jalv.log"; then
            echo "jalv did not restore the state:"
            tail -5 "$tmp/jalv.log"
        fi
    fi
}

fail=0
run=0
for f in "$tmp"/crafted/{bits-65,adtl-past-the-end,comm-of-0-bytes,bits-48000-without-ssnd}.* "$tmp"/crafted/*-of-3-gib.*; do
    name=$(basename "$f")
    run=$((run + 1))
    project "$run" "$f" || { echo "FAIL: $name: embed"; fail=1; continue; }
    why=$(once "$name" "$run")
    [ -z "$why" ] || { echo "FAIL: $name: $why"; fail=1; }
done
[ "$fail" = 0 ] && echo "jalv ran and quit with $run crafted projects"
exit $fail
