#!/usr/bin/env bash
# What the Standalone writes over what a user already has, on a virtual display. Options > "Save
# current state...", driven with xdotool, over the name picked: a link to a private file (0600)
# stays a link and its target gets the state and keeps its mode; a replaced file keeps its mode
# (0640); a FIFO stays a FIFO and its reader gets the state; a FIFO nobody reads is refused at
# once. Each save is confirmed over the chooser's "File already exists" question. Then SIGTERM, with the settings file a link to a
# private file kept elsewhere: the link stays and its target gets the settings and keeps its mode.
# Arguments: the Standalone. Exit 77 (skipped) where xdotool is missing.
set -u
if [ "${1:-}" != --inside ]; then
  command -v xdotool >/dev/null || { echo "xdotool is not installed: skipped"; exit 77; }
  home="$(mktemp -d)"
  trap 'rm -rf "$home"' EXIT
  HOME="$home" xvfb-run -a -s "-screen 0 1600x1200x24" bash "$0" --inside "$1"
  exit $?
fi

app="$2"
files="$HOME/files"
mkdir -p "$files" "$HOME/.config" "$HOME/kept"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="shouldMuteInput" val="0"/>\n</PROPERTIES>\n' \
  > "$HOME/kept/quenmar.settings"
chmod 600 "$HOME/kept/quenmar.settings"
settings="$HOME/.config/Quenmar Bass.settings"
ln -s ../kept/quenmar.settings "$settings"
fail=0
failed() { echo "FAIL: $*"; fail=1; }
"$app" >/dev/null 2>&1 & pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT

window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
. "$(dirname "$0")/standalone_within.sh"
shown() { [ -n "$(window "$1")" ]; }
gone() { [ -z "$(window "$1")" ]; }
patience=120

within $patience shown "Quenmar Bass\$" || { echo "no window named \"Quenmar Bass\" appeared within $patience s"; exit 1; }
sleep 2

# Saves the state to $1 through the Options menu and confirms the overwrite (at $confirmed);
# fails when a step's window does not come or go.
save_to() {
  eval $(xdotool getwindowgeometry --shell "$(window "Quenmar Bass\$")")
  xdotool mousemove $((X + 35)) $((Y + 12)) click 1 sleep 1 key Down Return
  within 30 shown "^Save current state\$" || { failed "$1: the save dialog did not open"; return 1; }
  eval $(xdotool getwindowgeometry --shell "$(window "^Save current state\$")")
  # The file name box, then its path; the first Return goes to the file's folder, the second saves.
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 62)) click 1 sleep 0.3 key ctrl+a
  xdotool type --delay 20 "$1"
  xdotool sleep 0.5 key Return sleep 1 key Return
  within 30 shown "^File already exists\$" || { failed "$1: no question whether to overwrite it"; return 1; }
  xdotool key Return
  confirmed=$(date +%s.%N)
  within 30 gone "^Save current state\$" || { failed "$1: the save dialog stayed open"; return 1; }
  sleep 1
}

# A link to a private file.
printf old > "$files/private.state"
chmod 600 "$files/private.state"
ln -s private.state "$files/link.state"
if save_to "$files/link.state"; then
  [ -L "$files/link.state" ] || failed "the link was replaced by a $(stat -c %F "$files/link.state")"
  [ "$(stat -c %a "$files/private.state")" = 600 ] || failed "the link's target is now of mode $(stat -c %a "$files/private.state"), not 600"
  [ "$(stat -c %s "$files/private.state")" -gt 1000 ] || failed "the link's target did not get the state ($(stat -c %s "$files/private.state") bytes)"
fi

# A file of a mode of the user's own.
printf old > "$files/shared.state"
chmod 640 "$files/shared.state"
if save_to "$files/shared.state"; then
  [ "$(stat -c %a "$files/shared.state")" = 640 ] || failed "the replaced file is now of mode $(stat -c %a "$files/shared.state"), not 640"
  cmp -s "$files/shared.state" "$files/private.state" || failed "the replaced file does not hold the state"
fi

# A FIFO a reader waits on.
mkfifo "$files/pipe.state"
timeout 60 cat "$files/pipe.state" > "$files/got" & reader=$!
if save_to "$files/pipe.state"; then
  wait $reader
  [ -p "$files/pipe.state" ] || failed "the FIFO was replaced by a $(stat -c %F "$files/pipe.state")"
  cmp -s "$files/got" "$files/private.state" || failed "the FIFO's reader got $(stat -c %s "$files/got") bytes, not the state"
fi
kill $reader 2>/dev/null

# A FIFO nobody reads: refused at once with why, the window not held for a reader that never
# comes (the writer's own wait is ten seconds).
mkfifo "$files/unread.state"
if save_to "$files/unread.state"; then
  within 30 shown "^Error whilst saving\$" || failed "no refusal was said for a FIFO nobody reads"
  took=$(echo "$(date +%s.%N) - $confirmed" | bc)
  [ "$(echo "$took < 5" | bc)" = 1 ] || failed "the refusal for a FIFO nobody reads took $took s"
  [ -p "$files/unread.state" ] || failed "the unread FIFO was replaced by a $(stat -c %F "$files/unread.state")"
  xdotool key Return
  within 30 gone "^Error whilst saving\$" || failed "the refusal did not close"
fi

# The settings file, written as the Standalone ends.
kill -TERM $pid; wait $pid
[ -L "$settings" ] || failed "the settings link was replaced by a $(stat -c %F "$settings")"
[ "$(stat -c %a "$HOME/kept/quenmar.settings")" = 600 ] || failed "the settings are now of mode $(stat -c %a "$HOME/kept/quenmar.settings"), not 600"
for key in filterState windowX audioSetup; do
  grep -q "name=\"$key\"" "$HOME/kept/quenmar.settings" || failed "the settings link's target holds no $key"
done
exit $fail
