#!/usr/bin/env bash
# The Standalone's own update check: the daily check its editor starts on a first run, made by
# the request code and the certificate hook every format carries. https_proxy points libcurl at a
# stand-in on 127.0.0.1 that answers CONNECT for the maker's site and plays the site with a
# certificate made here (nothing leaves the machine). Each run starts with an empty home folder:
#  - trusted through CURL_CA_BUNDLE or SSL_CERT_FILE, the reply (a newer 9.9.9) is read and kept
#    in update.settings;
#  - trusted by neither, the certificate is refused: no request is sent and nothing is kept;
#  - a reply that redirects to plain http is not followed (the plain server behind it is never
#    asked, the version never kept); one that redirects to https on the site is followed;
#  - the VST3 and the LV2 hold the same certificate hook as the Standalone.
#   standalone_update.sh STANDALONE QUENMAR VST3_MODULE LV2_MODULE
set -u
app=$1 quenmar=$2 vst3=$3 lv2=$4
tmp=$(mktemp -d)
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf -- "$tmp"' EXIT
fail=0
say() { echo "FAIL: $*"; fail=1; }
unset http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY no_proxy NO_PROXY CURL_CA_BUNDLE SSL_CERT_FILE XDG_DATA_HOME

# The site this build asks, from the request the tool prints.
site=$("$quenmar" update check --json | python3 -c 'import json, sys, urllib.parse; print(urllib.parse.urlsplit(json.load(sys.stdin)["url"]).hostname)')
[ -n "$site" ] || { echo "FAIL: no site in the tool's request"; exit 1; }
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$site" -keyout "$tmp/key.pem" -out "$tmp/cert.pem" \
    -addext "subjectAltName=DNS:$site" 2>/dev/null || { echo "FAIL: openssl could not make a certificate"; exit 1; }

# The stand-in: a CONNECT proxy that is the site itself (the reply chosen by $tmp/mode), and a
# plain http server that only logs what reaches it.
python3 - "$tmp" "$site" <<'PY' &
import http.server, json, os, socket, ssl, sys, threading
tmp, site = sys.argv[1], sys.argv[2]
def log(name, line):
    with open(os.path.join(tmp, name), "a") as f:
        f.write(line + "\n")
newer = json.dumps({"schema": 1, "latest": "9.9.9", "outdated": True}).encode()
def reply(path, sink):
    mode = open(os.path.join(tmp, "mode")).read().strip()
    if mode == "to-plain" and path.startswith("/api/"):
        return b"302 Found", b"", "http://127.0.0.1:%d%s" % (sink, path)
    if mode == "to-https" and path.startswith("/api/"):
        return b"302 Found", b"", "https://%s/moved%s" % (site, path)
    return b"200 OK", newer, None
def read_head(conn):
    head = b""
    while b"\r\n\r\n" not in head and len(head) < 65536:
        piece = conn.recv(4096)
        if not piece:
            break
        head += piece
    return head.decode("latin-1")
def tunnel(conn, sink):
    try:
        conn.settimeout(10)
        head = read_head(conn)
        log("proxy.log", head.split("\r\n")[0])
        if not head.startswith("CONNECT %s:443 " % site):
            return
        conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(os.path.join(tmp, "cert.pem"), os.path.join(tmp, "key.pem"))
        try:
            tls = ctx.wrap_socket(conn, server_side=True)
        except (ssl.SSLError, OSError):
            log("proxy.log", "handshake refused")
            return
        request = read_head(tls).split("\r\n")[0]
        if not request:   # the client refused the certificate after the handshake
            log("proxy.log", "handshake refused")
            return
        log("site.log", request)
        status, body, location = reply(request.split(" ")[1], sink)
        extra = ("Location: %s\r\n" % location).encode() if location else b""
        tls.sendall(b"HTTP/1.1 " + status + b"\r\nContent-Type: application/json\r\nContent-Length: "
                    + str(len(body)).encode() + b"\r\nConnection: close\r\n" + extra + b"\r\n" + body)
        tls.close()
    finally:
        conn.close()
class Sink(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        log("sink.log", self.path)
        self.send_response(200)
        self.send_header("Content-Length", str(len(newer)))
        self.end_headers()
        self.wfile.write(newer)
    def log_message(self, *args):
        pass
sink = http.server.HTTPServer(("127.0.0.1", 0), Sink)
threading.Thread(target=sink.serve_forever, daemon=True).start()
proxy = socket.socket()
proxy.bind(("127.0.0.1", 0))
proxy.listen(8)
with open(os.path.join(tmp, "port.tmp"), "w") as f:
    f.write(str(proxy.getsockname()[1]))
os.rename(os.path.join(tmp, "port.tmp"), os.path.join(tmp, "port"))
proxy.settimeout(1)
deadline = 170
while deadline > 0:
    try:
        conn, _ = proxy.accept()
    except socket.timeout:
        deadline -= 1
        continue
    threading.Thread(target=tunnel, args=(conn, sink.server_address[1]), daemon=True).start()
PY
server=$!
for _ in $(seq 200); do [ -f "$tmp/port" ] && break; sleep 0.05; done
[ -f "$tmp/port" ] || { echo "FAIL: the stand-in did not start"; exit 1; }
proxy="http://127.0.0.1:$(cat "$tmp/port")"

# One first start with the reply $1 and the environment $2...: waits until the check has kept
# its time (or, when none comes, until the proxy has seen the connection end), then ends the
# Standalone. Prints what update.settings kept.
first_start() {
    local mode=$1 home; shift
    home=$(mktemp -d "$tmp/home.XXXX")
    echo "$mode" > "$tmp/mode"
    : > "$tmp/proxy.log"; : > "$tmp/site.log"
    HOME="$home" LIBGL_ALWAYS_SOFTWARE=1 env https_proxy="$proxy" "$@" xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
        "$0" >/dev/null 2>&1 & pid=$!
        settings="$HOME/.local/share/Tamblewick/Amps/Quenmar Bass/update.settings"
        for _ in $(seq 1 120); do
            sleep 0.25
            grep -qs updateLastCheckEpoch "$settings" && break
            grep -qs "handshake refused" "$1" && { sleep 1; break; }
            kill -0 $pid 2>/dev/null || break
        done
        kill -TERM $pid; wait $pid
        cat "$settings" 2>/dev/null
    ' "$app" "$tmp/proxy.log"
}

for variable in CURL_CA_BUNDLE SSL_CERT_FILE; do
    kept=$(first_start newer "$variable=$tmp/cert.pem")
    grep -q 'name="updateLastSeenLatest" val="9.9.9"' <<<"$kept" || say "trusted through $variable, the newer version was not kept: $kept"
    grep -q "^GET /api/latest?product=quenmar-bass&v=1.0.0 " "$tmp/site.log" || say "trusted through $variable, the site saw: $(cat "$tmp/site.log")"
done

kept=$(first_start newer)
grep -q "^CONNECT $site:443 " "$tmp/proxy.log" || say "the untrusted run never asked for the site: $(cat "$tmp/proxy.log")"
[ -s "$tmp/site.log" ] && say "a request was sent over an untrusted connection: $(cat "$tmp/site.log")"
grep -q updateLastSeenLatest <<<"$kept" && say "the untrusted run kept a version: $kept"

kept=$(first_start to-plain "CURL_CA_BUNDLE=$tmp/cert.pem")
grep -q "^GET /api/latest" "$tmp/site.log" || say "the redirecting site was not asked: $(cat "$tmp/site.log")"
[ -f "$tmp/sink.log" ] && say "a redirect to plain http was followed: $(cat "$tmp/sink.log")"
grep -q updateLastSeenLatest <<<"$kept" && say "after a redirect to plain http a version was kept: $kept"

kept=$(first_start to-https "CURL_CA_BUNDLE=$tmp/cert.pem")
grep -q "^GET /moved/api/latest" "$tmp/site.log" || say "a redirect to https on the site was not followed: $(cat "$tmp/site.log")"
grep -q 'name="updateLastSeenLatest" val="9.9.9"' <<<"$kept" || say "after a redirect to https the version was not kept: $kept"

# The plug-in formats carry the same hook (the bundle variables are read there).
for module in "$vst3" "$lv2"; do
    strings "$module" | grep -qx CURL_CA_BUNDLE || say "$(basename "$module") holds no certificate hook"
done
exit $fail
