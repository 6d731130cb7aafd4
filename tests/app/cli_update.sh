#!/usr/bin/env bash
# quenmar update check: without --feed it only prints its request; with --feed it asks servers on
# 127.0.0.1 started here (each stopping by itself): a plain http one answering a fixed list of
# replies in turn, an https one whose certificate (made here) only this test trusts, a stand-in
# proxy that must never be asked, and https ones that redirect to plain http (never followed, the
# plain server behind it never asked) and to https (followed).
set -u
. "$(dirname "$0")/expect.sh"
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$tmp"' EXIT
unset http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY no_proxy NO_PROXY CURL_CA_BUNDLE SSL_CERT_FILE
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -keyout "$tmp/key.pem" -out "$tmp/cert.pem" \
    -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" 2>/dev/null || { echo "FAIL: openssl could not make a certificate"; exit 1; }

python3 - "$tmp" <<'PY' &
import http.server, json, os, ssl, sys, threading
tmp = sys.argv[1]
newer = (200, json.dumps({"schema": 1, "latest": "1.2.3", "outdated": True, "url": "https://tamblewick.example/download",
                          "notes": "Quieter gate\u202e."}))
plain_replies = [
    newer,
    (200, json.dumps({"schema": 1, "latest": "1.0.0", "outdated": False, "url": "https://elsewhere.example/"})),
    (500, "{}"),
    (200, json.dumps({"schema": 1, "latest": "v1.2.3", "outdated": True})),
    (200, "<html>Sign in to this network</html>"),
    (200, json.dumps({"schema": 2, "latest": "1.2.3", "outdated": True})),
]
def serve(name, replies, tls=False):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            with open(os.path.join(tmp, name + ".requests"), "a") as log:
                log.write(self.path + " " + self.headers.get("User-Agent", "") + "\n")
            status, body, *location = (replies.pop(0) if replies else (404, "")) if isinstance(replies, list) else replies
            data = body.encode()
            self.send_response(status)
            self.send_header("Content-Length", str(len(data)))
            if location:
                self.send_header("Location", location[0] + self.path)
            self.end_headers()
            self.wfile.write(data)
        def log_message(self, *args):
            pass
    httpd = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    if tls:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(os.path.join(tmp, "cert.pem"), os.path.join(tmp, "key.pem"))
        httpd.socket = ctx.wrap_socket(httpd.socket, server_side=True)
    threading.Timer(60, httpd.shutdown).start()
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    return httpd.server_address[1]
ports = [serve("plain", plain_replies), serve("tls", newer, tls=True),
         serve("proxy", (200, json.dumps({"schema": 1, "latest": "9.9.9", "outdated": True})))]
sink = serve("sink", newer)
ports += [serve("to-plain", (302, "", "http://127.0.0.1:%d" % sink), tls=True),
          serve("to-tls", (302, "", "https://127.0.0.1:%d" % ports[1]), tls=True)]
with open(os.path.join(tmp, "ports.tmp"), "w") as f:
    f.write(" ".join(map(str, ports)))
os.rename(os.path.join(tmp, "ports.tmp"), os.path.join(tmp, "ports"))
threading.Event().wait(61)
PY
server=$!
for _ in $(seq 400); do [ -f "$tmp/ports" ] && break; sleep 0.05; done
read -r plain_port tls_port proxy_port to_plain_port to_tls_port < "$tmp/ports"
origin="http://127.0.0.1:$plain_port"
secure="https://127.0.0.1:$tls_port"

expect 0 '^GET https://tamblewick\.example/api/latest\?product=quenmar-bass&v=1\.0\.0$' -- "$q" update check
expect 0 '^User-Agent: QuenmarBass-UpdateChecker$'   -- "$q" update check
request=$("$q" update check --json 2>&1)
python3 -c 'import json, sys; j = json.loads(sys.argv[1]); assert j["sent"] is False and j["method"] == "GET" \
    and j["url"] == "https://tamblewick.example/api/latest?product=quenmar-bass&v=1.0.0" \
    and j["headers"] == ["User-Agent: QuenmarBass-UpdateChecker", "Accept: application/json"], j' "$request" ||
    { echo "FAIL: update check --json without --feed:"; echo "$request"; fail=1; }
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
# A failed check says why, one reply after another from the plain server: its status, or what in
# the reply is not what the site sends (the reply itself is never quoted).
expect 2 '^quenmar: update check failed \(server reached: HTTP status 500\)$' -- "$q" update check --feed "$origin"
expect 2 'reached  true'                              -- "$q" update check --feed "$origin"
for why in 'not one flat JSON object of UTF-8 text' 'its "schema" is not 1'; do
    refused "update check failed \\(server reached: the reply is not what the site sends \\($why\\)\\)$" \
        -- sh -c '"$1" update check --feed "$2" >/dev/null' sh "$q" "$origin"
done
expect 2 '^quenmar: update check failed \(server not reached: 127\.0\.0\.1:1 refused the connection\)$' \
                                                      -- "$q" update check --feed http://127.0.0.1:1
refused 'server not reached: the name nothing\.invalid was not found' -- sh -c '"$1" update check --feed https://nothing.invalid >/dev/null' sh "$q"
# The server saw the product, the version and the agent, nothing more.
if ! grep -qx '/api/latest?product=quenmar-bass&v=1.0.0 QuenmarBass-UpdateChecker' "$tmp/plain.requests"; then
    echo "FAIL: request seen by the server:"; cat "$tmp/plain.requests"; fail=1
fi

# https: a certificate nobody trusts is refused before anything is sent; the one the test names,
# through either variable, is checked and trusted.
expect 2 '^quenmar: update check failed \(server not reached: the secure connection to 127\.0\.0\.1:[0-9]+ failed \(its certificate is not trusted here, or no protocol in common\)\)$' \
                                                      -- "$q" update check --feed "$secure"
[ -f "$tmp/tls.requests" ] && { echo "FAIL: the untrusted https server was sent a request:"; cat "$tmp/tls.requests"; fail=1; }
for variable in CURL_CA_BUNDLE SSL_CERT_FILE; do
    expect 0 '^latest +1\.2\.3$' -- env "$variable=$tmp/cert.pem" "$q" update check --feed "$secure"
done
[ "$(wc -l < "$tmp/tls.requests" 2>/dev/null)" = 2 ] || { echo "FAIL: the trusted https server saw:"; cat "$tmp/tls.requests"; fail=1; }

# Redirects: from https to plain http the check ends there (the server was reached) and the plain
# server is never asked; from https to https it is followed and the reply read.
expect 2 '^quenmar: update check failed \(server reached: HTTP status 302, a redirect not followed \(only to https, at most 3 in a row\)\)$' -- env CURL_CA_BUNDLE="$tmp/cert.pem" "$q" update check --feed "https://127.0.0.1:$to_plain_port"
[ -f "$tmp/to-plain.requests" ] || { echo "FAIL: the redirecting https server was not asked"; fail=1; }
[ -f "$tmp/sink.requests" ] && { echo "FAIL: a redirect to plain http was followed:"; cat "$tmp/sink.requests"; fail=1; }
expect 0 '^latest +1\.2\.3$' -- env CURL_CA_BUNDLE="$tmp/cert.pem" "$q" update check --feed "https://127.0.0.1:$to_tls_port"
[ "$(wc -l < "$tmp/tls.requests" 2>/dev/null)" = 3 ] || { echo "FAIL: the redirect to https was not followed:"; cat "$tmp/tls.requests"; fail=1; }

# A proxy variable does not carry a check of this machine elsewhere: the stand-in proxy (on this
# machine too, so nothing leaves it) is never asked and its "9.9.9" never read.
plain_seen=$(wc -l < "$tmp/plain.requests")
for variable in http_proxy all_proxy; do
    expect 2 'update check failed \(server reached: HTTP status 404\)' -- env "$variable=http://127.0.0.1:$proxy_port" "$q" update check --feed "$origin"
done
[ -f "$tmp/proxy.requests" ] && { echo "FAIL: the proxy was asked:"; cat "$tmp/proxy.requests"; fail=1; }
[ "$(wc -l < "$tmp/plain.requests")" = $((plain_seen + 2)) ] || { echo "FAIL: the loopback server was not asked directly"; fail=1; }
exit $fail
