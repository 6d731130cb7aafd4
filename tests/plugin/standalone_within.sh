# Sourced by the Standalone's xdotool tests. What a test waits for comes when it comes: a loaded
# machine holds the Standalone's message thread for a minute and more while software GL draws the
# first frames (the renderer holds the message thread's lock while it draws), and a click or a key
# waits in the queue meanwhile. `within SECONDS COMMAND...` runs the command every quarter second
# until it succeeds (0), the seconds have passed or the Standalone ($pid) has gone (1).
within() {
  local quarters=$(($1 * 4))
  shift
  for _ in $(seq 1 $quarters); do
    "$@" && return 0
    kill -0 $pid 2>/dev/null || return 1
    sleep 0.25
  done
  return 1
}
