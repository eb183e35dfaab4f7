"""The AI commands in the real program, with a stand-in `claude` of the test's own first on PATH.

Usage: ai_e2e_test.py PROGRAM SERVICE_ORIGIN OUT_DIR SCENARIO
"""

import json
import os
import sys
import tempfile
import time
import unittest

import e2e_test
import xharness
from e2e_test import Program
from fake_service import FakeService, page

# Answers the JSON list of its arguments; words in the prompt choose other behaviours.
STAND_IN = """#!{python}
import json, os, sys, time
args = sys.argv[1:]
if args == ["--version"]:
    print("  9.9.9 (stand-in)\\r")
    sys.exit(0)
prompt = args[-1]
if "FAIL-NOW" in prompt:
    sys.stderr.write("stand-in failed\\n")
    sys.exit(3)
if "ONLY-STDERR" in prompt:
    sys.stderr.write("an answer in the wrong place\\n")
    sys.exit(0)
here = os.path.dirname(os.path.abspath(__file__))
if "FORK-AND-EXIT" in prompt or "WRITE-FOREVER" in prompt:
    with open(os.path.join(here, "pids"), "a") as f:
        f.write(str(os.getpid()) + "\\n")
if "FORK-AND-EXIT" in prompt:
    import subprocess
    subprocess.Popen(["sleep", "300"])  # keeps the tool's standard output and error
    print("forked")
    sys.exit(0)
if "WRITE-FOREVER" in prompt:
    while True:
        sys.stdout.buffer.write(b"x" * 65536)
if "WAIT-FOR-RELEASE" in prompt:
    release = os.path.join(here, "release")
    while not os.path.exists(release):
        time.sleep(0.05)
sys.stdout.buffer.write(json.dumps(args, ensure_ascii=False).encode() + b"\\n")
"""

SUMMARY_RULES = ("Summarize the chat conversation below in {}. Rules: 3-6 short bullet items, one line each. Always "
                 "include requests, questions or confirmations directed at me, with who said it. Keep dates, times, "
                 "amounts and quantities exactly as written. Skip greetings and small talk. Do not invent anything "
                 "not in the conversation. Output ONLY the summary - no preamble, no closing remark.\n\n---\n")
TRANSLATE_RULES = ("Translate the text below into {}. Output ONLY the translation - no explanations, no quotes, no "
                   "preamble. Preserve line breaks, emoji, names, numbers, @mentions and URLs as-is. If it is already "
                   "in the target language, return it unchanged.\n\n---\n")


def processes():
    """(pid, stat fields after the command, command line) of every process; one that ends
    during the listing is left out."""
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
            with open(f"/proc/{name}/cmdline", "rb") as f:
                cmdline = f.read().split(b"\0")
        except OSError:
            continue
        yield int(name), stat[stat.rindex(")") + 2:].split(), cmdline


def children(parent):
    """(pid, state, command line) of the processes whose parent is `parent`."""
    return [(pid, fields[0], [a.decode("utf-8", "replace") for a in cmdline])
            for pid, fields, cmdline in processes() if int(fields[1]) == parent]


def live_group_members(group):
    """Processes of the process group `group` that have not ended."""
    return [pid for pid, fields, _ in processes() if int(fields[2]) == group and fields[0] not in ("Z", "X")]


def open_descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def wait_for(condition, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    return condition()


class AiEndToEnd(unittest.TestCase):
    def setUp(self):
        self.service = FakeService(int(e2e_test.ORIGIN.rsplit(":", 1)[1]))
        self.addCleanup(self.service.close)
        self.tool_dir = tempfile.mkdtemp(prefix="parlune-ai-")
        self.addCleanup(xharness.remove_tree, self.tool_dir)
        self.tool = os.path.join(self.tool_dir, "claude")
        with open(self.tool, "w") as f:
            f.write(STAND_IN.format(python=sys.executable))
        os.chmod(self.tool, 0o755)

    def start_program(self):
        """The program with the stand-in's folder first on PATH."""
        def prepare(home, env):
            env["PATH"] = self.tool_dir + os.pathsep + env["PATH"]
            self.program_path = env["PATH"]
        return Program(self, prepare=prepare)

    def result(self, name, timeout=60):
        value = self.service.wait_result(name, timeout)
        self.assertIsNotNone(value, f"no result {name!r} from the pages")
        return value

    def assert_no_zombies(self, app):
        reaped = wait_for(lambda: not [c for c in children(app.proc.pid) if c[1] == "Z"], timeout=10)
        self.assertTrue(reaped, children(app.proc.pid))

    def test_ai_commands(self):
        """Answers, error codes, the version check, prompts byte for byte, a hundred calls at once, a missing tool."""
        marker = os.path.join(self.tool_dir, "touched")
        hostile = (f"\"quoted\" 'single' $(touch {marker}) `touch {marker}`; touch {marker} & echo x | cat\n"
                   "둘째 줄\r\n\t%PATH% !x! \\ 끝")
        korean = "한" * 12000
        self.service.page("/login", page("""
          const b = window.__PARLUNE__;
          const ask = (command, args) => outcome(b.invoke(command, args));
          const hostile = @HOSTILE@, korean = @KOREAN@;
          const t = (text, extra) => Object.assign({ task: 'translate', engine: 'claude', text, target: 'ko' }, extra);
          report('ai', {
            summary: await ask('ai_task', { task: 'summarize', engine: 'claude', text: korean, target: 'en',
                                            model: 'opus' }),
            translate: await ask('ai_translate', { engine: 'claude', text: hostile, target: 'ja', model: null }),
            badEngine: await ask('ai_task', t('hi', { engine: 'Claude', target: 'KO' })),
            badLang: await ask('ai_translate', { engine: 'claude', text: 'hi', target: 'ko-KR' }),
            badModel: await ask('ai_task', t('hi', { model: 'Opus' })),
            emptyInput: await ask('ai_task', t(' \\n\\u3000')),
            tooLong: await ask('ai_task', { task: 'summarize', engine: 'claude', text: korean + '🇰🇷',
                                            target: 'en' }),
            translationTooLong: await ask('ai_translate', { engine: 'claude', text: '가'.repeat(2990) +
                                                            ' '.repeat(20), target: 'en' }),
            badTask: await ask('ai_task', t('hi', { task: 'Summarize' })),
            cliError: await ask('ai_task', t('FAIL-NOW')),
            empty: await ask('ai_translate', { engine: 'claude', text: 'ONLY-STDERR', target: 'en' }),
            missingArg: await ask('ai_translate', { text: 'hi', target: 'en' }),
            check: await ask('ai_cli_check', { engine: 'claude' }),
            checkBad: await ask('ai_cli_check', { engine: 'claude ' }),
          });
          const many = await Promise.all(Array.from({ length: 100 }, (_, i) =>
              ask('ai_translate', { engine: 'claude', text: 'call ' + i, target: 'en' })));
          report('many', many);
          await until('removed');
          report('gone', {
            task: await ask('ai_task', t('hi')),
            check: await ask('ai_cli_check', { engine: 'claude' }),
          });""".replace("@HOSTILE@", json.dumps(hostile)).replace("@KOREAN@", json.dumps(korean))))
        app = self.start_program()
        ai = self.result("ai")

        def answer(outcome):
            self.assertIn("value", outcome, outcome)
            return json.loads(outcome["value"])

        self.assertEqual(answer(ai["summary"]), ["-p", "--model", "opus", SUMMARY_RULES.format("English") + korean])
        self.assertEqual(answer(ai["translate"]), ["-p", TRANSLATE_RULES.format("Japanese") + hostile])
        self.assertFalse(os.path.exists(marker))
        for key, code in [("badEngine", "bad_engine"), ("badLang", "bad_lang"), ("badModel", "bad_model"),
                          ("emptyInput", "empty_input"), ("tooLong", "too_long"), ("translationTooLong", "too_long"),
                          ("badTask", "bad_task"), ("cliError", "cli_error"), ("empty", "empty")]:
            self.assertEqual(ai[key], {"error": code, "type": "string"}, key)
        self.assertEqual(ai["missingArg"]["error"].split(":")[0], "invalid args `engine` for command `ai_translate`")
        self.assertEqual(ai["check"], {"value": "9.9.9 (stand-in)"})
        self.assertEqual(ai["checkBad"], {"error": "bad_engine", "type": "string"})

        many = self.result("many", timeout=120)
        self.assertEqual([answer(o)[-1].rsplit("\n", 1)[1] for o in many], [f"call {i}" for i in range(100)])
        self.assert_no_zombies(app)

        os.remove(self.tool)
        # On Linux the not-found text counts the absolute PATH folders that were searched.
        searched = sum(1 for folder in self.program_path.split(os.pathsep) if folder.startswith("/"))
        self.service.signal("removed")
        self.assertEqual(self.result("gone"), {
            "task": {"error": "not_found", "type": "string"},
            "check": {"error": f"미설치 또는 경로 못찾음 (PATH {searched}곳, 알려진 위치 8곳 확인)", "type": "string"}})

    def test_ai_pending(self):
        """show_self answers at once while ten slow tool runs are pending; the ten answer once released."""
        self.service.page("/login", page("""
          const b = window.__PARLUNE__;
          let answered = 0;
          const slow = Array.from({ length: 10 }, (_, i) =>
              outcome(b.invoke('ai_translate', { engine: 'claude', text: 'WAIT-FOR-RELEASE ' + i, target: 'en' }))
                  .then(function (o) { answered++; return o; }));
          await until('running');
          const started = performance.now();
          const shown = await outcome(b.invoke('show_self', { focus: false }));
          report('show', { shown, ms: performance.now() - started, answeredBefore: answered });
          report('slow', await Promise.all(slow));"""))
        app = self.start_program()

        def running():
            return len([c for c in children(app.proc.pid) if self.tool in c[2]]) == 10

        self.assertTrue(wait_for(running, timeout=60), children(app.proc.pid))
        self.service.signal("running")
        show = self.result("show")
        print(f"show_self answered in {show['ms']:.1f} ms with ten tool runs pending")
        self.assertEqual(show["shown"], {"value": None})
        self.assertEqual(show["answeredBefore"], 0)
        self.assertTrue(running())

        with open(os.path.join(self.tool_dir, "release"), "w"):
            pass
        slow = self.result("slow")
        self.assertEqual(sorted(json.loads(o["value"])[-1].rsplit(" ", 1)[1] for o in slow),
                         sorted(str(i) for i in range(10)))
        self.assert_no_zombies(app)
        self.assertEqual([c for c in children(app.proc.pid) if self.tool in c[2]], [])

    def test_ai_bounded(self):
        """Ten tools that exit leaving a child on their output and one that writes without end: each call answers
        long before the time limit, nothing the tools started is left, no descriptor stays open, and
        plugin:app|version answers all along."""
        self.service.page("/login", page("""
          const b = window.__PARLUNE__;
          const ask = (text) => outcome(b.invoke('ai_translate', { engine: 'claude', text, target: 'en' }));
          report('up', true);
          await until('go');
          let pending = true, versions = 0, slowest = 0;
          const runs = Promise.all(Array.from({ length: 10 }, (_, i) => ask('FORK-AND-EXIT ' + i))
                                   .concat([ask('WRITE-FOREVER')]))
              .then(function (answers) { pending = false; return answers; });
          while (pending) {
            const started = performance.now();
            if ('value' in await outcome(b.invoke('plugin:app|version'))) versions++;
            slowest = Math.max(slowest, performance.now() - started);
            await new Promise(function (done) { setTimeout(done, 20); });
          }
          report('bounded', { answers: await runs, versions, slowest });"""))
        app = self.start_program()
        self.assertTrue(self.result("up"))
        before = open_descriptors(app.proc.pid)
        self.service.signal("go")
        # The tools' own answers, not "timeout": none of these runs waited out the limit.
        bounded = self.result("bounded", timeout=120)
        print(f"plugin:app|version answered {bounded['versions']} times during the runs, the slowest in "
              f"{bounded['slowest']:.1f} ms; descriptors {before} before, {open_descriptors(app.proc.pid)} after")
        self.assertEqual(bounded["answers"], [{"value": "forked"}] * 10 + [{"error": "output_too_large",
                                                                             "type": "string"}])
        self.assertGreater(bounded["versions"], 0)
        with open(os.path.join(self.tool_dir, "pids")) as f:
            groups = [int(line) for line in f]
        self.assertEqual(len(groups), 11)
        for group in groups:
            self.assertTrue(wait_for(lambda: not live_group_members(group)), live_group_members(group))
        self.assert_no_zombies(app)
        self.assertEqual([c for c in children(app.proc.pid) if self.tool in c[2]], [])
        # Each held run kept two pipes; none of them is left.
        self.assertLess(open_descriptors(app.proc.pid) - before, 10)


if __name__ == "__main__":
    e2e_test.run_scenario(AiEndToEnd)
