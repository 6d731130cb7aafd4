# Sourced by the Ardour test (ardour_hosts.sh) and its own test: the faults of Debian's Ardour 7
# that its steps meet now and then on a loaded machine, none of them in the plug-in's code,
# recognised from what a step left (bounded in dummy_jack.sh: LOG, LOG.stall, LOG.crash):
#  - its export deadlocks: the main thread holds the engine's process lock in
#    Session::start_audio_export while it waits for the butler, and the butler waits for that
#    lock in Session::butler_transport_work. It does so as often with no plug-in in the session;
#  - its export aborts or faults in free() while it takes down its own export graph, channels
#    or formats (as the engine's thread finishes the export, while the main thread takes it
#    down): as often with no plug-in in the session, and memcheck finds no bad access in the
#    export with the plug-in;
#  - it crashes or stalls before it has loaded the plug-in's library; a client that dies so
#    may leave the JACK server without a running driver, which takes no new client;
#  - the JACK server reads its client's requests out of step (the text of a port's pretty-name
#    property where a request's header belongs: "Unknown request") and drops the client ("JACK
#    server has been closed").

# deadlocked FILE: the export's deadlock is in FILE's backtraces.
deadlocked() {
    awk '/^Thread/ { t++ } { f[t] = f[t] " " $0 }
         END { for (i in f) {
                   if (f[i] ~ /Butler::wait_until_finished[^#]*#[0-9]+ +0x[0-9a-f]+ in ARDOUR::Session::start_audio_export/) waits = 1
                   if (f[i] ~ /(g_mutex_lock|libglib)[^#]*#[0-9]+ +(0x[0-9a-f]+ in )?ARDOUR::Session::butler_transport_work/) locks = 1 }
               exit !(waits && locks) }' "$1"
}
crashed_thread() { sed -n '/^the thread that crashed:/,/^every thread:/p' "$1"; }
# Prints which of those faults LOG's run met; false when none.
ardour_fault() {
    if [ -e "$1.stall" ] && deadlocked "$1.stall"; then
        echo "Ardour's export deadlocked (its main thread holds the engine's process lock waiting for its butler, which waits for that lock)"
    elif [ -e "$1.stall" ] && grep -q "^=== process [0-9]*: /usr/lib/ardour7/" "$1.stall" && grep -q "^stalled: .*library was not loaded" "$1.stall"; then
        echo "Ardour stalled before it loaded the plug-in: $(head -1 "$1.stall")"
    elif [ -e "$1.crash" ] && grep -q "^crashed: /usr/lib/ardour7/" "$1.crash" && grep -q "library was not loaded" "$1.crash"; then
        echo "Ardour crashed before it loaded the plug-in, in $(crashed_thread "$1.crash" | grep -m1 -E ' in [A-Za-z_]+::' | sed 's/.* in //; s/ (.*//')"
    elif [ -e "$1.crash" ] && crashed_thread "$1.crash" | tr '\n' ' ' |
            grep -qE '(malloc_printerr|libc_free).*ARDOUR::(ExportGraphBuilder|PortExportChannel|ExportFormat|ExportHandler)' &&
            ! crashed_thread "$1.crash" | grep -q Quenmar; then
        echo "Ardour's export crashed in free() taking down its own export objects"
    elif grep -q "JACK server has been closed" "$1"; then
        echo "JACK dropped Ardour's client, whose requests it read out of step"
    else
        return 1
    fi
}
