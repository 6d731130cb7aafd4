#!/usr/bin/env bash
# Starts the Standalone on a virtual display and passes once its window is mapped; then once more
# over a window settings file nested a million elements deep (the framework's recursive XML reader
# ran out of stack on it before any window showed): the window still shows, and the file is kept
# beside as "Quenmar Bass.settings.bad".
set -u
app="$1"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
HOME="$home" xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  shows() {
    "$0" & pid=$!
    found=1
    for _ in $(seq 1 80); do
      sleep 0.25
      if xwininfo -root -tree | grep -q "\"Quenmar Bass\""; then found=0; break; fi
      kill -0 "$pid" 2>/dev/null || break
    done
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    [ "$found" = 0 ] || echo "no window named \"Quenmar Bass\" appeared$1"
    return "$found"
  }
  shows "" || exit 1
  settings="$HOME/.config/Quenmar Bass.settings"
  mkdir -p "$HOME/.config"
  { printf "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"a\">"
    head -c 3000000 /dev/zero | tr "\0" "<" | sed "s/</<a>/g"; } > "$settings"
  crafted="$(cksum < "$settings")"
  shows " over a window settings file nested a million deep" || exit 1
  [ "$(cksum < "$settings.bad" 2>/dev/null)" = "$crafted" ] || { echo "the crafted settings file was not kept beside"; exit 1; }
' "$app"
