#!/usr/bin/env bash
# The plug-in in a real DAW: Debian's Ardour 7, headless (ardour7-lua, ardour7-export) on a dummy
# JACK server, with the plug-in installed as a user installs it (scripts/install --user into a
# home folder of its own). For each format, in a session of its own:
#  - Ardour finds the plug-in (the VST3 once Ardour's scanner has indexed the bundle) and inserts
#    it on a mono track; the test sets its Gain to 8 from the host (the VST3's parameter, the
#    LV2's property);
#  - the track's region (bass notes from fluidsynth's General MIDI font) plays through it in real
#    time, and the track's meter shows its sound;
#  - the session is saved and reopened (the plug-in is there; the VST3's Gain reads 8 again), played
#    again and bounced with ardour7-export;
#  - the bounce is the plug-in's sound with the Gain the session kept: tenth by tenth of a second
#    within 1.5 dB of `quenmar render` of the same notes at that Gain, and further from the render
#    at the other Gain.
# Prints one line per format for the README's list of hosts. Exit 77 (skipped) without Ardour.
#   ardour_hosts.sh SOURCE_DIR BUILD_DIR
set -u
src=$1 build=$2
here=$(cd "$(dirname "$0")" && pwd)
for tool in ardour7-lua ardour7-export jackd fluidsynth; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done
font=/usr/share/sounds/sf2/FluidR3_GM.sf2
[ -f "$font" ] || { echo "no $font (fluid-soundfont-gm): skipped"; exit 77; }
. "$here/dummy_jack.sh"
unset QUEN_DATA_DIR QUEN_USER_DATA_DIR QUEN_COMMON_DATA_DIR QUEN_HOME_DIR XDG_DATA_HOME XDG_CONFIG_HOME LV2_PATH VST3_PATH
export HOME="$tmp/home" XDG_DATA_DIRS="$tmp/no-shared-data"
mkdir -p "$HOME"
"$src/scripts/install" --no-build --build-dir "$build" --user >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; exit 1; }
# Ardour reads the VST3 from its scanner's index, and takes an index only when it is newer than
# the bundle by the second: the scan waits for the next one.
sleep 1.1
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q "$HOME/.vst3/Quenmar Bass.vst3" ||
    say "Ardour's VST3 scanner refused the bundle"

# The notes, and the plug-in's own render of them at both Gains.
python3 "$here/ardour_audio.py" notes "$tmp/bass.mid"
fluidsynth -ni -q -F "$tmp/bass-stereo.wav" -r 48000 "$font" "$tmp/bass.mid" >/dev/null 2>&1 ||
    { echo "FAIL: fluidsynth rendered nothing"; exit 1; }
record_s=4
quenmar="$HOME/.local/bin/quenmar"

# Faults of Ardour's own, recognised from a step's backtraces (ardour_faults.sh): a step that
# meets one runs again, up to three tries in all (JACK's misread requests come in runs on a
# loaded machine), a new session when it creates one and on a new JACK server when it plays
# through JACK, and the test prints which it met. Any other stall or crash fails the test
# with the backtraces of every thread involved.
. "$here/ardour_faults.sh"

# Runs one Ardour command for STEP of session S (its output in $tmp/S.STEP.log) for at most
# LIMIT seconds; again after a fault of Ardour's own, up to three tries, saying so.
#   ardour_step STEP S LIMIT COMMAND...
ardour_step() {
    local step=$1 s=$2 limit=$3 log="$tmp/$2.$1.log" rc attempt why each
    shift 3
    for attempt in 1 2 3; do
        [ "$step" = create ] && rm -rf "${tmp:?}/$s"
        # An export is watched for its deadlock; a step through JACK is not stopped to look.
        watch=$([ "$step" = export ] && echo deadlocked) bounded "$limit" "$log" "$@"
        rc=$?
        why=$(ardour_fault "$log") || break
        rc=1
        [ $attempt -lt 3 ] || break
        echo "$s: the $step step runs again (try $((attempt + 1)) of 3): $why"
        for each in "$log" "$log.stall" "$log.crash"; do [ -e "$each" ] && mv "$each" "${each/.log/.try$attempt.log}"; done
        if [ "$step" != export ]; then start_jack 1024 || return 1; fi
    done
    [ $rc = 0 ] && return 0
    say "$s: the $step step ended with $rc${why:+ ($why, on all three tries)}: $(grep -iE "error|assert|JACK|free|corrupt" "$log" | head -3)"
    for each in "$log.stall" "$log.crash"; do
        [ -e "$each" ] && [ -z "$why" ] && { echo "backtraces ($each):"; cat "$each"; }
    done
    return 1
}

# Runs one step of ardour_session.lua; its lines for the test go to $tmp/STEP.
session() {
    ardour_step "$1" "$2" 180 env STEP="$1" SESSION_DIR="$tmp/$2" SESSION_NAME="$2" RECORD_S=$record_s FORMAT="$3" \
        PLUGIN_ID="$4" GAIN="${5:-}" ardour7-lua "$here/ardour_session.lua"
    local rc=$?
    grep "^quen " "$tmp/$2.$1.log" | cut -c6- > "$tmp/$1"
    return $rc
}

for format in vst3 lv2; do
    if [ $format = vst3 ]; then id=ABCDEF019182FAEB546D6277516E6D62 gain=0.8 kept=8 other=5
    else id=https://tamblewick.example/plugins/quenmar-bass gain=8 kept=8 other=5; fi
    s="session-$format"
    # A JACK server of its own for each format, with periods long enough for a loaded machine.
    start_jack 1024 || { say "$format: no JACK server"; continue; }
    session create "$s" $format "$id" "$gain" || continue
    grep -q "^inserted Quenmar Bass" "$tmp/create" || { say "$format: not inserted: $(cat "$tmp/create")"; continue; }
    region=$(ls "$tmp/$s/interchange/$s/audiofiles/"*.wav 2>/dev/null | head -1)
    [ -n "$region" ] || { say "$format: no region was recorded"; continue; }
    python3 "$here/ardour_audio.py" fill "$region" "$tmp/bass-stereo.wav"
    rm -rf "$tmp/$s/peaks/"*
    session play "$s" $format "$id" || continue
    played=$(cat "$tmp/play")
    grep -q "^reopened Quenmar Bass" <<<"$played" || say "$format: the reopened session lost the plug-in: $played"
    # Headless Ardour reads an LV2 property back from its own control, which holds only what the
    # host last set and is not saved with the session (it reads 0 after reopening): headless
    # Ardour never asks the plug-in for its values (patch:Get), and its controls take nothing
    # from the plug-in's messages. What the LV2 kept is judged by the bounce below.
    if [ $format = vst3 ]; then
        awk '$1 == "gain" { exit !($2 > 0.799 && $2 < 0.801) }' <<<"$played" || say "$format: the Gain after reopening: $played"
    fi
    peak=$(awk '$1 == "played" { print $3 }' <<<"$played")
    awk -v p="${peak:--200}" 'BEGIN { exit !(p > -30) }' || say "$format: nothing played through it in real time (meter peak $peak dBFS)"
    # The bounce is offline, on Ardour's own dummy back-end; bounded as a step is.
    ardour_step export "$s" 180 ardour7-export -b float -o "$tmp/$format-bounce.wav" "$tmp/$s" "$s" || continue
    # The plug-in's own render of the region's samples at the Gain kept and at the other.
    for g in $kept $other; do
        "$quenmar" render --in "$region" --out "$tmp/render-$g.wav" --set preamp_gain=$g >/dev/null 2>&1 ||
            say "$format: quenmar render at Gain $g failed"
    done
    read -r loud near far <<<"$(python3 "$here/ardour_audio.py" compare "$tmp/$format-bounce.wav" "$tmp/render-$kept.wav" "$tmp/render-$other.wav" | tr '\n' ' ')"
    [ "${loud:-0}" -ge 20 ] || say "$format: the bounce holds $loud tenths of sound, not the notes' 27"
    awk -v n="${near:-99}" -v f="${far:-0}" 'BEGIN { exit !(n <= 1.5 && f > n) }' || {
        say "$format: the bounce is not the plug-in's sound at Gain $kept: $near dB from that render, $far dB from Gain $other"
        echo "tenths of the bounce and of the render at Gain $kept (dBFS):"
        python3 "$here/ardour_audio.py" levels "$tmp/$format-bounce.wav" "$tmp/render-$kept.wav"
    }
    echo "$format: inserted, played in real time (peak $peak dBFS), saved, reopened, bounced; the bounce is within $near dB of quenmar render at Gain $kept ($far dB from Gain $other)"
done
exit $fail
