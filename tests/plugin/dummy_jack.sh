# Sourced by the plug-in tests that play through JACK: $tmp is a scratch folder removed on exit,
# `say` reports a failure (fail=1), and `start_jack PERIOD [CLIENT_TIMEOUT_MS]` starts a dummy
# JACK server of the test's own at 48 kHz (under a name no other run uses, no sound-server
# reservation), waits until it answers and stops it on exit; it fails when the server does not
# come up.
tmp=$(mktemp -d)
jackd_pid=""
cleanup() {
    [ -n "$jackd_pid" ] && kill "$jackd_pid" 2>/dev/null && wait "$jackd_pid" 2>/dev/null
    rm -rf -- "$tmp"
}
trap cleanup EXIT
fail=0
say() { echo "FAIL: $*"; fail=1; }
export JACK_DEFAULT_SERVER="quenmar-test-$$-$RANDOM" JACK_NO_AUDIO_RESERVATION=1

start_jack() {
    jackd --no-realtime ${2:+-t "$2"} -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p "$1" >"$tmp/jackd.out" 2>&1 &
    jackd_pid=$!
    for _ in $(seq 1 80); do jack_lsp >/dev/null 2>&1 && return 0; sleep 0.25; done
    echo "the dummy JACK server did not start: $(tail -3 "$tmp/jackd.out")"
    return 1
}
