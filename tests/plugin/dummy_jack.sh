# Sourced by the plug-in tests that play through JACK or run a host in a home of their own: $tmp
# is a scratch folder removed on exit, `say` reports a failure (fail=1), and `start_jack PERIOD`
# starts a dummy JACK server of the test's own at 48 kHz (under a name no other run uses, no
# sound-server reservation), waits until it answers and stops it on exit; it fails when the
# server does not come up. Called again, it replaces the server with a new one.
# The server runs its clients in step (-S): each cycle waits for every client to finish it, so a
# client whose thread waits for a core on a loaded machine makes the cycle late instead of
# leaving its ports silent for it, and what a test records is sample for sample what the clients
# made. It waits up to 20 s for a client, and for a client's answer to a notification (a port
# registered, a connection made); its default, half a second, is shorter than such a wait, and
# the server then counts the notification as failed and goes on, and a connection or port the
# client was told about may go astray.
tmp=$(mktemp -d)
jackd_pid="" jack_servers=0
# Stops PID: TERM, then KILL after ten seconds, so the test ends with its own verdict instead of
# at ctest's time limit (the JACK server may wait on a client that is still going down).
stop_process() {
    kill "$1" 2>/dev/null || return 0
    for _ in $(seq 1 40); do kill -0 "$1" 2>/dev/null || break; sleep 0.25; done
    kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}
cleanup() {
    [ -z "$jackd_pid" ] || stop_process "$jackd_pid"
    # A failed run shows what its servers said (clients they dropped, late cycles).
    local out
    for out in "$tmp"/jackd.*out; do
        [ "$fail" = 0 ] || [ ! -s "$out" ] || { echo "the JACK server's last lines ($(basename "$out")):"; tail -n 12 "$out"; }
    done
    # QUEN_TEST_KEEP=FOLDER keeps the run's logs, backtraces included, in that folder.
    [ -z "${QUEN_TEST_KEEP:-}" ] || { mkdir -p "$QUEN_TEST_KEEP" && find "$tmp" -maxdepth 1 -type f \( -name '*.log*' -o -name '*.out' \) -exec cp -t "$QUEN_TEST_KEEP" {} +; }
    rm -rf -- "$tmp"
}
trap cleanup EXIT
fail=0
say() { echo "FAIL: $*"; fail=1; }
# A test that records nothing and whose client is stopped from outside sets jack_in_step=0 before
# start_jack: a server in step waits out its client timeout on a client killed mid-cycle before
# it can stop.
jack_in_step=1
export JACK_DEFAULT_SERVER="quenmar-test-$$-$RANDOM" JACK_NO_AUDIO_RESERVATION=1

start_jack() {
    local since=$SECONDS told=""
    [ -z "$jackd_pid" ] || { stop_process "$jackd_pid"; mv "$tmp/jackd.out" "$tmp/jackd.$((jack_servers += 1)).out"; }
    while :; do
        jackd --no-realtime $([ "$jack_in_step" = 1 ] && echo -S) -t 20000 -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p "$1" >"$tmp/jackd.out" 2>&1 &
        jackd_pid=$!
        for _ in $(seq 1 240); do jack_lsp >/dev/null 2>&1 && return 0; kill -0 "$jackd_pid" 2>/dev/null || break; sleep 0.25; done
        # JACK runs at most 8 servers at once for a user: on a machine running other tests that
        # play through JACK, a server waits up to a minute for one of them to end.
        grep -q "Too many servers already active" "$tmp/jackd.out" && [ $((SECONDS - since)) -lt 60 ] || break
        [ -n "$told" ] || { told=1; echo "JACK runs 8 servers already: waiting for one to end"; }
        sleep 1
    done
    echo "the dummy JACK server did not start: $(grep -vE "^(jackdmp|Copyright|This is free|under certain)" "$tmp/jackd.out" | tail -3)"
    return 1
}

# The process PID and all its descendants, one a line.
process_tree() {
    echo "$1"
    local child
    for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do process_tree "$child"; done
}

# The backtrace of every thread of each process given, a block for each.
backtraces() {
    command -v gdb >/dev/null || { echo "(no gdb: no backtraces)"; return; }
    local each
    for each in "$@"; do
        echo "=== process $each: $(tr '\0' ' ' <"/proc/$each/cmdline" 2>/dev/null)"
        timeout 30 gdb -p "$each" -batch -nx -ex "set pagination off" -ex "thread apply all bt" 2>/dev/null | grep -E '^(Thread|#)'
    done
}

# Whether the process PID has the plug-in's library loaded, in words.
loaded() {
    grep -q "Quenmar Bass" "/proc/$1/maps" 2>/dev/null && echo "the plug-in's library was loaded" ||
        echo "the plug-in's library was not loaded"
}

# bounded SECONDS LOG COMMAND...: runs COMMAND, its output in LOG, and returns its exit, or 124
# when it stalled. It stalls when it runs past SECONDS, or when `watch` names a function (true
# when the backtraces in the file it is given show a known deadlock) and the command, looked at
# every 20 s from its 20th second, is found in one twice in a row. LOG.stall then tells whether
# the plug-in's library was loaded and holds the backtraces of every thread of the command, of
# its children and of the JACK server, taken before they are stopped (TERM, then KILL). The
# command runs in a folder of its own, so where the system writes a core into the working folder
# a command a signal ends leaves in LOG.crash whether the plug-in's library was loaded, the
# backtrace of the thread that crashed and those of every thread.
bounded() {
    local limit=$1 log=$2 pid started=$SECONDS look=20 seen=0 cores exe rc each
    shift 2
    cores=$(mktemp -d "$tmp/cores.XXXX")
    (cd "$cores" && ulimit -c unlimited 2>/dev/null; exec "$@") >"$log" 2>&1 &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        if [ $((SECONDS - started)) -ge "$limit" ]; then
            { echo "stalled: still running after $limit s: $(loaded "$pid")"; backtraces $(process_tree "$pid") $jackd_pid; } >"$log.stall"
            break
        fi
        if [ -n "${watch:-}" ] && [ $((SECONDS - started)) -ge $look ]; then
            look=$((look + 20))
            backtraces "$pid" >"$log.look"
            if ! "$watch" "$log.look"; then
                seen=0
            elif [ $((seen += 1)) = 2 ]; then
                { echo "stalled: deadlocked, seen in two looks 20 s apart, after $((SECONDS - started)) s: $(loaded "$pid")"; cat "$log.look"; backtraces $jackd_pid; } >"$log.stall"
                break
            fi
        fi
        sleep 0.5
    done
    rm -f "$log.look"
    if [ -e "$log.stall" ]; then
        for each in $(process_tree "$pid"); do stop_process "$each"; done
        wait "$pid" 2>/dev/null
        rc=124
    else
        wait "$pid"
        rc=$?
    fi
    for each in "$cores"/core*; do
        [ -f "$each" ] && command -v gdb >/dev/null || continue
        exe=$(timeout 30 gdb -batch -nx -c "$each" -ex "info auxv" 2>/dev/null | sed -n 's/.*AT_EXECFN.*"\(.*\)"$/\1/p')
        timeout 60 gdb -batch -nx "$exe" "$each" -ex "set pagination off" -ex "info sharedlibrary" -ex "echo @crashed\n" \
            -ex "bt" -ex "echo @every\n" -ex "thread apply all bt" >"$each.gdb" 2>/dev/null
        {
            echo "crashed: $exe (exit $rc)"
            sed '/^@crashed/q' "$each.gdb" | grep -q "Quenmar Bass" &&
                echo "the plug-in's library was loaded" || echo "the plug-in's library was not loaded"
            echo "the thread that crashed:"
            sed -n '/^@crashed/,/^@every/p' "$each.gdb" | grep -E '^#'
            echo "every thread:"
            sed -n '/^@every/,$p' "$each.gdb" | grep -E '^(Thread|#)'
        } >"$log.crash"
    done
    rm -rf "$cores"
    return $rc
}
