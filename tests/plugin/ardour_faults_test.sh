#!/usr/bin/env bash
# What the Ardour test takes for a fault of Ardour's own (and so runs once more) and what it
# fails on: excerpts of real backtraces, and the same with the plug-in's code where Ardour's was.
#   ardour_faults_test.sh
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/ardour_faults.sh"
tmp=$(mktemp -d)
trap 'rm -rf -- "$tmp"' EXIT
fail=0

# An export's butler thread waiting in FRAME, and its main thread in FUNCTION called from
# start_audio_export: in the real deadlock, a lock in GLib and waiting for the butler.
butler() {
    printf '%s\n' 'Thread 23 (Thread 0x7f3e1d8a66c0 (LWP 27353) "butler"):' \
        '#0  syscall () at ../sysdeps/unix/sysv/linux/x86_64/syscall.S:38' "$1" \
        '#2  0x00007f3e495307d8 in ARDOUR::Session::butler_transport_work(bool) () at /usr/lib/ardour7/libardour.so.3' \
        '#3  0x00007f3e48f27903 in ARDOUR::Butler::thread_work() () at /usr/lib/ardour7/libardour.so.3'
}
main() {
    printf '%s\n' 'Thread 1 (Thread 0x7f3e43192bc0 (LWP 27301) "ardour7-export"):' \
        '#1  0x00007f3e4835657f in g_cond_wait () at /lib/x86_64-linux-gnu/libglib-2.0.so.0' \
        "#2  0x00007f3e48f25f4e in ARDOUR::$1() () at /usr/lib/ardour7/libardour.so.3" \
        '#3  0x00007f3e494c1adc in ARDOUR::Session::start_audio_export(long, bool, bool) () at /usr/lib/ardour7/libardour.so.3'
}
glibLock='#1  0x00007f3e4835599c in  () at /lib/x86_64-linux-gnu/libglib-2.0.so.0'
pluginWait='#1  0x00007f3dfaf8fcf8 in juce::WaitableEvent::wait(int) const () at /home/u/.vst3/Quenmar Bass.vst3/Contents/x86_64-linux/Quenmar Bass.so'
# A core's account: the program, whether the plug-in's library was loaded, the thread that crashed.
crash() {
    printf '%s\n' "crashed: $1 (exit 134)" "the plug-in's library was $2" "the thread that crashed:" "$3" "every thread:"
}
# The export's thread that aborted (or, without its first frame, faulted) as it ended, freeing
# Ardour's own export objects; FRAME comes between free() and Ardour's destructor.
teardown() {
    printf '%s\n' '#5  0x00007ff524cb286a in malloc_printerr (str=str@entry=0x7ff524dbb158 "double free or corruption (!prev)") at ./malloc/malloc.c:5662' \
        '#7  0x00007ff524cb6f5f in __GI___libc_free (mem=<optimized out>) at ./malloc/malloc.c:3385' ${1:+"$1"} \
        '#8  0x00007ff525387cbc in ARDOUR::PortExportChannel::~PortExportChannel() () at /usr/lib/ardour7/libardour.so.3'
}
# A stall's account: whether the plug-in's library was loaded, the program, its main thread.
stall() {
    printf '%s\n' "stalled: still running after 180 s: the plug-in's library was $1" "=== process 4242: $2" \
        'Thread 1 (Thread 0x7f3e43192bc0 (LWP 4242) "luasession"):' \
        '#0  0x00007f3e4851a26f in __GI___poll (fds=0x7f3e4316c940, nfds=1, timeout=-1) at ../sysdeps/unix/sysv/linux/poll.c:29' \
        '#1  0x00007f3e494c1adc in ARDOUR::Session::new_audio_track(int, int, ARDOUR::RouteGroup*) () at /usr/lib/ardour7/libardour.so.3'
}

# check NAME EXPECTED(fault|none) LOG-TEXT STALL-TEXT CRASH-TEXT
check() {
    local log="$tmp/$1.log" got
    printf '%s\n' "$3" >"$log"
    [ -z "$4" ] || printf '%s\n' "$4" >"$log.stall"
    [ -z "$5" ] || printf '%s\n' "$5" >"$log.crash"
    got=$(ardour_fault "$log" >/dev/null && echo fault || echo none)
    [ "$got" = "$2" ] || { echo "FAIL: $1: $got, not $2"; fail=1; }
}
exporter=/usr/lib/ardour7/utils/ardour7-export lua="/usr/lib/ardour7/luasession /t/ardour_session.lua"
check export-deadlock      fault "" "$(butler "$glibLock"; main Butler::wait_until_finished)" ""
check butler-in-plugin     none  "" "$(butler "$pluginWait"; main Butler::wait_until_finished)" ""
check main-not-waiting     none  "" "$(butler "$glibLock"; main Session::save_state)" ""
check teardown-abort       fault "" "" "$(crash $exporter loaded "$(teardown '')")"
check teardown-fault       fault "" "" "$(crash $exporter loaded "$(teardown '' | sed 1d)")"
check teardown-from-plugin none  "" "" "$(crash $exporter loaded "$(teardown "$pluginWait")")"
check crash-before-plugin  fault "" "" "$(crash /usr/lib/ardour7/luasession "not loaded" "#3  0x00007f2 in ARDOUR::Session::hookup_io() ()")"
check crash-with-plugin    none  "" "" "$(crash /usr/lib/ardour7/luasession loaded "#3  0x00007f2 in veldra::AmpProcessor::processBlock() () at Quenmar Bass.so")"
check other-program-crash  none  "" "" "$(crash /usr/bin/python3 "not loaded" "#3  0x00007f2 in PyEval() ()")"
check stall-before-plugin  fault "" "$(stall "not loaded" "$lua")" ""
check stall-with-plugin    none  "" "$(stall loaded "$lua")" ""
check jack-dropped-client  fault "JACK HALTED: JACK server has been closed" "" ""
check plain-failure        none  "Error: the transport had not stopped after 60 s" "" ""
exit $fail
