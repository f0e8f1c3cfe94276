#!/usr/bin/env python3
"""Measures the program against the tools a user would pick instead, on the
same data in one run, and prints one table (bench/run.sh builds and starts
it; see bench/README.md).

Whole-process runs: the built program in an 80x25 pseudo-terminal, read back
through pyte, with every timed pause ended by a key press (F1, which the
line editor ignores) as soon as its frame is seen. The quit path's commands
and the baselines run under bench_measure, which reports wall time and peak
RSS. Each figure is the median of --runs runs."""

import argparse
import ctypes
import fcntl
import json
import os
import pty
import select
import shutil
import statistics
import struct
import subprocess
import sys
import termios
import time

import pyte

F1 = b"\x1bOP"
UNIQUE = "QUIGGLEYZ"
ABSENT = "NOSUCHNAMEX"
MENU_PROMPT = "Want to (c)reate or (e)dit (d)elete a record or (q)uit?"
SIZES = [1000, 10000, 100000, 1000000]
# recutils holds every record in memory, about 21 KiB each: 1,000,000
# records would take some 21 GiB of this machine's 24.
RECUTILS_MAX = 100000

IN_CLOSE_WRITE = 0x08
IN_MOVED_TO = 0x80


class Inotify:
    """Tells when the copy back has replaced db.fil: the program shows
    nothing at that moment."""

    def __init__(self, folder):
        self.libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        wd = self.libc.inotify_add_watch(self.fd, folder.encode(), IN_CLOSE_WRITE | IN_MOVED_TO)
        if wd < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch")

    def names(self):
        try:
            data = os.read(self.fd, 65536)
        except BlockingIOError:
            return []
        names, at = [], 0
        while at < len(data):
            _, mask, _, length = struct.unpack_from("iIII", data, at)
            name = data[at + 16:at + 16 + length].rstrip(b"\0").decode()
            names.append((name, mask))
            at += 16 + length
        return names

    def close(self):
        os.close(self.fd)


class Session:
    """The program in a pseudo-terminal of its own, as e2e_test.py runs it."""

    def __init__(self, program, drive):
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self.bytes = 0
        self.raw = b""
        env = {"PATH": "/usr/bin:/bin", "HOME": drive, "TERM": "xterm-256color",
               "LANG": "C.UTF-8", "VORTIM_DRIVE_C": drive}
        self.pid = os.fork()
        if self.pid == 0:
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            os.close(self.master)
            os.execve(program, [program], env)
        os.close(slave)
        self.watch = None

    def pump(self, seconds):
        fds = [self.master] + ([self.watch.fd] if self.watch else [])
        ready, _, _ = select.select(fds, [], [], seconds)
        events = []
        if self.master in ready:
            data = os.read(self.master, 1 << 16)
            self.bytes += len(data)
            self.raw = (self.raw + data)[-4096:]
            self.stream.feed(data)
        if self.watch and self.watch.fd in ready:
            events = self.watch.names()
        return events

    def wait_for(self, predicate, what, seconds=600):
        end = time.monotonic() + seconds
        while not predicate():
            if time.monotonic() > end:
                raise RuntimeError("waited in vain for " + what + "\n" +
                                   "\n".join(self.screen.display))
            self.pump(0.05)
        return time.monotonic()

    def send(self, data):
        os.write(self.master, data)
        return time.monotonic()

    def row(self, r):
        return self.screen.display[r - 1].rstrip()

    def shows(self, text):
        return any(text in line for line in self.screen.display)

    def cursor_shown(self):
        return not self.screen.cursor.hidden

    def blank(self):
        return all(not line.strip() for line in self.screen.display)

    def peak_rss_kib(self):
        with open("/proc/%d/status" % self.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0

    def at_menu(self):
        return self.row(21).startswith(MENU_PROMPT) and self.cursor_shown()

    def to_menu(self):
        """Ends the first pause at once; gives the bytes of the title screen."""
        self.wait_for(lambda: not self.cursor_shown() and self.bytes > 0, "the first pause")
        before = self.bytes
        self.send(F1)
        self.wait_for(self.at_menu, "the menu")
        return self.bytes - before

    def end_pause(self, shown, what, before_key=None):
        """Waits for a pause's frame, ends the pause; gives the time of the key."""
        self.wait_for(lambda: shown() and not self.cursor_shown(), what)
        if before_key:
            before_key()
        return self.send(F1)

    def close(self):
        try:
            os.kill(self.pid, 15)
        except ProcessLookupError:
            pass
        end = time.monotonic() + 5
        while time.monotonic() < end:
            try:
                self.pump(0.05)
            except OSError:
                break
            if os.waitpid(self.pid, os.WNOHANG)[0]:
                break
        else:
            os.kill(self.pid, 9)
            os.waitpid(self.pid, 0)
        os.close(self.master)
        if self.watch:
            self.watch.close()


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.program_build or args.build)
        self.tools = os.path.join(os.path.abspath(args.build), "bench")
        self.work = os.path.abspath(args.work)
        self.drive = os.path.join(self.work, "drive_c")
        self.wtools = os.path.join(self.drive, "wtools")
        self.results = {}
        self.floor_outputs = {}

    def tool(self, name):
        return os.path.join(self.tools, name)

    def data(self, n, ext="fil"):
        return os.path.join(self.work, "db%d.%s" % (n, ext))

    def generate(self):
        os.makedirs(self.work, exist_ok=True)
        for n in self.args.sizes:
            if not os.path.exists(self.data(n)):
                subprocess.check_call([self.tool("bench_gen_records"), str(n), self.data(n)])
            if n <= RECUTILS_MAX and not os.path.exists(self.data(n, "rec")):
                subprocess.check_call([self.tool("bench_gen_records"), str(n),
                                       self.data(n, "rec"), "--rec"])
        if not os.path.isdir(self.drive):
            # The first run prepares drive C as an installer would.
            s = Session(os.path.join(self.build, "vortim"), self.drive)
            s.to_menu()
            s.close()
        # The interpreter was copied there when the drive was made: the one
        # measured is the one just built.
        command = os.path.join(self.drive, "COMMAND.COM")
        shutil.copyfile(os.path.join(self.build, "vortim-command"), command)
        os.chmod(command, 0o700)

    def put_copy(self, n, target):
        shutil.copyfile(self.data(n), target)
        for path in (target, self.work):
            fd = os.open(path, os.O_RDONLY)
            os.fsync(fd)
            os.close(fd)

    def put_database(self, n):
        """A fresh database, on disk before anything is timed, as the
        baselines' own input is."""
        target = os.path.join(self.wtools, "db.fil")
        shutil.copyfile(self.data(n), target)
        open(os.path.join(self.wtools, "ndb.fil"), "w").close()
        for path in (target, os.path.join(self.wtools, "ndb.fil"), self.wtools):
            fd = os.open(path, os.O_RDONLY)
            os.fsync(fd)
            os.close(fd)

    def record(self, operation, n, tool, seconds, rss=None):
        entry = self.results.setdefault((operation, n), {})
        entry.setdefault(tool, []).append(seconds)
        if rss is not None:
            entry.setdefault("rss:" + tool, []).append(rss)

    # Commands under bench_measure: wall seconds and peak RSS in KiB.
    def measure(self, command, env=None, cwd=None):
        result = os.path.join(self.work, "measure.txt")
        subprocess.check_call([self.tool("bench_measure"), result] + command,
                              stdout=subprocess.DEVNULL, env=env, cwd=cwd)
        with open(result) as f:
            wall, rss, status = f.read().split()
        if int(status) != 0:
            raise RuntimeError("failed: " + " ".join(command))
        return int(wall) / 1e9, int(rss)

    def command_steps(self, n):
        env = dict(os.environ, VORTIM_DRIVE_C=self.drive, LC_ALL="C")
        command = os.path.join(self.drive, "COMMAND.COM")
        src = self.data(n)
        out = os.path.join(self.work, "out.fil")
        awk_rewrite = ('BEGIN { FS = OFS = ","; ORS = "\\r\\n" } '
                       '{ sub(/\\r$/, ""); $1 = toupper($1); %s print }')
        awk = lambda action: ["sh", "-c", "mawk '%s' \"$1\" > \"$2\"" % (awk_rewrite % action),
                              "awk", src, out]
        synced = lambda line: ["sh", "-c", line + ' && sync "$2" "$3"', "sh", src, out, self.work]
        edit = 'if ($1 == "\\"%s\\"") $4 = "\\"Boston\\"";' % UNIQUE
        delete = 'if ($1 == "\\"%s\\"") next;' % UNIQUE
        rec = os.path.join(self.work, "t.rec")
        # The whole safe rewrite of a copy of the database: a temporary
        # beside it, synced, renamed over it, the folder synced.
        target = os.path.join(self.work, "t.fil")
        put_target = lambda: self.put_copy(n, target)
        mawk_fsync = lambda action: [
            "sh", "-c", "mawk '%s' \"$1\" > \"$1.tmp\" && sync \"$1.tmp\" && mv \"$1.tmp\" \"$1\""
            " && sync \"$2\"" % (awk_rewrite % action), "sh", target, self.work]
        steps = [
            ("quit sort", "ours", lambda: self.put_database(n),
             [command, "/C sort.exe c:\\wtools\\db.fil /o c:\\wtools\\db.fil"]),
            ("quit sort", "sort -f -s", None, ["sort", "-f", "-s", "-o", out, src]),
            ("quit sort", "sort + sync", None, synced('sort -f -s -o "$2" "$1"')),
            ("quit sort", "sort 1 thread", None, ["sort", "-f", "-s", "--parallel=1", "-o", out, src]),
            ("quit copy", "ours", lambda: self.put_database(n),
             [command, "/C copy.exe c:\\wtools\\db.fil c:\\wtools\\dbbkup.fil "]),
            ("quit copy", "cp", None, ["cp", src, out]),
            ("quit copy", "cp + sync", None, synced('cp "$1" "$2"')),
            ("copy back", "awk", None, awk("")),
            ("copy back", "awk + sync", None,
             synced("mawk '%s' \"$1\" > \"$2\"" % (awk_rewrite % ""))),
            ("copy back", "mawk + fsync", put_target, mawk_fsync("")),
            ("edit", "floor", put_target, [self.tool("bench_floor"), "edit", UNIQUE, target]),
            ("edit", "mawk + fsync", put_target, mawk_fsync(edit)),
            ("edit", "awk", None, awk(edit)),
            ("delete", "floor", put_target, [self.tool("bench_floor"), "delete", UNIQUE, target]),
            ("delete", "mawk + fsync", put_target, mawk_fsync(delete)),
            ("delete", "awk", None, awk(delete)),
            ("pass", "loop reopen", None, [self.tool("bench_scratch_loops"), "reopen", src, out]),
            ("pass", "loop once", None, [self.tool("bench_scratch_loops"), "once", src, out]),
            ("create check", "awk scan", None,
             ["mawk", "-F", '"', '$2 == "%s" { found = 1; exit } END { exit found }' % ABSENT, src]),
        ]
        if n <= RECUTILS_MAX:
            copy_rec = lambda: shutil.copyfile(self.data(n, "rec"), rec)
            steps += [
                ("edit", "recset", copy_rec,
                 ["recset", "-e", "lastName = '%s'" % UNIQUE, "-f", "city", "-s", "Boston", rec]),
                ("delete", "recdel", copy_rec, ["recdel", "-e", "lastName = '%s'" % UNIQUE, rec]),
                ("create check", "recsel", None,
                 ["recsel", "-e", "lastName = '%s'" % ABSENT, "-c", self.data(n, "rec")]),
            ]
        return steps, env

    def commands_round(self, n, steps, env):
        for operation, tool, prepare, line in steps:
            if prepare:
                prepare()
            seconds, rss = self.measure(line, env=env, cwd=self.work)
            self.record(operation, n, tool, seconds, rss)

    def check_outputs(self, n, env):
        command = os.path.join(self.drive, "COMMAND.COM")
        src = self.data(n)
        out = os.path.join(self.work, "out.fil")
        # Ours is byte-identical to GNU sort on record files.
        self.put_database(n)
        subprocess.check_call([command, "/C sort.exe c:\\wtools\\db.fil /o c:\\wtools\\db.fil"],
                              env=env, stdout=subprocess.DEVNULL)
        subprocess.check_call(["sort", "-f", "-s", "-o", out, src], env=env)
        with open(out, "rb") as a, open(os.path.join(self.wtools, "db.fil"), "rb") as b:
            self.results[("quit sort", n)]["identical"] = a.read() == b.read()

    # The dialogues in the program itself.
    def session(self, n):
        self.put_database(n)
        return Session(os.path.join(self.build, "vortim"), self.drive)

    def lines(self):
        with open(os.path.join(self.wtools, "db.fil"), "rb") as f:
            return f.read().count(b"\n")

    def create(self, n):
        s = self.session(n)
        try:
            s.to_menu()
            s.send(b"c\r")
            s.wait_for(lambda: s.row(1).startswith("please enter last name you want to create")
                       and s.cursor_shown(), "the create prompt")
            start = s.send(ABSENT.encode() + b"\r")
            end = s.wait_for(lambda: s.row(1) == "thats a valid name, lets create the record"
                             and not s.cursor_shown(), "the end of the check")
            self.record("create check", n, "ours", end - start, s.peak_rss_kib())
        finally:
            s.close()

    def edit(self, n):
        s = self.session(n)
        try:
            s.to_menu()
            s.send(b"e\r")
            s.end_pause(lambda: s.row(21).startswith(MENU_PROMPT), "the pause before edit")
            s.wait_for(lambda: s.shows("enter last name you want to look at") and s.cursor_shown(),
                       "the edit prompt")
            start = s.send(UNIQUE.encode() + b"\r")
            found = s.wait_for(lambda: s.shows("Do you want to EDIT this record (y/n)")
                               and s.cursor_shown(), "the match")
            # The answers typed ahead: only the city changes.
            resumed = s.send(b"y\r\r\rBoston\r\r\r\r\r\r")
            copy_start = s.end_pause(
                lambda: s.shows("record was change for %s...have a nice day" % UNIQUE),
                "the end of the pass", lambda: self.watch(s))
            self.finish_copy_back(s, "edit", n, (found - start) + (copy_start - resumed),
                                  copy_start, n)
        finally:
            s.close()

    def delete(self, n):
        s = self.session(n)
        try:
            s.to_menu()
            s.send(b"d\r")
            s.end_pause(lambda: s.row(21).startswith(MENU_PROMPT), "the pause before delete")
            s.wait_for(lambda: s.shows("enter last name you want to look at") and s.cursor_shown(),
                       "the delete prompt")
            start = s.send(UNIQUE.encode() + b"\r")
            found = s.wait_for(lambda: s.shows("Is this the record you want to delete (y/n)")
                               and s.cursor_shown(), "the match")
            confirmed = s.send(b"y\r")
            s.end_pause(lambda: s.shows("record was deleted for..%s...have a nice day" % UNIQUE),
                        "the deletion message")
            copy_start = s.end_pause(s.blank, "the end of the pass", lambda: self.watch(s))
            self.finish_copy_back(s, "delete", n, (found - start) + (copy_start - confirmed),
                                  copy_start, n - 1)
        finally:
            s.close()

    def floor_output(self, operation, n):
        """What the floor program makes of the same database: ours must be
        the same bytes."""
        key = (operation, n)
        if key not in self.floor_outputs:
            target = os.path.join(self.work, "expected.fil")
            shutil.copyfile(self.data(n), target)
            subprocess.check_call([self.tool("bench_floor"), operation, UNIQUE, target])
            with open(target, "rb") as f:
                self.floor_outputs[key] = f.read()
        return self.floor_outputs[key]

    def watch(self, s):
        # Watched only from the end of the pass, so that its own writes to the
        # scratch file are not reported.
        s.watch = Inotify(self.wtools)

    def finish_copy_back(self, s, operation, n, pass_time, start, lines):
        """The copy back was let go by a key at `start`: times it by the
        files, up to the scratch file emptied behind the replaced db.fil (the
        folder sync and the emptying are waited for too)."""
        replaced = done = None
        while done is None:
            for name, mask in s.pump(0.5):
                if name == "db.fil" and mask & IN_MOVED_TO:
                    replaced = time.monotonic()
                elif name == "ndb.fil" and mask & IN_CLOSE_WRITE and replaced is not None:
                    done = time.monotonic()
            if time.monotonic() - start > 600:
                raise RuntimeError("the copy back did not end")
        s.wait_for(lambda: s.blank() and not s.cursor_shown(), "the menu's pause")
        rss = s.peak_rss_kib()
        if self.lines() != lines:
            raise RuntimeError("%s left %d records, not %d" % (operation, self.lines(), lines))
        with open(os.path.join(self.wtools, "db.fil"), "rb") as f:
            same = f.read() == self.floor_output(operation, n)
        entry = self.results.setdefault((operation, n), {})
        entry["identical"] = entry.get("identical", True) and same
        self.record(operation + " pass", n, "ours", pass_time, rss)
        self.record("copy back", n, "ours " + operation, done - start)
        self.record(operation, n, "ours", pass_time + done - start, rss)

    def screen(self):
        """The bytes of the title screen and of one menu cycle."""
        # Any database will do: the screens do not show it.
        self.put_database(min(self.args.sizes))
        for run in range(self.args.runs):
            s = Session(os.path.join(self.build, "vortim"), self.drive)
            try:
                title = s.to_menu()
                menu = list(s.screen.display)
                before = s.bytes
                s.send(b"x")
                s.wait_for(lambda: s.row(21) == MENU_PROMPT + " x", "the x")
                s.send(b"\r")
                s.end_pause(lambda: s.row(21) == MENU_PROMPT + " x", "the menu's pause")
                s.wait_for(lambda: s.at_menu() and s.row(21) == MENU_PROMPT, "the menu again")
                if list(s.screen.display) != menu:
                    raise RuntimeError("the menu came back changed")
                self.record("screen", 0, "title bytes", title)
                self.record("screen", 0, "cycle bytes", s.bytes - before)
                self.results[("screen", 0)]["fewest title bytes"] = [fewest_bytes(s)]
            finally:
                s.close()

    def presentation(self):
        """100,000 "checking records" lines shown and dropped, in a pty."""
        out = os.path.join(self.work, "present.json")
        pid, master = pty.fork()
        if pid == 0:
            os.execv(self.tool("bench_present"),
                     [self.tool("bench_present"), "--benchmark_out=" + out,
                      "--benchmark_out_format=json",
                      "--benchmark_repetitions=%d" % self.args.runs])
        fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        shown = 0
        while True:
            try:
                data = os.read(master, 1 << 16)
            except OSError:
                break
            if not data:
                break
            shown += len(data)
        os.waitpid(pid, 0)
        with open(out) as f:
            report = json.load(f)
        for b in report["benchmarks"]:
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median":
                tool = "pty" if b["name"].split("shown:")[1].startswith("1") else "discarded"
                self.results.setdefault(("checking lines", 100000), {})[tool] = [
                    b["real_time"] / 1000.0]
                if tool == "pty":
                    self.results[("checking lines", 100000)]["frames"] = [b["frames"]]

    def in_process(self):
        """The Google Benchmark figures on the fake host, for the same sizes."""
        out = os.path.join(self.work, "dialogues.json")
        names = {"createCheck": ("create check", "ours"), "editPass": ("edit", "ours"),
                 "deletePass": ("delete", "ours"), "copyBack": ("copy back", "ours edit"),
                 "quitSort": ("quit sort", "ours"), "quitCopy": ("quit copy", "ours")}
        sizes = "|".join(str(n) for n in self.args.sizes)
        subprocess.check_call([self.tool("bench_dialogues"),
                               "--benchmark_filter=/(%s)/" % sizes,
                               "--benchmark_repetitions=%d" % self.args.runs,
                               "--benchmark_report_aggregates_only=true",
                               "--benchmark_out_format=json", "--benchmark_out=" + out],
                              stdout=subprocess.DEVNULL)
        with open(out) as f:
            for b in json.load(f)["benchmarks"]:
                if b.get("aggregate_name") != "median":
                    continue
                name, n = b["run_name"].split("/")[:2]
                if name in names:
                    operation, tool = names[name]
                    self.results.setdefault((operation, int(n)), {})["in-process " + tool] = [
                        b["real_time"] / 1000.0]

    def run(self):
        self.generate()
        self.in_process()
        self.screen()
        self.presentation()
        for n in self.args.sizes:
            print("measuring %d records" % n, file=sys.stderr)
            steps, env = self.command_steps(n)
            dialogue_runs = self.args.runs if n < 1000000 else max(1, self.args.runs_1m)
            # Rounds of every command and dialogue in turn, so that a slow
            # moment of the machine falls on all of them alike.
            for run in range(max(self.args.runs, dialogue_runs)):
                if run < self.args.runs:
                    self.commands_round(n, steps, env)
                if run < dialogue_runs:
                    self.create(n)
                    self.edit(n)
                    self.delete(n)
            self.check_outputs(n, env)
        with open(os.path.join(self.work, "results.json"), "w") as f:
            json.dump({"%s/%d" % key: value for key, value in self.results.items()}, f, indent=1)
        report(self.results, self.args.sizes)


def fewest_bytes(s):
    """The fewest bytes that take a blank terminal to the title screen with
    its cursor, by the same moves the program may use: each non-blank cell
    in turn, reached from the last by the shortest of CR, CR LF..., blanks
    written over blank cells, or a CSI move (CUP, CHA, VPA, CUU, CUD, CUF,
    CUB); then to the cursor and its shape, and the cursor shown."""
    def csi(n, final):
        return 3 + (0 if n == 1 else len(str(n)))

    def along(row, a, b):
        if a == b:
            return 0
        best = csi(b, "G")
        best = min(best, 1 + (0 if b == 1 else min(b - 1, csi(b - 1, "C"))))
        if a and a < b:
            best = min(best, b - a, csi(b - a, "C"))
        if a and a > b:
            best = min(best, csi(a - b, "D"))
        return best

    def move(pen, to):
        (r0, c0), (r, c) = pen, to
        if r0 == r:
            return along(r, c0, c)
        cup = 3 + (0 if (r, c) == (1, 1) else len(str(r)) + (0 if c == 1 else 1 + len(str(c))))
        best = min(cup, csi(r, "d") + along(r, c0, c))
        if r > r0:
            best = min(best, 1 + (r - r0) + along(r, 1, c), csi(r - r0, "B") + along(r, c0, c))
        else:
            best = min(best, csi(r0 - r, "A") + along(r, c0, c))
        return best

    total, pen = 0, (1, 1)
    for r, line in enumerate(s.screen.display, 1):
        for c, char in enumerate(line, 1):
            if char != " ":
                total += move(pen, (r, c)) + len(char.encode())
                pen = (r, c + 1 if c < 80 else 0)
    cursor = (s.screen.cursor.y + 1, s.screen.cursor.x + 1)
    return total + move(pen, cursor) + len(b"\x1b[4 q\x1b[?25h")


def median(values):
    return statistics.median(values) if values else None


def report(results, sizes):
    def ms(value):
        return "%.1f ms" % (value * 1000) if value is not None else "-"

    def ratio(ours, theirs):
        return "%.2f" % (ours / theirs) if ours and theirs else "-"

    def rss(entry, tool="ours"):
        values = entry.get("rss:" + tool)
        return "%.1f MiB" % (max(values) / 1024) if values else "-"

    rows = []
    headers = ["operation", "records", "ours", "in-process", "baseline", "baseline time",
               "ours / baseline", "our peak RSS"]
    plan = [
        ("create check", "ours", ["awk scan", "recsel"]),
        ("edit pass", "ours", ["loop once", "loop reopen"]),
        ("edit", "ours", ["floor", "mawk + fsync", "awk", "recset"]),
        ("delete pass", "ours", ["loop once", "loop reopen"]),
        ("delete", "ours", ["floor", "mawk + fsync", "awk", "recdel"]),
        ("copy back", "ours edit", ["mawk + fsync", "awk", "awk + sync"]),
        ("quit sort", "ours", ["sort -f -s", "sort + sync", "sort 1 thread"]),
        ("quit copy", "ours", ["cp", "cp + sync"]),
    ]
    for operation, ours_tool, baselines in plan:
        for n in sizes:
            entry = results.get((operation, n), {})
            base_entry = results.get(("pass", n), {}) if operation.endswith("pass") else entry
            if operation == "copy back":
                base_entry = entry
            ours = median(entry.get(ours_tool, []))
            for i, tool in enumerate(baselines):
                theirs = median(base_entry.get(tool, []))
                in_process = median(entry.get("in-process " + ours_tool, []))
                rows.append([operation if i == 0 else "", str(n) if i == 0 else "",
                             ms(ours) if i == 0 else "", ms(in_process) if i == 0 else "", tool,
                             ms(theirs) if theirs is not None else "not run", ratio(ours, theirs),
                             rss(entry) if i == 0 else ""])
            if operation == "quit sort" and "identical" in entry:
                rows.append(["", "", "", "", "output = GNU sort's", "", str(entry["identical"]),
                             ""])
            if operation in ("edit", "delete") and "identical" in entry:
                rows.append(["", "", "", "", "output = floor's", "", str(entry["identical"]), ""])
    screen = results.get(("screen", 0), {})
    if screen:
        title = median(screen["title bytes"])
        fewest = median(screen["fewest title bytes"])
        rows.append(["title screen", "", "%d B" % title, "", "fewest bytes", "%d B" % fewest,
                     ratio(title, fewest), ""])
        rows.append(["menu cycle", "", "%d B" % median(screen["cycle bytes"]), "", "goal",
                     "100 B", ratio(median(screen["cycle bytes"]), 100), ""])
    lines = results.get(("checking lines", 100000), {})
    if lines:
        rows.append(["checking lines", "100000", ms(lines["pty"][0]), "", "presentation dropped",
                     ms(lines["discarded"][0]), ratio(lines["pty"][0], lines["discarded"][0]),
                     "%d frames" % lines["frames"][0]])
    widths = [max(len(str(r[i])) for r in rows + [headers]) for i in range(len(headers))]
    line = lambda cells: "  ".join(str(c).ljust(w) for c, w in zip(cells, widths)).rstrip()
    print(line(headers))
    print(line(["-" * w for w in widths]))
    for r in rows:
        print(line(r))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build-bench", help="the Release build with VORTIM_BENCH")
    parser.add_argument("--program-build", default=None,
                        help="where vortim and vortim-command are taken from (--build)")
    parser.add_argument("--work", default="/tmp/vortim-bench", help="data and drive C go here")
    parser.add_argument("--runs", type=int, default=5, help="runs of each measurement")
    parser.add_argument("--runs-1m", type=int, default=3,
                        help="runs of the dialogues at 1,000,000 records")
    parser.add_argument("--sizes", type=int, nargs="+", default=SIZES)
    Bench(parser.parse_args()).run()


if __name__ == "__main__":
    main()
