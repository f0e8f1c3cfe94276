#!/usr/bin/env python3
"""The built program in real terminal emulators (xterm, rxvt-unicode, st,
mlterm, and GNU screen inside xterm) under Xvfb, typed at with real key
presses (xdotool into the focused window: xterm ignores synthetic events).
One script of editing keys must store the same record in every emulator,
and the cursor shape after the quit must be the one the terminal had.
Each emulator has an X display of its own, so that they run side by side.
Prints "SKIPPED: ..." and ends with status 0 where Xvfb cannot start."""

import json
import os
import select
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import pyte

PROGRAM = os.environ.get("VORTIM_PROGRAM", "build/vortim")
HERE = os.path.dirname(os.path.abspath(__file__))
MENU = "Want to (c)reate or (e)dit (d)elete a record or (q)uit"

# Each emulator opens an 80x25 window and runs the probe.
EMULATORS = {
    "xterm": lambda probe: ["xterm", "-geometry", "80x25", "-e"] + probe,
    "rxvt-unicode": lambda probe: ["urxvt", "-geometry", "80x25", "-e"] + probe,
    "st": lambda probe: ["stterm", "-g", "80x25", "-e"] + probe,
    "mlterm": lambda probe: ["mlterm", "-g", "80x25", "-e"] + probe,
    "screen": lambda probe: ["xterm", "-geometry", "80x25", "-e", "screen", "-c", "SCREENRC"] + probe,
}

# The editing keys, typed at "enter first name", each of which shows in the
# record (left out, any one of them would store another name): jonh,
# Backspace: jon; Home, x: xon; Del: xn; End, " paulsen": xn paulsen;
# Ctrl+Left: to paulsen; m: xn maulsen; Ctrl+End: xn m; Ctrl+Left, Ins, k:
# xn km; Tab (inserted): four blanks before the m.
FIRST_NAME_KEYS = [
    ("type", "jonh"), ("key", "BackSpace"), ("key", "Home"), ("type", "x"), ("key", "Delete"),
    ("key", "End"), ("type", " paulsen"), ("key", "ctrl+Left"), ("type", "m"),
    ("key", "ctrl+End"), ("key", "ctrl+Left"), ("key", "Insert"), ("type", "k"), ("key", "Tab"),
]
EXPECTED = (b'"SMITHJ","xn k    m","1 Elm St","Springfiel","IL","sales","123-45-6789",40,'
            b'"555-123-4567"\r\n')
FIELDS = [("enter address", "1 Elm St"), ("enter city", "Springfield"), ("enter state", "IL"),
          ("enter dept worked", "sales"), ("enter ssn as xxx-xx-xxxx", "123-45-6789"),
          ("enter hours worked", "40"), ("enter phone as xxx-xxx-xxxx", "555-123-4567")]
# Shape sequences that DECSCUSR and terminfo's Ss and Se use.
SHAPES = [b"\x1b[%d q" % n for n in range(7)]


def xvfb_works():
    if not shutil.which("Xvfb") or not shutil.which("xdotool"):
        return "Xvfb or xdotool is not installed (scripts/install-deps.sh)"
    return None


class Run:
    """One emulator on a display of its own, driven through one session."""

    def __init__(self, name, tmp):
        self.name = name
        self.dir = os.path.join(tmp, name)
        os.makedirs(self.dir)
        self.drive = os.path.join(self.dir, "drive_c")
        self.log = os.path.join(self.dir, "out.log")
        self.result_path = os.path.join(self.dir, "result.json")
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.dir,
            "LANG": "C.UTF-8",
            "VORTIM_DRIVE_C": self.drive,
            "SCREENDIR": os.path.join(self.dir, "screens"),
        }
        os.makedirs(self.env["SCREENDIR"], mode=0o700)
        self.error = None
        self.result = None
        self.database = None
        self.raw = b""
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self.processes = []

    def spawn(self, argv, **kwargs):
        p = subprocess.Popen(argv, env=self.env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, **kwargs)
        self.processes.append(p)
        return p

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + list(args), env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def pump(self):
        try:
            with open(self.log, "rb") as f:
                f.seek(len(self.raw))
                data = f.read()
        except FileNotFoundError:
            return
        self.raw += data
        self.stream.feed(data)

    def wait_for(self, what, predicate, seconds=20):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.pump()
            if predicate():
                return
            time.sleep(0.05)
        raise AssertionError("%s: no %s on:\n%s" % (self.name, what, "\n".join(self.screen.display)))

    def asked(self, prompt):
        line = self.screen.display[self.screen.cursor.y].rstrip()
        return line == prompt + "?"

    def answer(self, prompt, keys):
        self.wait_for(repr(prompt), lambda: self.asked(prompt))
        for command, argument in keys:
            if command == "type":
                self.xdotool("type", "--delay", "40", argument)
            else:
                self.xdotool("key", "--delay", "40", *argument.split())
        self.xdotool("key", "Return")

    def start(self):
        # Xvfb picks a free display itself and names it on the pipe.
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                 "800x600x24", "-nolisten", "tcp"], pass_fds=[write_end],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(xvfb)
        os.close(write_end)
        named = b""
        end = time.monotonic() + 10
        while not named.endswith(b"\n") and time.monotonic() < end:
            if not select.select([read_end], [], [], 0.5)[0]:
                if xvfb.poll() is not None:
                    break
                continue
            chunk = os.read(read_end, 32)
            if not chunk:
                break
            named += chunk
        os.close(read_end)
        if not named.strip().isdigit():
            return "Xvfb did not start"
        self.env["DISPLAY"] = ":" + named.strip().decode()
        probe = [sys.executable, os.path.join(HERE, "emulator_probe.py"), self.result_path,
                 self.log, shlex.quote(os.path.abspath(PROGRAM))]
        argv = EMULATORS[self.name](probe)
        if self.name == "screen":
            rc = os.path.join(self.dir, "screenrc")
            with open(rc, "w") as f:
                f.write("startup_message off\n")
            argv[argv.index("SCREENRC")] = rc
        self.spawn(argv, cwd=self.dir)
        return None

    def drive_session(self):
        self.wait_for("window", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "."], env=self.env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0)
        window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."],
                                env=self.env, capture_output=True, text=True).stdout.split()[0]
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("mousemove", "--window", window, "20", "20")
        self.answer(MENU, [("type", "c")])
        self.answer("please enter last name you want to create", [("type", "smithj")])
        # The name stored. ab, then Esc and the letters at once: the Esc
        # clears the line, and not one letter is lost.
        self.wait_for("re-enter", lambda: self.asked("re-enter last name"))
        self.xdotool("type", "--delay", "40", "ab")
        self.xdotool("key", "--delay", "1", "Escape", "s", "m", "i", "t", "h", "j", "Return")
        self.answer("enter first name", FIRST_NAME_KEYS)
        for prompt, value in FIELDS:
            self.answer(prompt, [("type", value)])
        self.wait_for("record was created", lambda: self.screen.display[0].rstrip() ==
                      "record was created")
        self.answer(MENU, [("type", "q")])
        end = time.monotonic() + 30
        while not os.path.exists(self.result_path):
            if time.monotonic() > end:
                raise AssertionError("%s: the program did not end" % self.name)
            time.sleep(0.1)
        self.pump()
        with open(self.result_path) as f:
            self.result = json.load(f)
        with open(os.path.join(self.drive, "wtools", "db.fil"), "rb") as f:
            self.database = f.read()

    def run(self):
        try:
            self.drive_session()
        except Exception as e:  # reported by the test, per emulator
            self.error = "%s: %s" % (type(e).__name__, e)
        finally:
            self.stop()

    def stop(self):
        for p in reversed(self.processes):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


class Emulators(unittest.TestCase):
    def test_same_record_and_cursor_shape_in_every_emulator(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        runs = []
        for name in EMULATORS:
            binary = EMULATORS[name](["probe"])[0]
            if not shutil.which(binary) or (name == "screen" and not shutil.which("screen")):
                print("%s: not installed, left out (scripts/install-deps.sh)" % name)
                continue
            run = Run(name, tmp.name)
            problem = run.start()
            if problem:
                run.stop()
                for r in runs:
                    r.stop()
                self.skipTest(problem)
            runs.append(run)
        threads = [threading.Thread(target=r.run) for r in runs]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for run in runs:
            with self.subTest(emulator=run.name):
                self.assertIsNone(run.error)
                self.assertEqual(run.result["status"], 0)
                self.assertEqual(run.database, EXPECTED)
                # Asked of the terminal where it answers; otherwise, what was sent:
                # no shape at all, or the description's own reset last.
                self.assertEqual(run.result["after"], run.result["before"])
                sent = [s for s in SHAPES if s in run.raw]
                if sent:
                    last = max(SHAPES, key=lambda s: run.raw.rfind(s))
                    self.assertEqual(last, terminfo_reset(run.result["term"]), run.name)
                print("%s (TERM=%s): record stored; cursor shape %s before and after, "
                      "shapes sent: %s" % (run.name, run.result["term"], run.result["before"],
                                           sent), file=sys.stderr)


def terminfo_reset(term):
    out = subprocess.run(["tput", "-T", term, "Se"], capture_output=True).stdout
    return out or b"\x1b[0 q"


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        PROGRAM = sys.argv.pop(1)
    problem = xvfb_works()
    if problem:
        print("SKIPPED: " + problem)
        sys.exit(0)
    result = unittest.main(verbosity=2, exit=False).result
    if result.skipped and not result.failures and not result.errors:
        print("SKIPPED: " + result.skipped[0][1])
    sys.exit(0 if result.wasSuccessful() else 1)
