#!/usr/bin/env bash
# Starts the Standalone on a virtual display and passes once its window is mapped.
set -u
app="$1"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
HOME="$home" xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  "$0" & pid=$!
  found=1
  for _ in $(seq 1 80); do
    sleep 0.25
    if xwininfo -root -tree | grep -q "\"Quenmar Bass\""; then found=0; break; fi
    kill -0 "$pid" 2>/dev/null || break
  done
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  [ "$found" = 0 ] || echo "no window named \"Quenmar Bass\" appeared"
  exit "$found"
' "$app"
