"""main's navigation guard in the real program under Xvfb: another site, served on
127.0.0.2, must never see a request from main, and what main may not open reaches a
stand-in default handler.

Usage: nav_guard_e2e.py PROGRAM SERVICE_ORIGIN OUT_DIR SCENARIO (as e2e_test.py)
"""

import os
import shutil
import socket
import statistics
import struct
import subprocess
import tempfile

import e2e_test  # noqa: E402  (reads the same arguments)
import xharness  # noqa: E402
from e2e_test import EndToEnd, Program, default_handler_stand_in, lines_of  # noqa: E402
from fake_service import FakeService, page  # noqa: E402

# Waits for a signal as until() does, through the failed loads that cancel the
# page's requests under way.
AWAIT_SIGNAL = """
  async function signalled(name) {
    for (;;) {
      try { if ((await fetch('/signal/' + name)).ok) return; } catch (e) {}
      await new Promise(function (done) { setTimeout(done, 100); });
    }
  }"""

# Reports the page's own identity after each step the test lets it take, so the test
# sees that the same document is still there.
STEPS_PAGE = AWAIT_SIGNAL + """
  const id = Math.random().toString(36).slice(2);
  const steps = [STEPS];
  for (let i = 0; i < steps.length; ++i) {
    await signalled('go' + i);
    steps[i]();
    await signalled('check' + i);
    await report('after' + i, { id, href: location.href });
  }"""


def listening_socket(pid):
    """The abstract name under which the program `pid` listens for its web processes."""
    inodes = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[len("socket:["):-1])
    with open("/proc/net/unix") as table:
        next(table)
        for line in table:
            fields = line.split()  # Num RefCount Protocol Flags Type St Inode Path
            if len(fields) == 8 and fields[3] == "00010000" and fields[6] in inodes and fields[7].startswith("@"):
                return fields[7][1:]
    return None


def question(serial, page_id, address):
    """What a web process sends: serial, address length, page id, then the address."""
    return struct.pack("=IIQ", serial, len(address), page_id) + address


# Run as another user: connects to the socket named first, asks the question given in
# hex, and says whether it heard an answer.
OTHER_USER_ASKS = """
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.settimeout(30)
s.connect('\\0' + sys.argv[1])
try:
    s.sendall(bytes.fromhex(sys.argv[2]))
    print('answered' if len(s.recv(8)) == 8 else 'unanswered')
except OSError:
    print('unanswered')
"""


def program_at(path):
    """Program, started from another file."""
    class At(Program):
        def start(self, *args):
            return subprocess.Popen([path, *args], env=xharness.our_program(self.env), stdin=subprocess.DEVNULL,
                                    stdout=self.log, stderr=self.log)
    return At


class Guard(EndToEnd):
    def setUp(self):
        super().setUp()
        self.other = FakeService(host="127.0.0.2")
        self.addCleanup(self.other.close)

    def alone(self):
        """A copy of the program in a folder of its own, with no web process extension beside it."""
        folder = tempfile.mkdtemp(prefix="parlune-alone-")
        self.addCleanup(xharness.remove_tree, folder)
        path = os.path.join(folder, "parlune")
        shutil.copy2(e2e_test.PROGRAM, path)
        return path

    def installed(self):
        """A copy of the program laid out as installed: <prefix>/bin/parlune, and the
        extension under <prefix>/lib/parlune."""
        prefix = tempfile.mkdtemp(prefix="parlune-prefix-")
        self.addCleanup(xharness.remove_tree, prefix)
        built = os.path.join(os.path.dirname(e2e_test.PROGRAM), "lib", "parlune", "web-extensions")
        shutil.copytree(built, os.path.join(prefix, "lib", "parlune", "web-extensions"))
        os.makedirs(os.path.join(prefix, "bin"))
        path = os.path.join(prefix, "bin", "parlune")
        shutil.copy2(e2e_test.PROGRAM, path)
        return path

    def program(self, program_class=Program):
        record = []
        app = program_class(self, prepare=lambda home, env: record.append(default_handler_stand_in(home, env)))
        return app, record[0]

    def run_steps(self, cases):
        """Has main's page try each (name, script, address for the handler) in turn: the
        handler gets the address and main keeps its document."""
        script = STEPS_PAGE.replace("STEPS", ",\n".join(f"function () {{ {js} }}" for _, js, _ in cases))
        self.service.page("/login", page(script, body='<form id="form" method="post"><input name="a" value="b">'
                                                       '<a id="link">link</a></form>'))
        app, record = self.program()
        first = None
        for i, (name, _, address) in enumerate(cases):
            self.service.signal(f"go{i}")
            self.assertTrue(xharness.wait_until(lambda: len(lines_of(record)) > i, timeout=30),
                            f"{name}: nothing reached the handler")
            self.assertEqual(lines_of(record)[i], address, name)
            self.service.signal(f"check{i}")
            after = self.result(f"after{i}", timeout=30)
            first = first or after["id"]
            self.assertEqual(after, {"id": first, "href": self.service.service_origin + "/login?app=1"}, name)
        self.assertEqual(len(lines_of(record)), len(cases))
        self.assertIsNone(app.proc.poll())
        return app

    def test_nav_guard_outside(self):
        """A link, a script, a form, a service redirect and hosts that answer nothing: the
        other site sees no request, the handler gets each address, main keeps its page."""
        other = self.other.service_origin
        # Two hops: the first stays on the service, the second leaves it.
        self.service.redirect("/out", self.service.service_origin + "/out-again")
        self.service.redirect("/out-again", other + "/redirected?x=4")
        closed = socket.socket()
        closed.bind(("127.0.0.3", 0))
        closed_port = closed.getsockname()[1]
        closed.close()
        silent = socket.socket()  # accepts connections into its queue and never answers
        silent.bind(("127.0.0.3", 0))
        silent.listen(8)
        self.addCleanup(silent.close)
        silent_address = f"http://127.0.0.3:{silent.getsockname()[1]}/slow?x=6"

        def link(address):
            return f"const a = document.getElementById('link'); a.href = '{address}'; a.click();"
        cases = [
            ("link", link(other + "/link?x=1"), other + "/link?x=1"),
            ("script", f"location.href = '{other}/script?x=2';", other + "/script?x=2"),
            ("form", f"const f = document.getElementById('form'); f.action = '{other}/form?x=3'; f.submit();",
             other + "/form?x=3"),
            ("redirect", "location.href = '/out';", other + "/redirected?x=4"),
            ("closed port", f"location.href = 'http://127.0.0.3:{closed_port}/closed?x=5';",
             f"http://127.0.0.3:{closed_port}/closed?x=5"),
            ("silent host", link(silent_address), silent_address),
            ("mail", "location.href = 'mailto:someone@example.org';", "mailto:someone@example.org"),
            ("telephone", "location.href = 'tel:01012345678';", "tel:01012345678"),
        ]
        self.run_steps(cases)
        self.assertEqual(self.other.log, [])
        self.assertIn("GET /out", self.service.log)
        self.assertIn("GET /out-again", self.service.log)
        silent.setblocking(False)
        with self.assertRaises(BlockingIOError, msg="the silent host was contacted"):
            silent.accept()

    def test_nav_guard_frame(self):
        """A frame of the other site loads inside the service page and moves on its own,
        through a redirect too; none of it reaches the handler."""
        other = self.other.service_origin
        self.other.redirect("/hop", other + "/frame.html?moved=1")
        self.other.page("/frame.html", page("""
          report(location.search ? 'moved' : 'frame', location.href);
          if (!location.search) location.href = '/hop';"""))
        self.service.page("/login", page(f"""
          await until('framed');
          location.href = '{other}/marker';""", body=f'<iframe src="{other}/frame.html"></iframe>'))
        app, record = self.program()
        self.assertEqual(self.other.wait_result("frame"), other + "/frame.html")
        self.assertEqual(self.other.wait_result("moved"), other + "/frame.html?moved=1")
        # A refusal of main's own, after the frame's moves: the handler's only address.
        self.service.signal("framed")
        self.assertTrue(xharness.wait_until(lambda: lines_of(record), timeout=30))
        self.assertEqual(lines_of(record), [other + "/marker"])
        self.assertNotIn("GET /marker", self.other.log)
        self.assertIsNone(app.proc.poll())

    def test_nav_guard_questions(self):
        """The program's socket for its web processes: an address too long is refused
        unread, a question in pieces is answered once whole, a page of no guarded
        window may go, and a process of another user is not heard."""
        self.service.page("/login", page("report('up', true);"))
        app, record = self.program()
        self.assertTrue(self.result("up"))
        name = listening_socket(app.proc.pid)
        self.assertIsNotNone(name, "the program does not listen")
        asker = socket.socket(socket.AF_UNIX)
        self.addCleanup(asker.close)
        asker.settimeout(30)
        asker.connect("\0" + name)
        nobody = 1 << 62  # the id of no page
        asker.sendall(question(1, nobody, b"http://127.0.0.2/" + b"a" * (2 * 1024 * 1024)))
        second = question(2, nobody, b"http://127.0.0.2/elsewhere")
        asker.sendall(second[:7])
        self.assertEqual(asker.recv(8, socket.MSG_WAITALL), struct.pack("=II", 1, 0))
        asker.sendall(second[7:])
        self.assertEqual(asker.recv(8, socket.MSG_WAITALL), struct.pack("=II", 2, 1))
        if os.geteuid() == 0 and os.path.exists("/usr/bin/python3"):
            other_user = subprocess.run(
                ["/usr/bin/python3", "-c", OTHER_USER_ASKS, name, second.hex()], user=65534, cwd="/",
                capture_output=True, text=True, timeout=60)
            self.assertEqual(other_user.stdout.strip(), "unanswered", other_user.stderr)
        self.assertEqual(lines_of(record), [])
        self.assertIsNone(app.proc.poll())

    def test_nav_guard_installed(self):
        """Installed under a prefix, the program finds its extension: a link to the other
        site reaches the handler without a request to that site."""
        other = self.other.service_origin
        self.service.page("/login", page(AWAIT_SIGNAL + f"""
          await signalled('go');
          location.href = '{other}/away.html?x=1';"""))
        app, record = self.program(program_at(self.installed()))
        self.service.signal("go")
        self.assertTrue(xharness.wait_until(lambda: lines_of(record), timeout=30))
        self.assertEqual(lines_of(record), [other + "/away.html?x=1"])
        self.assertEqual(self.other.log, [])
        self.assertIsNone(app.proc.poll())

    def test_nav_guard_without_extension(self):
        """The program alone, with no web process extension beside it, starts and still
        refuses: judged at the response, the other site sees the request but main stays."""
        other = self.other.service_origin
        self.other.page("/away.html", page("report('away', location.href);"))
        self.service.page("/login", page(AWAIT_SIGNAL + f"""
          await signalled('go');
          location.href = '{other}/away.html?x=1';
          await signalled('check');
          report('after', location.href);"""))
        app, record = self.program(program_at(self.alone()))
        self.service.signal("go")
        self.assertTrue(xharness.wait_until(lambda: lines_of(record), timeout=30))
        self.assertEqual(lines_of(record), [other + "/away.html?x=1"])
        self.service.signal("check")
        self.assertEqual(self.result("after"), self.service.service_origin + "/login?app=1")
        self.assertIn("GET /away.html?x=1", self.other.log)  # the extension was indeed missing
        self.assertIsNone(self.other.results.get("away"))
        self.assertIsNone(app.proc.poll())

    def test_nav_guard_bench(self):
        """Link click to the next service page's load event, with the web process
        extension and without it. Prints the figures; asserts nothing about time."""
        rounds = 60
        hop = page(f"""
          window.addEventListener('load', function () {{
            const now = performance.timeOrigin + performance.now();
            const times = JSON.parse(sessionStorage.getItem('times') || '[]');
            const clicked = sessionStorage.getItem('clicked');
            if (clicked) times.push(now - Number(clicked));
            sessionStorage.setItem('times', JSON.stringify(times));
            if (times.length >= {rounds}) {{ report('times', times); return; }}
            setTimeout(function () {{
              sessionStorage.setItem('clicked', String(performance.timeOrigin + performance.now()));
              document.getElementById('next').click();
            }}, 20);
          }});""", body='<a id="next" href="NEXT">next</a>')
        self.service.page("/login", hop.replace("NEXT", "/a"))
        self.service.page("/a", hop.replace("NEXT", "/b"))
        self.service.page("/b", hop.replace("NEXT", "/a"))
        alone = self.alone()

        def measure(program):
            self.service.forget("times")
            app = program_at(program)(self)
            times = self.result("times", timeout=120)
            app.stop()
            return times

        figures = {"with": [], "without": []}
        for _ in range(2):
            figures["with"] += measure(e2e_test.PROGRAM)
            figures["without"] += measure(alone)
        # The page's clock counts whole milliseconds: the means tell finer differences.
        means = {name: statistics.mean(times) for name, times in figures.items()}
        for name, times in figures.items():
            print(f"{name} the extension: mean {means[name]:.2f} ms, median {statistics.median(times):.1f} ms, "
                  f"p90 {statistics.quantiles(times, n=10)[-1]:.1f} ms over {len(times)} clicks")
        print(f"ratio of the means with/without {means['with'] / means['without']:.3f} (goal: within 1.05)")
        self.assertEqual(len(figures["with"]), 2 * rounds)


if __name__ == "__main__":
    e2e_test.run_scenario(Guard)
