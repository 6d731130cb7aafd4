#!/usr/bin/env bash
# The Standalone on a virtual display, touched with xdotool as a user touches it. With Mesa's
# software GL: a right click on the glass, on the dashboard's open area and on the strings and
# technique switches, and a left click on the tuner, each open a menu in a window of its own
# (a menu inside the editor would sit under its GL view, unseen). With no usable GL (indirect
# rendering): the face still paints and the GPU log says why.
# Without GL the face is painted at once, long before the wait for a context is given up.
# Arguments: the Standalone; optionally a folder that keeps a screenshot of each open menu, and
# the desktop's scale (1 or 2: a display of twice the pixel density).
# Exit 77 (skipped) where xdotool is missing.
set -u
if [ "${1:-}" != --inside ]; then
  command -v xdotool >/dev/null || { echo "xdotool is not installed: skipped"; exit 77; }
  home="$(mktemp -d)"
  trap 'rm -rf "$home"' EXIT
  screen="-screen 0 1920x1080x24"
  if [ "${3:-1}" = 2 ]; then
    # The framework takes the scale from the display's density unless the desktop's settings
    # name one (with no settings schemas to read they name none), and only on a desktop that
    # states its work area, as a window manager does (set below, inside; the server then must
    # not reset when its first client leaves).
    screen="-screen 0 3840x2160x24 -dpi 192 -noreset"
    mkdir -p "$home/no-schemas"
    export XDG_DATA_DIRS="$home/no-schemas" QUEN_WORK_AREA="0, 0, 3840, 2160"
  fi
  status=0
  HOME="$home/gl" LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "$screen" bash "$0" --inside gl "$1" "${2:-}" || status=1
  HOME="$home/nogl" LIBGL_ALWAYS_INDIRECT=1 xvfb-run -a -s "$screen" bash "$0" --inside nogl "$1" "${2:-}" || status=1
  exit $status
fi

run="$2" app="$3" shots="$4"
mkdir -p "$HOME"
[ -n "${QUEN_WORK_AREA:-}" ] && xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "$QUEN_WORK_AREA"
"$app" >/dev/null 2>&1 & pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
fail=0
failed() { echo "$run: $*"; fail=1; }

. "$(dirname "$0")/standalone_within.sh"
patience=120

window_shown() { wid="$(xdotool search --onlyvisible --name "Quenmar Bass" 2>/dev/null | head -1)"; [ -n "$wid" ]; }
wid=""
within $patience window_shown || { echo "$run: no window named \"Quenmar Bass\" appeared within $patience s"; exit 1; }
[ "$run" = gl ] && sleep 2   # the first frames (without GL the face is watched for below)

# The editor fills the window's width below its title bar and the input notice; the face is
# letterboxed 1672 x 941 into it (the window is wider than tall, so the width sets the scale).
eval "$(xdotool getwindowgeometry --shell "$wid")"
at() { awk -v x="$1" -v y="$2" -v X="$X" -v Y="$Y" -v W="$WIDTH" -v H="$HEIGHT" \
  'BEGIN { s = W / 1672; printf "%d %d", X + x * s, Y + H - 941 * s + y * s }'; }
windows() { xwininfo -root -children | grep -c '^ *0x'; }

more_windows_than() { [ "$(windows)" -gt "$1" ]; }
no_more_windows_than() { [ "$(windows)" -le "$1" ]; }

# Clicks at face point (x, y) with a button and waits for a new top-level window (the menu), then
# closes it with Escape and waits for it to go. A menu that stays open would take the next click,
# so the run ends there.
menu_opens() {
  local name="$1" x="$2" y="$3" button="$4" before
  before="$(windows)"
  # shellcheck disable=SC2046
  xdotool mousemove $(at "$x" "$y") sleep 0.3 click "$button"
  if ! within $patience more_windows_than "$before"; then
    failed "$name: no menu window opened within $patience s"
    return
  fi
  sleep 0.5
  # The window and room beside and below it for the menu.
  [ -n "$shots" ] && import -window root -crop "$((WIDTH + WIDTH / 2))x$((HEIGHT + HEIGHT / 2))+$X+$Y" +repage "$shots/$name.png"
  xdotool key Escape
  within $patience no_more_windows_than "$before" || { failed "$name: the menu was still open $patience s after Escape"; exit 1; }
}

if [ "$run" = gl ]; then
  menu_opens glass-menu 800 300 3
  menu_opens settings-menu 1110 772 3
  menu_opens tuner-menu 250 718 1
  menu_opens bass-strings-menu 1354 857 3
  menu_opens bass-technique-menu 1354 899 3
  menu_opens preset-menu 154 36 1
  menu_opens cabinet-menu 1354 811 3
else
  # While a context is still awaited the face is painted (the glass still black): its picture is
  # taken again until it shows the face, which must come before the GPU log says the wait is over
  # (a picture counts only when the log said nothing before it was taken).
  face_grey() {
    local shot mean
    shot="$(mktemp --suffix=.png)"
    # shellcheck disable=SC2046
    import -window root -crop "$(awk -v W="$WIDTH" 'BEGIN { printf "%dx%d", W, 941 * W / 1672 }')+$(at 0 0 | tr ' ' '+')" "$shot"
    mean="$(convert "$shot" -colorspace gray -format "%[fx:mean]" info:)"
    rm -f "$shot"
    echo "$mean"
  }
  early=0 over=""
  while :; do
    over="$(grep -rls "no OpenGL context came within" "$HOME" --include=gpu.log)"
    [ -n "$over" ] && break
    early="$(face_grey)"
    awk -v m="$early" 'BEGIN { exit !(m > 0.04) }' && break
    kill -0 $pid 2>/dev/null || break
  done
  if [ -n "$over" ]; then
    failed "the wait for a context was over before the face was painted (mean grey $early)"
  elif ! awk -v m="$early" 'BEGIN { exit !(m > 0.04) }'; then
    failed "the face was dark while a context was awaited (mean grey $early)"
  fi
  context_given_up() { grep -rqs "no OpenGL context came within" "$HOME" --include=gpu.log; }
  within $patience context_given_up || failed "the GPU log has no line on the missing context after $patience s"
  mean=0
  face_lit() { mean="$(face_grey)"; awk -v m="$mean" 'BEGIN { exit !(m > 0.08) }'; }
  within 30 face_lit || failed "the face stayed dark without GL (mean grey $mean after 30 s)"
  [ -n "$shots" ] && import -window root "$shots/face-without-gl.png"
fi
exit $fail
