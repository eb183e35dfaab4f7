"""A stand-in for the messenger service on loopback, for the end-to-end tests.

It serves the pages a scenario needs and collects what they report back:

- pages are registered by path; "@SERVICE@" and "@FOREIGN@" in them become the two
  origins. Every page gets the helpers report(name, value), outcome(promise) and
  until(signal) (see PRELUDE).
- POST /result/NAME stores the JSON body under NAME; the test waits for it. A later
  report of a name replaces an earlier one, in the order the pages made them.
- GET /signal/NAME answers 200 once the test has raised NAME, else 404.
- a page may carry extra response headers;
- files (bytes) are registered by path too, optionally sent slowly; every GET path is
  logged in order; a file may be held halfway until the test raises a signal;
- streams that never end or drip a byte a second, and redirects, are registered by path;
- GET /slow answers a blank page after three seconds (a load that stays under way);
  GET /to-slow, on either origin, redirects there; a page may be registered with a
  delay of its own;
- GET /fail closes the connection after a second without answering (a load that fails);
- every request, whatever its method, is logged as "METHOD /path?query" in `log`.

Two listeners share one page table: the service origin (the port the program was
built for) and a foreign origin on a free port of the same host (127.0.0.1 unless
another loopback address is given).
"""

import http.server
import json
import threading
import time

import xharness  # a wait ends at once when the program under test has died

PRELUDE = """
let reportsMade = 0;
function report(name, value) {
  const order = (performance.timeOrigin + performance.now()) + ' ' + ++reportsMade;
  return fetch('/result/' + name, { method: 'POST', body: JSON.stringify(value), keepalive: true,
                                    headers: { 'X-Report-Order': order } });
}
async function outcome(promise) {
  try { return { value: await promise }; } catch (e) { return { error: e, type: typeof e }; }
}
async function until(signal) {
  for (;;) {
    const r = await fetch('/signal/' + signal);
    if (r.ok) return;
    await new Promise(function (done) { setTimeout(done, 100); });
  }
}
"""


def page(script, body=""):
    """A page that runs `script` (an async function body) once it has loaded."""
    return ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>scenario</title></head><body>"
            + body + "<script>" + PRELUDE + "\n(async function () {\n" + script + "\n})();</script></body></html>")


class FakeService:
    def __init__(self, port=0, host="127.0.0.1"):
        self.pages = {}
        self.log = []
        self.files = {}
        self.streams = {}
        self.redirects = {}
        self.requested = []
        self.sent = []  # files sent whole
        self.halfway = []  # files held halfway
        self.results = {}
        self.report_order = {}  # name -> (time made, count in its page) of the report kept
        self.signals = set()
        self.changed = threading.Condition()
        self.failed = 0  # connections /fail has closed
        self.servers = []
        for wanted in (port, 0):
            server = http.server.ThreadingHTTPServer((host, wanted), self._handler())
            server.daemon_threads = True
            threading.Thread(target=server.serve_forever, daemon=True).start()
            self.servers.append(server)
        self.service_origin = f"http://{host}:{self.servers[0].server_port}"
        self.foreign_origin = f"http://{host}:{self.servers[1].server_port}"

    def page(self, path, html, headers=None, delay=0):
        self.pages[path] = (html, headers or {}, delay)

    def redirect(self, path, location):
        """GET `path` answers 302 to `location`."""
        self.redirects[path] = location

    def file(self, path, data, halfway=False, hold=None):
        """Serves `data` at `path`; with halfway=True only its first half, the rest held
        until the client goes away; with hold=SIGNAL the rest follows once the test has
        raised that signal."""
        self.files[path] = (data, halfway, hold)

    def stream(self, path, kind):
        """kind "endless": bytes without end and without a stated length; "drip": one byte
        a second of a stated two million."""
        self.streams[path] = kind

    def signal(self, name):
        with self.changed:
            self.signals.add(name)
            self.changed.notify_all()

    def wait_result(self, name, timeout=60):
        self.wait_until(lambda results: name in results, timeout)
        with self.changed:
            return self.results.get(name)

    def wait_until(self, predicate, timeout=60):
        """Waits until predicate(results) holds; its last value. Fails at once when the
        program under test has died meanwhile (see xharness.watch)."""
        end = time.monotonic() + timeout
        with self.changed:
            while True:
                xharness.check_alive()
                value = predicate(self.results)
                left = end - time.monotonic()
                if value or left <= 0:
                    return value
                self.changed.wait(min(left, 0.2))

    def forget(self, name):
        with self.changed:
            self.results.pop(name, None)

    def close(self):
        for server in self.servers:
            server.shutdown()
            server.server_close()

    def _handler(self):
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def parse_request(self):
                parsed = super().parse_request()
                if parsed:
                    with service.changed:
                        service.log.append(f"{self.command} {self.path}")
                        service.changed.notify_all()
                return parsed

            def _send(self, code, body=b"", content_type="text/html; charset=utf-8", headers=None):
                self.send_response(code)
                for name, value in (headers or {}).items():
                    self.send_header(name, value)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def _send_file(self, data, halfway, hold):
                path = self.path.split("?", 1)[0]
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                try:
                    self.wfile.write(data[:len(data) // 2] if halfway or hold else data)
                    self.wfile.flush()
                    if hold:
                        with service.changed:
                            service.halfway.append(path)
                            service.changed.notify_all()
                            service.changed.wait_for(lambda: hold in service.signals, 240)
                        self.wfile.write(data[len(data) // 2:])
                        self.wfile.flush()
                    elif halfway:
                        with service.changed:
                            service.halfway.append(path)
                            service.changed.notify_all()
                        while self.connection.recv(4096):  # until the client has gone
                            pass
                        return
                except OSError:
                    return
                with service.changed:
                    service.sent.append(path)
                    service.changed.notify_all()

            def _send_stream(self, kind):
                self.close_connection = True
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                if kind == "drip":
                    self.send_header("Content-Length", "2000000")
                self.end_headers()
                chunk = b"x" if kind == "drip" else b"x" * 65536
                try:
                    while True:  # until the client has gone
                        self.wfile.write(chunk)
                        self.wfile.flush()
                        if kind == "drip":
                            time.sleep(1)
                except OSError:
                    pass

            def do_GET(self):
                path = self.path.split("?", 1)[0]
                with service.changed:
                    service.requested.append(path)
                if path in service.files:
                    return self._send_file(*service.files[path])
                if path in service.streams:
                    return self._send_stream(service.streams[path])
                if path in service.redirects:
                    self.send_response(302)
                    self.send_header("Location", service.redirects[path])
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                if path == "/slow":
                    time.sleep(3)
                    return self._send(200, page(""). encode())
                if path == "/fail":
                    time.sleep(1)
                    self.close_connection = True
                    self.connection.shutdown(2)
                    with service.changed:
                        service.failed += 1
                        service.changed.notify_all()
                    return
                if path == "/to-slow":
                    self.send_response(302)
                    self.send_header("Location", service.service_origin + "/slow")
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                if path.startswith("/signal/"):
                    with service.changed:
                        raised = path[len("/signal/"):] in service.signals
                    return self._send(200 if raised else 404, b"")
                if path not in service.pages:
                    return self._send(404, b"not found")
                html, headers, delay = service.pages[path]
                time.sleep(delay)
                html = html.replace("@SERVICE@", service.service_origin).replace("@FOREIGN@", service.foreign_origin)
                self._send(200, html.encode(), headers=headers)

            def do_POST(self):
                if not self.path.startswith("/result/"):
                    return self._send(404)
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length)
                try:
                    value = json.loads(body)
                except ValueError:
                    value = {"unreadable": body.decode("utf-8", "replace")}
                name = self.path[len("/result/"):]
                order = tuple(float(v) for v in self.headers.get("X-Report-Order", "").split())
                with service.changed:
                    # Reports travel on parallel connections and may arrive out of order:
                    # a report made before the one already kept is stale.
                    if not order or order >= service.report_order.get(name, ()):
                        service.results[name] = value
                        if order:
                            service.report_order[name] = order
                    service.changed.notify_all()
                self._send(204)

        return Handler
