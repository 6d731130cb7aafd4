#!/usr/bin/env bash
# quenmar update check: without --feed it only prints its request; with --feed it asks a server
# on 127.0.0.1 (started here, answering a fixed list of replies in turn and stopping by itself).
set -u
. "$(dirname "$0")/expect.sh"
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$tmp"' EXIT
unset http_proxy

python3 - "$tmp" <<'PY' &
import http.server, json, os, sys, threading
tmp = sys.argv[1]
replies = [
    (200, json.dumps({"schema": 1, "latest": "1.2.3", "outdated": True, "url": "https://tamblewick.example/download",
                      "notes": "Quieter gate\u202e."})),
    (200, json.dumps({"schema": 1, "latest": "1.0.0", "outdated": False, "url": "https://elsewhere.example/"})),
    (500, "{}"),
    (200, json.dumps({"schema": 1, "latest": "v1.2.3", "outdated": True})),
]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(os.path.join(tmp, "requests"), "a") as log:
            log.write(self.path + " " + self.headers.get("User-Agent", "") + "\n")
        status, body = replies.pop(0) if replies else (404, "")
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def log_message(self, *args):
        pass
httpd = http.server.HTTPServer(("127.0.0.1", 0), Handler)
threading.Timer(60, httpd.shutdown).start()
with open(os.path.join(tmp, "port.tmp"), "w") as f:
    f.write(str(httpd.server_address[1]))
os.rename(os.path.join(tmp, "port.tmp"), os.path.join(tmp, "port"))
httpd.serve_forever()
PY
server=$!
for _ in $(seq 400); do [ -f "$tmp/port" ] && break; sleep 0.05; done
origin="http://127.0.0.1:$(cat "$tmp/port")"

expect 0 '^GET https://tamblewick\.example/api/latest\?product=quenmar-bass&v=1\.0\.0$' -- "$q" update check
expect 0 '^User-Agent: QuenmarBass-UpdateChecker$'   -- "$q" update check
expect 1 'unknown update subcommand'                  -- "$q" update nope
expect 1 'plain http only to this machine'            -- "$q" update check --feed http://example.com
expect 1 'not an http or https address'               -- "$q" update check --feed ftp://127.0.0.1
expect 1 'not an address'                             -- "$q" update check --feed http://127.0.0.1:x
expect 1 'unexpected argument'                        -- "$q" update check extra
out=$("$q" update check --feed "$origin" --json 2>&1); rc=$?
for want in '"ok": true' '"newer": true' '"latest": "1.2.3"' '"url": "https://tamblewick.example/download"' \
            '"notes": "Quieter gate."' '"reached": true'; do
    if [ "$rc" != 0 ] || ! grep -qF -- "$want" <<<"$out"; then echo "FAIL: newer release: wanted $want, exit $rc:"; echo "$out"; fail=1; fi
done
expect 0 'url +https://tamblewick\.example/kestrune/bass-amps/quenmar-bass\?utm_source=quenmar-bass&utm_medium=plugin' \
                                                      -- "$q" update check --feed "$origin/ignored/path"
expect 2 '^quenmar: update check failed \(server reached\)$'     -- "$q" update check --feed "$origin"
expect 2 'reached  true'                              -- "$q" update check --feed "$origin"
expect 2 '^quenmar: update check failed \(server not reached\)$' -- "$q" update check --feed http://127.0.0.1:1
# The server saw the product, the version and the agent, nothing more.
if ! grep -qx '/api/latest?product=quenmar-bass&v=1.0.0 QuenmarBass-UpdateChecker' "$tmp/requests"; then
    echo "FAIL: request seen by the server:"; cat "$tmp/requests"; fail=1
fi
exit $fail
