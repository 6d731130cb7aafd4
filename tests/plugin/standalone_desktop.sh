#!/usr/bin/env bash
# The real Standalone on a desktop, each run in a home folder of its own:
#  - `--help` and `--version` print and exit 0, with a display or without; another argument is a
#    usage error (exit 1); without a display it says so and exits 1, instead of crashing;
#  - on a virtual display with no sound card and no JACK server it says no device was found, and
#    a click on the title bar's notice opens the Audio/MIDI settings; in full screen that notice
#    sits below the muted-input notice (when the user has muted the input), leaving its button
#    uncovered, and still opens the settings;
#  - SIGTERM ends it as closing the window does: exit 0, plug-in state and window place written;
#  - a dummy JACK server started here under a name of its own is the device it plays through: on
#    a first start a tone played into its input comes out of its output, beat for beat; with the
#    input muted by the user's saved choice, the output is digital silence; once the server has
#    gone, the title bar's notice shows and opens the settings;
#  - its window's class is the one the desktop entry names, so docks group the window with it.
#   standalone_desktop.sh STANDALONE DESKTOP_ENTRY
set -u
app=$1 entry=$2
# No JACK server but ours (none runs until the test starts it).
. "$(dirname "$0")/dummy_jack.sh"
# A loaded machine starts the Standalone, lays out its window and opens its dialogs late: every
# wait below is for what it waits for, up to this many seconds (exported for the desktop scripts).
export patience=120

# The command line, and no display.
HOME="$tmp/home-nodisplay" env -u DISPLAY -u WAYLAND_DISPLAY "$app" >"$tmp/nodisplay.out" 2>&1
rc=$?
[ "$rc" = 1 ] || say "without a display the exit was $rc, not 1"
grep -q "Quenmar Bass: no display was found" "$tmp/nodisplay.out" || say "without a display nothing said so: $(cat "$tmp/nodisplay.out")"
# Each case: arguments, exit, a line of the output. With a display a window would keep it running.
cases=("--help|0|^Usage: quenmar-bass \[--help \| --version\]$" "-h|0|^  --version  print the version and exit$"
       "--version|0|^Quenmar Bass [0-9]+\.[0-9]+\.[0-9]+$" "--bogus|1|^quenmar-bass: unknown argument '--bogus'$"
       "--help --bogus|1|unknown argument '--bogus'")
for display in none virtual; do
    for c in "${cases[@]}"; do
        IFS='|' read -r args want pattern <<<"$c"
        if [ "$display" = none ]; then
            HOME="$tmp/home-args" env -u DISPLAY -u WAYLAND_DISPLAY timeout $patience "$app" $args >"$tmp/args.out" 2>&1
        else
            HOME="$tmp/home-args" timeout $patience xvfb-run -a "$app" $args >"$tmp/args.out" 2>&1
        fi
        rc=$?
        if [ "$rc" = 124 ]; then
            say "'$args' ($display display) had not exited after $patience s"
        else
            [ "$rc" = "$want" ] || say "'$args' ($display display) exited $rc, not $want"
        fi
        grep -qE -- "$pattern" "$tmp/args.out" || say "'$args' ($display display) printed: $(head -3 "$tmp/args.out")"
    done
done

# Runs the Standalone on a virtual display with HOME=$1 and the script $2 (which sees $pid, the
# Standalone's output in $out and the helpers below), then ends it with SIGTERM. `within COMMAND`
# runs the command every quarter second until it succeeds, $patience seconds have passed or the
# Standalone has gone; `wait_for NAME` so waits for a window of that name.
on_desktop() {
    mkdir -p "$1"
    HOME="$1" out="$tmp/app.out" xvfb-run -a -s "-screen 0 1600x1200x24" bash -c '
        window() { xdotool search --name "$1" 2>/dev/null | head -1; }
        within() { for _ in $(seq 1 $((patience * 4))); do "$@" && return 0; kill -0 $pid 2>/dev/null || return 1; sleep 0.25; done; return 1; }
        shown() { [ -n "$(window "$1")" ]; }
        wait_for() { within shown "$1"; }
        "$0" >"$out" 2>&1 & pid=$!
        wait_for "Quenmar Bass\$" || { echo "no window appeared within $patience s"; kill $pid 2>/dev/null; exit 1; }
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

# A settings file in which the user has muted the input (the framework's switch).
muted_home() {
    mkdir -p "$1/.config"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="shouldMuteInput" val="1"/>\n</PROPERTIES>\n' \
        > "$1/.config/Quenmar Bass.settings"
}

# Mean greys in a full-screen picture PNG of width W: of the muted-input notice's button face
# beside its label, and of the no-device notice's face above its text; the script exits 0 when
# the button is dark (uncovered) and the notice pale (in place below it).
cat > "$tmp/notice-greys" <<'SH'
#!/usr/bin/env bash
greys=$(for patch in "4x2+$(($2 - 70))+8" "40x2+$(($2 / 2 - 20))+35"; do
    convert "$1" -crop "$patch" -colorspace gray -format "%[fx:mean] " info:
done)
echo $greys
awk -v b="${greys%% *}" -v n="${greys#* }" 'BEGIN { exit !(b < 0.5 && n > 0.8) }'
SH
chmod +x "$tmp/notice-greys"

# Full screen with no device and the input muted: the window fills the screen without a title
# bar; the muted-input notice's Settings button (dark, at the notice's right end) stays uncovered,
# and the no-device notice (pale yellow) shows below it on the editor's top edge.
muted_home "$tmp/home-full"
on_desktop "$tmp/home-full" '
    wid=$(window "Quenmar Bass\$")
    eval $(xdotool getwindowgeometry --shell "$wid")
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1 sleep 0.5 key F11 sleep 2
    # A loaded machine lays the window out late: its size and picture are taken again, once a
    # second up to $patience seconds, until both notices are in place (the checks below judge the
    # last ones).
    for _ in $(seq 1 $patience); do
        eval $(xdotool getwindowgeometry --shell "$wid")
        echo "$X $Y $WIDTH $HEIGHT" > "$out.full"
        import -window root "$out.png"
        "${out%/*}/notice-greys" "$out.png" $WIDTH >/dev/null && break
        sleep 1
    done
    xdotool mousemove $((X + WIDTH / 2)) $((Y + 44)) click 1
    wait_for "^Audio/MIDI Settings\$" && echo "settings opened" >> "$out.seen"
' || say "the Standalone did not start for full screen"
read -r fx fy fw fh < "$tmp/app.out.full" 2>/dev/null
if [ "${fw:-0}" -lt 1600 ] || [ "${fh:-0}" -lt 1200 ]; then
    say "F11 did not make the window fill the screen ($(cat "$tmp/app.out.full" 2>/dev/null))"
else
    read -r button notice <<<"$("$tmp/notice-greys" "$tmp/app.out.png" "$fw")"
    awk -v g="$button" 'BEGIN { exit !(g < 0.5) }' || say "in full screen the muted-input notice's button is covered (grey $button at its centre)"
    awk -v g="$notice" 'BEGIN { exit !(g > 0.8) }' || say "in full screen the no-device notice is not below the muted-input notice (grey $notice)"
    grep -q "settings opened" "$tmp/app.out.seen" 2>/dev/null || say "in full screen a click on the no-device notice did not open the Audio/MIDI settings"
fi
rm -f "$tmp/app.out.rc" "$tmp/app.out.png" "$tmp/app.out.seen"

# A dummy JACK server is the device: the Standalone's ports appear on it, and no notice.
start_jack 256 || say "no JACK server"
# A tone of 400 ms every second (jack_metro, 110 Hz) goes into in_1; jack_rec records the tone and
# both outputs side by side, sample for sample, for 8 s: each second gives 2 or 3 tenths that
# count as silent (how the tone falls across the tenths decides which), so a shorter take may
# hold fewer than the 8 the checks below ask for.
connect_tone='
    ports_up() { jack_lsp | grep -q "^Quenmar Bass:out_1$"; }
    within ports_up
    jack_lsp -c > "$out.ports"
    jack_metro -n tone -b 60 -f 110 -A 0.5 -D 400 >/dev/null 2>&1 & metro=$!
    for _ in $(seq 1 $((patience * 4))); do port=$(jack_lsp | grep "^tone:" | head -1); [ -n "$port" ] && break; kill -0 $metro 2>/dev/null || break; sleep 0.25; done
    jack_connect "$port" "Quenmar Bass:in_1"
'
record='
    sleep 1
    jack_rec -f "$out.wav" -d 8 -b 16 "$port" "Quenmar Bass:out_1" "Quenmar Bass:out_2" >/dev/null 2>&1
    kill $metro
'
# The Standalone's ports come before its sound (a loaded machine warms the amplifier up later):
# where it should sound, the take waits, second by second up to $patience seconds, until the
# output peaks above -30 dBFS.
await_sound='
    for _ in $(seq 1 $patience); do
        jack_rec -f "$out.probe.wav" -d 1 -b 16 "Quenmar Bass:out_1" >/dev/null 2>&1
        python3 -c "import struct, sys, wave; w = wave.open(sys.argv[1]); n = w.getnframes(); x = struct.unpack(\"<%dh\" % n, w.readframes(n)); sys.exit(max(map(abs, x), default=0) < 1036)" "$out.probe.wav" && break
        kill -0 $pid 2>/dev/null || break
    done
'
# Levels of the recording by tenths of a second: the output's lowest level (dBFS) where the tone
# plays, its highest where the tone has been silent for 0.2 s or more (the amplifier's tail has
# gone), and how many tenths of each.
levels() {
    python3 - "$1" <<'PY'
import math, struct, sys, wave
w = wave.open(sys.argv[1]); n = w.getnframes(); tenth = w.getframerate() // 10
frames = struct.unpack("<%dh" % (n * 3), w.readframes(n))
def db(x):
    r = math.sqrt(sum(v * v for v in x) / len(x)) / 32768 if x else 0
    return 20 * math.log10(r) if r > 0 else -200
tone, out = frames[0::3], frames[1::3]
playing, silent, quiet_for = [], [], 0
for i in range(0, n - tenth + 1, tenth):
    t = db(tone[i:i + tenth])
    quiet_for = quiet_for + 1 if t < -90 else 0
    if t > -20:
        playing.append(db(out[i:i + tenth]))
    elif quiet_for >= 3:
        silent.append(db(out[i:i + tenth]))
print(min(playing) if playing else -200, max(silent) if silent else 0, len(playing), len(silent))
PY
}
on_desktop "$tmp/home-jack" "$connect_tone$await_sound$record" || say "the Standalone did not start with JACK running"
grep -q "^Quenmar Bass:out_1$" "$tmp/app.out.ports" 2>/dev/null || say "the Standalone's ports are not on the JACK server: $(cat "$tmp/app.out.ports" 2>/dev/null)"
grep -q "No audio device" "$tmp/app.out" && say "with JACK running it still said no device was found"
grep -qx "exit 0" "$tmp/app.out.rc" 2>/dev/null || say "SIGTERM with JACK ended it with $(cat "$tmp/app.out.rc" 2>/dev/null)"
grep -qs 'name="shouldMuteInput" val="0"' "$tmp/home-jack/.config/Quenmar Bass.settings" ||
    say "the first start did not keep the input live in its settings"
# On a first start the tone comes out while it plays (above -30 dBFS in every tenth) and the
# output falls 40 dB or more once it has stopped.
read -r playing silent np ns <<<"$(levels "$tmp/app.out.wav" 2>&1)"
awk -v p="$playing" -v s="$silent" -v np="$np" -v ns="$ns" 'BEGIN { exit !(np >= 8 && ns >= 8 && p > -30 && s < p - 40) }' ||
    say "on a first start the tone did not come through: output $playing dBFS while it plays, $silent dBFS after ($np, $ns tenths)"
rm -f "$tmp/app.out.rc" "$tmp/app.out.wav"
# With the input muted by the user, the same tone gives digital silence.
muted_home "$tmp/home-jack-muted"
on_desktop "$tmp/home-jack-muted" "$connect_tone$record" || say "the Standalone did not start muted with JACK running"
read -r playing silent np ns <<<"$(levels "$tmp/app.out.wav" 2>&1)"
[ "$playing" = -200 ] && [ "${np:-0}" -ge 8 ] || say "with the input muted the output was not silent: $playing dBFS while the tone plays ($np tenths)"

# A JACK server that goes away while the Standalone plays through it closes the device without a
# word to the device manager, which keeps it as its device: the title bar's notice shows all the
# same and opens the settings.
start_jack 256 || say "no JACK server"
export jackd_pid
rm -f "$tmp/app.out.seen"
on_desktop "$tmp/home-jack-gone" '
    ports_up() { jack_lsp | grep -q "^Quenmar Bass:out_1$"; }
    within ports_up
    kill $jackd_pid
    eval $(xdotool getwindowgeometry --shell "$(window "Quenmar Bass\$")")
    # A click on the notice, once every 3 s (the notice comes within one), until the settings show.
    for _ in $(seq 1 $((patience / 3))); do
        xdotool mousemove $((X + 300)) $((Y + 12)) click 1
        for _ in $(seq 1 12); do shown "^Audio/MIDI Settings\$" && break 2; sleep 0.25; done
    done
    shown "^Audio/MIDI Settings\$" && echo "settings opened" >> "$out.seen"
' || say "the Standalone did not start with JACK running"
wait "$jackd_pid" 2>/dev/null
jackd_pid=""
grep -q "settings opened" "$tmp/app.out.seen" 2>/dev/null || say "once the JACK server had gone, no notice in the title bar opened the Audio/MIDI settings"
exit $fail
