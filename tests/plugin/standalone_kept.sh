#!/usr/bin/env bash
# Two Standalones of one user, driven with xdotool on a virtual display: the window's size, the
# lever and the strings switch are kept between runs, and neither instance undoes what the player
# changed in the other. The first gets a new size and its lever moved to FAST with the wheel, the
# second its strings switch clicked to 4STR; the second is closed last. A third run opens at the
# kept size with the lever at FAST and the switch at 4STR, whatever the last one closed held.
# Arguments: the Standalone. Exit 77 (skipped) where xdotool is missing.
set -u
if [ "${1:-}" != --inside ]; then
  command -v xdotool >/dev/null || { echo "xdotool is not installed: skipped"; exit 77; }
  home="$(mktemp -d)"
  trap 'rm -rf "$home"' EXIT
  HOME="$home" xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" --inside "$1"
  exit $?
fi

app="$2"
mkdir -p "$HOME"
fail=0
failed() { echo "FAIL: $*"; fail=1; }
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null' EXIT

# Starts a Standalone and sets $win to the id of its window once the window shows (fails after
# 30 s without one).
known=""
start() {
  "$app" >/dev/null 2>&1 & pids+=($!)
  local id
  for _ in $(seq 1 120); do
    sleep 0.25
    for id in $(xdotool search --onlyvisible --name "Quenmar Bass" 2>/dev/null); do
      case " $known " in *" $id "*) ;; *) known="$known $id"; sleep 2; win="$id"; return 0 ;; esac
    done
  done
  return 1
}
# Ends the instance started n-th (0-based) as closing its window does.
stop() { kill -TERM "${pids[$1]}"; wait "${pids[$1]}" 2>/dev/null; }

# The screen point of face point (x, y) in window $1: the face is letterboxed 1672 x 941 into the
# editor at the window's bottom, its width setting the scale.
at() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  awk -v x="$2" -v y="$3" -v X="$X" -v Y="$Y" -v W="$WIDTH" -v H="$HEIGHT" \
    'BEGIN { s = W / 1672; printf "%d %d", X + x * s, Y + H - 941 * s + y * s }'
}
settings() { find "$HOME/.local/share/Tamblewick" -name settings.json -exec cat {} + 2>/dev/null; }
size() { xdotool getwindowgeometry --shell "$1" | awk -F= '/^WIDTH/ { w = $2 } /^HEIGHT/ { h = $2 } END { print w "x" h }'; }

start || { echo "FAIL: the first Standalone showed no window"; exit 1; }
first="$win"
first_size="$(size "$first")"
start || { echo "FAIL: the second Standalone showed no window"; exit 1; }
second="$win"
xdotool windowmove "$second" 700 300

# The first: a larger window, and the wheel down over the lever (SLOW to FAST).
xdotool windowraise "$first" windowsize "$first" 1400 900
sleep 1.5
# shellcheck disable=SC2046
xdotool mousemove $(at "$first" 216 852) sleep 0.3 click 5
sleep 1
# The second: a click on the strings switch (5STR to 4STR).
xdotool windowraise "$second"
sleep 0.3
# shellcheck disable=SC2046
xdotool mousemove $(at "$second" 1354 857) sleep 0.3 click 1
sleep 1
resized="$(size "$first")"
[ "$resized" != "$first_size" ] || failed "the first window kept its size $first_size after a resize"

stop 0
stop 1
kept="$(settings)"
echo "$kept" | grep -q '"lever": *"fast"' || failed "the lever moved in the first instance is not kept: $kept"
echo "$kept" | grep -q '"bass_hpf": *1' || failed "the switch clicked in the second instance is not kept: $kept"
echo "$kept" | grep -q '"window_size"' || failed "no window size is kept: $kept"

# A third run: at the first window's size, with both choices (the server may give its window an
# id of the closed ones).
known=""
start || { echo "FAIL: the third Standalone showed no window"; exit 1; }
third="$win"
[ "$(size "$third")" = "$resized" ] || failed "the next window opened at $(size "$third"), not at the kept $resized"
stop 2
after="$(settings)"
[ "$after" = "$kept" ] || failed "a run where nothing changed wrote the settings: $kept -> $after"
exit $fail
