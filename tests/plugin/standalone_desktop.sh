#!/usr/bin/env bash
# The real Standalone on a desktop, each run in a home folder of its own:
#  - without a display it says so and exits 1 (also with --help), instead of crashing;
#  - on a virtual display with no sound card and no JACK server it says no device was found, and
#    a click on the title bar's notice opens the Audio/MIDI settings;
#  - SIGTERM ends it as closing the window does: exit 0, plug-in state and window place written;
#  - a dummy JACK server started here under a name of its own is the device it plays through;
#  - its window's class is the one the desktop entry names, so docks group the window with it.
#   standalone_desktop.sh STANDALONE DESKTOP_ENTRY
set -u
app=$1 entry=$2
tmp=$(mktemp -d)
jackd_pid=""
cleanup() {
    [ -n "$jackd_pid" ] && kill "$jackd_pid" 2>/dev/null && wait "$jackd_pid" 2>/dev/null
    rm -rf -- "$tmp"
}
trap cleanup EXIT
fail=0
say() { echo "FAIL: $*"; fail=1; }
# No JACK server but ours, under a name no other run uses; no sound server reservation.
export JACK_DEFAULT_SERVER="quenmar-test-$$-$RANDOM" JACK_NO_AUDIO_RESERVATION=1

# No display.
for args in "" "--help"; do
    HOME="$tmp/home-nodisplay" env -u DISPLAY -u WAYLAND_DISPLAY "$app" $args >"$tmp/nodisplay.out" 2>&1
    rc=$?
    [ "$rc" = 1 ] || say "without a display ($args) the exit was $rc, not 1"
    grep -q "Quenmar Bass: no display was found" "$tmp/nodisplay.out" || say "without a display ($args) nothing said so: $(cat "$tmp/nodisplay.out")"
done

# Runs the Standalone on a virtual display with HOME=$1 and the script $2 (which sees $pid, the
# Standalone's output in $out and the helpers below), then ends it with SIGTERM.
on_desktop() {
    mkdir -p "$1"
    HOME="$1" out="$tmp/app.out" xvfb-run -a -s "-screen 0 1600x1200x24" bash -c '
        window() { xdotool search --name "$1" 2>/dev/null | head -1; }
        wait_for() { for _ in $(seq 1 120); do [ -n "$(window "$1")" ] && return 0; kill -0 $pid 2>/dev/null || return 1; sleep 0.25; done; return 1; }
        "$0" >"$out" 2>&1 & pid=$!
        wait_for "Quenmar Bass\$" || { echo "no window appeared"; kill $pid 2>/dev/null; exit 1; }
        sleep 1
        eval "$1"
        kill -TERM $pid; wait $pid; echo "exit $?" >> "$out.rc"
    ' "$app" "$2"
}

# No device: said on standard error and in the title bar, which opens the settings.
on_desktop "$tmp/home-nodevice" '
    eval $(xdotool getwindowgeometry --shell "$(window "Quenmar Bass\$")")
    xdotool mousemove $((X + 300)) $((Y + 12)) click 1
    wait_for "^Audio/MIDI Settings\$" && echo "settings opened" >> "$out.seen"
    xprop -id "$(window "Quenmar Bass\$")" WM_CLASS > "$out.class"
' || say "the Standalone did not start on the virtual display"
grep -q "No audio device was found. Start JACK or connect a sound card, then choose it under Options > Audio/MIDI Settings." \
    "$tmp/app.out" || say "no word that no audio device was found: $(tail -3 "$tmp/app.out")"
grep -q "settings opened" "$tmp/app.out.seen" 2>/dev/null || say "a click on the title bar's notice did not open the Audio/MIDI settings"
wm_class=$(grep -o '"[^"]*"$' "$tmp/app.out.class" 2>/dev/null | tr -d '"')
startup=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ -n "$startup" ] && [ "$wm_class" = "$startup" ] || say "the window's class \"$wm_class\" is not the desktop entry's StartupWMClass \"$startup\""

# The SIGTERM that ended the run above wrote what closing the window writes.
grep -qx "exit 0" "$tmp/app.out.rc" 2>/dev/null || say "SIGTERM ended it with $(cat "$tmp/app.out.rc" 2>/dev/null)"
settings="$tmp/home-nodevice/.config/Quenmar Bass.settings"
for key in filterState windowX audioSetup; do
    grep -q "name=\"$key\"" "$settings" 2>/dev/null || say "after SIGTERM the settings file holds no $key"
done
rm -f "$tmp/app.out.rc" "$tmp/app.out.seen"

# A dummy JACK server is the device: the Standalone's ports appear on it, and no notice.
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$tmp/jackd.out" 2>&1 & jackd_pid=$!
for _ in $(seq 1 80); do jack_lsp >/dev/null 2>&1 && break; sleep 0.25; done
jack_lsp >/dev/null 2>&1 || say "the dummy JACK server did not start: $(tail -3 "$tmp/jackd.out")"
on_desktop "$tmp/home-jack" '
    for _ in $(seq 1 40); do jack_lsp | grep -q "^Quenmar Bass:out_1$" && break; sleep 0.25; done
    jack_lsp -c > "$out.ports"
' || say "the Standalone did not start with JACK running"
grep -q "^Quenmar Bass:out_1$" "$tmp/app.out.ports" 2>/dev/null || say "the Standalone's ports are not on the JACK server: $(cat "$tmp/app.out.ports" 2>/dev/null)"
grep -q "No audio device" "$tmp/app.out" && say "with JACK running it still said no device was found"
grep -qx "exit 0" "$tmp/app.out.rc" 2>/dev/null || say "SIGTERM with JACK ended it with $(cat "$tmp/app.out.rc" 2>/dev/null)"
exit $fail
