# Sourced by the plug-in tests that play through JACK or run a host in a home of their own: $tmp
# is a scratch folder removed on exit, `say` reports a failure (fail=1), and `start_jack PERIOD`
# starts a dummy JACK server of the test's own at 48 kHz (under a name no other run uses, no
# sound-server reservation), waits until it answers and stops it on exit; it fails when the
# server does not come up.
# The server runs its clients in step (-S): each cycle waits for every client to finish it, so a
# client whose thread waits for a core on a loaded machine makes the cycle late instead of
# leaving its ports silent for it, and what a test records is sample for sample what the clients
# made. It waits up to 20 s for a client, and for a client's answer to a notification (a port
# registered, a connection made); its default, half a second, is shorter than such a wait, and
# the server then counts the notification as failed and goes on, and a connection or port the
# client was told about may go astray.
tmp=$(mktemp -d)
jackd_pid=""
cleanup() {
    # The server may wait on a client that is still going down; it gets ten seconds, then KILL,
    # so the test ends with its own verdict instead of at ctest's time limit.
    if [ -n "$jackd_pid" ] && kill "$jackd_pid" 2>/dev/null; then
        for _ in $(seq 1 40); do kill -0 "$jackd_pid" 2>/dev/null || break; sleep 0.25; done
        kill -KILL "$jackd_pid" 2>/dev/null
        wait "$jackd_pid" 2>/dev/null
    fi
    # A failed run shows what the server said (clients it dropped, late cycles).
    [ "$fail" = 0 ] || [ ! -s "$tmp/jackd.out" ] || { echo "the JACK server's last lines:"; tail -n 12 "$tmp/jackd.out"; }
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
    jackd --no-realtime $([ "$jack_in_step" = 1 ] && echo -S) -t 20000 -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p "$1" >"$tmp/jackd.out" 2>&1 &
    jackd_pid=$!
    for _ in $(seq 1 240); do jack_lsp >/dev/null 2>&1 && return 0; kill -0 "$jackd_pid" 2>/dev/null || break; sleep 0.25; done
    echo "the dummy JACK server did not start: $(tail -3 "$tmp/jackd.out")"
    return 1
}
