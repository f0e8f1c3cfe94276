#!/usr/bin/env python3
"""Measures the program against the tools a user would pick instead, on the
same data in one run, and prints one table (bench/run.sh builds and starts
it; see bench/README.md).

Whole-process runs: the built program in an 80x25 pseudo-terminal, read back
through pyte, with every timed pause ended by a key press (F1, which the
line editor ignores) once its frame is seen and the program is waiting in
it. The quit path's commands and the baselines run under bench_measure,
which reports wall time and peak RSS. Each figure is the median of --runs
runs; --only measures some operations alone (a quick look, not the table
of bench/README.md)."""

import argparse
import ctypes
import fcntl
import json
import os
import pty
import re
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
# What --only can pick; each takes its baselines with it.
GROUPS = ["create", "edit", "delete", "edit-lf", "edit-csv", "sort", "copy", "screen",
          "presentation", "in-process"]
# recutils holds every record in memory, about 21 KiB each: 1,000,000
# records would take some 21 GiB of this machine's 24.
RECUTILS_MAX = 100000

IN_CLOSE_WRITE = 0x08
IN_MOVED_FROM = 0x40
IN_MOVED_TO = 0x80

# x86-64 numbers of the calls a program sleeps in while it waits for the
# terminal with a time limit: poll(fds, n, ms) and ppoll(fds, n, timespec*).
SYS_POLL = 7
SYS_PPOLL = 271


class Inotify:
    """Tells when the copy back has replaced db.fil: the program shows
    nothing at that moment."""

    def __init__(self, folder):
        self.libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        wd = self.libc.inotify_add_watch(self.fd, folder.encode(),
                                         IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO)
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
        self.pid_of_program = None

    def pump(self, seconds):
        fds = [self.master] + ([self.watch.fd] if self.watch else [])
        ready, _, _ = select.select(fds, [], [], seconds)
        events = []
        if self.master in ready:
            try:
                data = os.read(self.master, 1 << 16)
            except OSError:
                # The terminal's other end is closed: the program has ended.
                pid, status = os.waitpid(self.pid, 0)
                self.pid = None
                raise RuntimeError("the program ended (status %d) showing:\n%s" % (
                    os.waitstatus_to_exitcode(status), "\n".join(self.screen.display).rstrip()))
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

    def pausing(self):
        """Whether the program sleeps waiting for the terminal with a time
        limit, as only a pause does (a prompt waits without one): a key sent
        before that moment was typed before the pause began, which does not
        end it. Read from the call it sleeps in (/proc/PID/syscall), since
        the screen cannot tell."""
        try:
            with open("/proc/%d/syscall" % self.program()) as f:
                call = f.read().split()
        except OSError as e:
            raise RuntimeError("cannot see what the program waits in: %s" % e)
        if not call or not call[0].isdigit():
            return False  # running
        number, args = int(call[0]), [int(a, 16) for a in call[1:]]
        if number == SYS_POLL:
            ms = args[2] & 0xffffffff
            return 0 < ms < 0x80000000
        return number == SYS_PPOLL and args[2] != 0

    def program(self):
        """The program's own process: the one started, or the vortim below
        it when a wrapper (perf, strace) runs it."""
        if self.pid_of_program is None:
            found, todo = None, [self.pid]
            while todo and found is None:
                pid = todo.pop()
                try:
                    with open("/proc/%d/comm" % pid) as f:
                        if f.read().strip() == "vortim":
                            found = pid
                    for task in os.listdir("/proc/%d/task" % pid):
                        with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                            todo += [int(c) for c in f.read().split()]
                except OSError:
                    pass
            if found is None:
                return self.pid  # not started yet, or renamed: the one we know
            self.pid_of_program = found
        return self.pid_of_program

    def wait_pausing(self, what, seconds=20):
        end = time.monotonic() + seconds
        while not self.pausing():
            if time.monotonic() > end:
                raise RuntimeError("waited in vain for the program to wait in " + what + "\n" +
                                   "\n".join(self.screen.display))
            self.pump(0.0005)
        return time.monotonic()

    def peak_rss_kib(self):
        with open("/proc/%d/status" % self.program()) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0

    def at_menu(self):
        return self.row(21).startswith(MENU_PROMPT) and self.cursor_shown()

    def to_menu(self):
        """Ends the first pause at once; gives the bytes of the title screen."""
        self.end_pause(lambda: self.bytes > 0, "the first pause")
        before = self.bytes
        self.wait_for(self.at_menu, "the menu")
        return self.bytes - before

    def end_pause(self, shown, what):
        """Waits for a pause's frame and for the program to wait in it, then
        ends it."""
        self.wait_for(lambda: shown() and not self.cursor_shown(), what)
        self.wait_pausing(what)
        self.send(F1)

    def close(self):
        if self.pid is not None:
            os.kill(self.pid, 15)
        end = time.monotonic() + 5
        while self.pid is not None and time.monotonic() < end:
            try:
                self.pump(0.05)
            except RuntimeError:
                break  # it ended and was waited for
            if self.pid is not None and os.waitpid(self.pid, os.WNOHANG)[0]:
                self.pid = None
        if self.pid is not None:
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
        # Beside the build by default, so that runs from two worktrees do not
        # share a drive C (the second program would find it locked).
        self.work = os.path.abspath(args.work or os.path.join(args.build, "bench-work"))
        self.drive = os.path.join(self.work, "drive_c")
        self.wtools = os.path.join(self.drive, "wtools")
        self.results = {}
        self.floor_outputs = {}
        self.warming = False

    def tool(self, name):
        return os.path.join(self.tools, name)

    def data(self, n, ext="fil"):
        return os.path.join(self.work, "db%d.%s" % (n, ext))

    def wanted(self, *groups):
        return any(g in self.args.only for g in groups)

    def generate(self):
        os.makedirs(self.work, exist_ok=True)
        self.lock = open(os.path.join(self.work, ".run-lock"), "w")
        try:
            fcntl.flock(self.lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            sys.exit("run.py: another run uses %s; give this one --work" % self.work)
        for n in self.args.sizes:
            if not os.path.exists(self.data(n)):
                subprocess.check_call([self.tool("bench_gen_records"), str(n), self.data(n)])
            if self.wanted("edit-lf") and not os.path.exists(self.data(n, "lf")):
                # The same records with the line ends another tool would give.
                with open(self.data(n), "rb") as f:
                    lf = f.read().replace(b"\r\n", b"\n")
                with open(self.data(n, "lf") + ".new", "wb") as f:
                    f.write(lf)
                os.rename(self.data(n, "lf") + ".new", self.data(n, "lf"))
            if self.wanted("edit-csv") and not os.path.exists(self.data(n, "csv")):
                # The same records as a CSV tool writes them, every item in
                # quotes: each line goes to the item reader.
                with open(self.data(n), "rb") as f:
                    csv = re.sub(rb'",(-?[0-9]+),"', rb'","\1","', f.read())
                with open(self.data(n, "csv") + ".new", "wb") as f:
                    f.write(csv)
                os.rename(self.data(n, "csv") + ".new", self.data(n, "csv"))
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

    def put_database(self, n, ext="fil"):
        """A fresh database, on disk before anything is timed, as the
        baselines' own input is."""
        target = os.path.join(self.wtools, "db.fil")
        shutil.copyfile(self.data(n, ext), target)
        open(os.path.join(self.wtools, "ndb.fil"), "w").close()
        for path in (target, os.path.join(self.wtools, "ndb.fil"), self.wtools):
            fd = os.open(path, os.O_RDONLY)
            os.fsync(fd)
            os.close(fd)

    def record(self, operation, n, tool, seconds, rss=None):
        if self.warming:
            return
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
        floor = lambda files, operation: [self.tool("bench_floor"), files, operation, UNIQUE,
                                          target]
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
            ("edit", "one-file floor", put_target, floor("one-file", "edit")),
            ("edit", "two-file floor", put_target, floor("two-file", "edit")),
            ("edit", "floor, early write-back", put_target, floor("one-file-early", "edit")),
            ("edit", "mawk + fsync", put_target, mawk_fsync(edit)),
            ("edit", "awk", None, awk(edit)),
            ("delete", "one-file floor", put_target, floor("one-file", "delete")),
            ("delete", "two-file floor", put_target, floor("two-file", "delete")),
            ("delete", "floor, early write-back", put_target, floor("one-file-early", "delete")),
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
        groups = {"quit sort": ["sort"], "quit copy": ["copy"], "copy back": ["edit", "delete"],
                  "edit": ["edit"], "delete": ["delete"], "pass": ["edit", "delete"],
                  "create check": ["create"]}
        steps = [step for step in steps if self.wanted(*groups[step[0]])]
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
    def session(self, n, ext="fil"):
        self.put_database(n, ext)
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

    def edit(self, n, ext="fil"):
        """The edit of the unique record; of the same records with LF line
        ends for ext "lf", and with every item in quotes for ext "csv",
        whose results are the same CR LF file."""
        operation = {"fil": "edit", "lf": "edit lf", "csv": "edit csv"}[ext]
        s = self.session(n, ext)
        try:
            s.to_menu()
            s.send(b"e\r")
            s.end_pause(lambda: s.row(21).startswith(MENU_PROMPT), "the pause before edit")
            s.wait_for(lambda: s.shows("enter last name you want to look at") and s.cursor_shown(),
                       "the edit prompt")
            start = s.send(UNIQUE.encode() + b"\r")
            found = s.wait_for(lambda: s.shows("Do you want to EDIT this record (y/n)")
                               and s.cursor_shown(), "the match")
            self.watch(s)
            # The answers typed ahead: only the city changes.
            resumed = s.send(b"y\r\r\rBoston\r\r\r\r\r\r")
            self.finish(s, operation, n, found - start, resumed, n)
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
            self.watch(s)
            confirmed = s.send(b"y\r")
            self.finish(s, "delete", n, found - start, confirmed, n - 1)
        finally:
            s.close()

    def floor_output(self, operation, n):
        """What the floor program makes of the same database: ours must be
        the same bytes."""
        key = (operation, n)
        if key not in self.floor_outputs:
            target = os.path.join(self.work, "expected.fil")
            shutil.copyfile(self.data(n), target)
            subprocess.check_call([self.tool("bench_floor"), "one-file", operation, UNIQUE, target])
            with open(target, "rb") as f:
                self.floor_outputs[key] = f.read()
        return self.floor_outputs[key]

    def watch(self, s):
        # From the last answer on: what the pass and the copy back do to the
        # files, and nothing before.
        s.watch = Inotify(self.wtools)

    def finish(self, s, operation, n, search, resumed, lines):
        """Times the rest of the operation from the last answer at `resumed`
        up to the program resting in a pause behind the replaced db.fil, so
        that all it does after the rename (the folder sync, the new scratch
        file) is in it, whatever it shows meanwhile. A pause on the way (a
        message) is ended at once and its wait left out. The copy back is
        counted from the pass letting go of the scratch file (closed or
        renamed) or db.fil replaced, whichever comes first."""
        idle = 0.0
        copy_start = replaced = None
        while True:
            for name, mask in s.pump(0.001):
                if copy_start is None and ((name == "ndb.fil" and mask & (IN_CLOSE_WRITE | IN_MOVED_FROM))
                                           or (name == "db.fil" and mask & IN_MOVED_TO)):
                    copy_start = time.monotonic() - idle
                if name == "db.fil" and mask & IN_MOVED_TO:
                    replaced = True
            if time.monotonic() - resumed > 600:
                raise RuntimeError("%s did not end:\n%s" % (operation, "\n".join(s.screen.display)))
            if not s.pausing():
                continue
            if replaced:
                break
            rested = time.monotonic()
            s.send(F1)
            while s.pausing():
                s.pump(0)
            idle += time.monotonic() - rested
        done = time.monotonic() - idle
        rss = s.peak_rss_kib()
        if self.lines() != lines:
            raise RuntimeError("%s left %d records, not %d" % (operation, self.lines(), lines))
        if os.path.getsize(os.path.join(self.wtools, "ndb.fil")) != 0:
            raise RuntimeError("%s left the scratch file with records in it" % operation)
        with open(os.path.join(self.wtools, "db.fil"), "rb") as f:
            same = f.read() == self.floor_output(operation.split()[0], n)
        entry = self.results.setdefault((operation, n), {})
        entry["identical"] = entry.get("identical", True) and same
        self.record(operation + " pass", n, "ours", search + copy_start - resumed, rss)
        self.record("copy back", n, "ours " + operation, done - copy_start)
        self.record(operation, n, "ours", search + done - resumed, rss)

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
            if is_median(b):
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
                if not is_median(b):
                    continue
                name, n = b["run_name"].split("/")[:2]
                if name in names:
                    operation, tool = names[name]
                    self.results.setdefault((operation, int(n)), {})["in-process " + tool] = [
                        b["real_time"] / 1000.0]

    def run(self):
        started = time.monotonic()
        self.generate()
        if self.wanted("in-process"):
            self.in_process()
        if self.wanted("screen"):
            self.screen()
        if self.wanted("presentation"):
            self.presentation()
        dialogues = [(group, run) for group, run in
                     [("create", self.create), ("edit", self.edit),
                      ("edit-lf", lambda n: self.edit(n, "lf")),
                      ("edit-csv", lambda n: self.edit(n, "csv")), ("delete", self.delete)]
                     if self.wanted(group)]
        for n in self.args.sizes:
            print("measuring %d records" % n, file=sys.stderr)
            steps, env = self.command_steps(n)
            dialogue_runs = self.args.runs
            if n >= 1000000 and self.args.runs_1m is not None:
                dialogue_runs = max(1, self.args.runs_1m)
            # Rounds of every command and dialogue in turn, so that a slow
            # moment of the machine falls on all of them alike; the first
            # round(s) untimed, so that no one pays for first runs alone.
            for run in range(-self.args.warmup, max(self.args.runs, dialogue_runs)):
                self.warming = run < 0
                if run < self.args.runs:
                    self.commands_round(n, steps, env)
                if run < dialogue_runs:
                    for _, dialogue in dialogues:
                        dialogue(n)
            self.warming = False
            if self.wanted("sort"):
                self.check_outputs(n, env)
        with open(os.path.join(self.work, "results.json"), "w") as f:
            json.dump({"%s/%d" % key: value for key, value in self.results.items()}, f, indent=1)
        report(self.results, self.args.sizes)
        goals(self.results, self.args.sizes, self.data)
        print("%d s in all, load average %s at the end" %
              (time.monotonic() - started, " ".join(open("/proc/loadavg").read().split()[:3])))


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


def is_median(benchmark):
    """A median of Google Benchmark's repetitions, or the one run there was."""
    if benchmark.get("run_type") == "aggregate":
        return benchmark.get("aggregate_name") == "median"
    return benchmark.get("repetitions", 1) == 1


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
    # Each operation with its baselines: a tool measured under the same
    # operation, or (label, the operation it was measured under[, tool]).
    def baseline_of(operation, baseline):
        if isinstance(baseline, str):
            return baseline, operation, baseline
        return baseline[0], baseline[1], baseline[2] if len(baseline) > 2 else baseline[0]

    plan = [
        ("create check", "ours", ["awk scan", "recsel"]),
        ("edit pass", "ours", [("loop once", "pass"), ("loop reopen", "pass")]),
        ("edit", "ours", ["one-file floor", "two-file floor", "floor, early write-back",
                          "mawk + fsync", "awk", "recset"]),
        ("edit lf", "ours", [("CR LF edit", "edit", "ours")]),
        ("edit csv", "ours", [("CR LF edit", "edit", "ours")]),
        ("delete pass", "ours", [("loop once", "pass"), ("loop reopen", "pass")]),
        ("delete", "ours", ["one-file floor", "two-file floor", "floor, early write-back",
                            "mawk + fsync", "awk", "recdel"]),
        ("copy back", "ours edit", ["mawk + fsync", "awk", "awk + sync"]),
        ("quit sort", "ours", ["sort -f -s", "sort + sync", "sort 1 thread"]),
        ("quit copy", "ours", ["cp", "cp + sync"]),
    ]
    for operation, ours_tool, baselines in plan:
        for n in sizes:
            entry = results.get((operation, n), {})
            ours = median(entry.get(ours_tool, []))
            if ours is None:
                continue
            in_process = median(entry.get("in-process " + ours_tool, []))
            for i, baseline in enumerate(baselines):
                label, under, tool = baseline_of(operation, baseline)
                theirs = median(results.get((under, n), {}).get(tool, []))
                rows.append([operation if i == 0 else "", str(n) if i == 0 else "",
                             ms(ours) if i == 0 else "", ms(in_process) if i == 0 else "", label,
                             ms(theirs) if theirs is not None else "not run", ratio(ours, theirs),
                             rss(entry) if i == 0 else ""])
            if operation == "quit sort" and "identical" in entry:
                rows.append(["", "", "", "", "output = GNU sort's", "", str(entry["identical"]),
                             ""])
            if operation in ("edit", "delete", "edit lf", "edit csv") and "identical" in entry:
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


def goals(results, sizes, data):
    """Each goal of bench/README.md against the figures of this run: the
    ratio, its limit and whether it is met."""
    def fig(operation, n, tool="ours"):
        return median(results.get((operation, n), {}).get(tool, []))

    def ratio(a, b):
        return a / b if a is not None and b else None

    rows = []

    def goal(text, n, value, limit, unit="x"):
        if value is None:
            return
        shown = ("%.*f%s" % (2 if value >= 0.1 else 3, value, unit)) if unit == "x" else (
            "%.1f %s" % (value, unit))
        rows.append((text, str(n), shown, "<= %s%s" % (limit, "x" if unit == "x" else " " + unit),
                     "met" if value <= limit
                     else "NOT MET"))

    big = 1000000
    for op in ("edit", "delete"):
        goal(op + " / one-file floor", big, ratio(fig(op, big), fig(op, big, "one-file floor")), 1.5)
        goal(op + " / mawk + fsync", big, ratio(fig(op, big), fig(op, big, "mawk + fsync")), 0.35)
    goal("LF edit / CR LF edit", big, ratio(fig("edit lf", big), fig("edit", big)), 1.3)
    goal("create check / awk scan", big,
         ratio(fig("create check", big), fig("create check", big, "awk scan")), 0.5)
    for n in sizes:
        goal("create check / awk scan", n,
             ratio(fig("create check", n), fig("create check", n, "awk scan")), 1.0)
        goal("copy back / mawk + fsync", n,
             ratio(fig("copy back", n, "ours edit"), fig("copy back", n, "mawk + fsync")), 1.0)
        goal("quit copy / cp + sync", n, ratio(fig("quit copy", n), fig("quit copy", n, "cp + sync")),
             1.2)
        rss = results.get(("quit copy", n), {}).get("rss:ours")
        goal("quit copy peak RSS", n, max(rss) / 1024 if rss else None, 4, "MiB")
    if 100000 in sizes:
        goal("edit / recset", 100000, ratio(fig("edit", 100000), fig("edit", 100000, "recset")),
             round(1 / 30, 4))
        goal("delete / recdel", 100000,
             ratio(fig("delete", 100000), fig("delete", 100000, "recdel")), round(1 / 30, 4))
    for n in (100000, 1000000):
        if n not in sizes:
            continue
        goal("quit sort / sort -f -s", n, ratio(fig("quit sort", n), fig("quit sort", n, "sort -f -s")),
             1.0)
        rss = results.get(("quit sort", n), {}).get("rss:ours")
        if rss:
            limit = round(1.25 * os.path.getsize(data(n)) / 2**20 + 4, 1)
            goal("quit sort peak RSS", n, max(rss) / 1024, limit, "MiB")
    for op in ("create check", "edit", "delete", "edit lf"):
        rss = results.get((op, max(sizes)), {}).get("rss:ours")
        goal(op + " peak RSS", max(sizes), max(rss) / 1024 if rss else None, 8, "MiB")
    screen = results.get(("screen", 0), {})
    if screen:
        goal("menu cycle bytes", "-", median(screen["cycle bytes"]), 100, "B")
        goal("title screen / fewest bytes", "-",
             ratio(median(screen["title bytes"]), median(screen["fewest title bytes"])), 1.15)
    lines = results.get(("checking lines", 100000), {})
    if lines:
        goal("checking lines / presentation dropped", 100000,
             ratio(lines["pty"][0], lines["discarded"][0]), 1.2)
    for (operation, n), entry in sorted(results.items(), key=lambda item: str(item[0])):
        if "identical" in entry:
            rows.append(("output of %s byte-identical" % operation, str(n), str(entry["identical"]),
                         "True", "met" if entry["identical"] else "NOT MET"))
    if not rows:
        return
    headers = ("goal", "records", "figure", "limit", "")
    widths = [max(len(r[i]) for r in rows + [headers]) for i in range(len(headers))]
    line = lambda cells: "  ".join(c.ljust(w) for c, w in zip(cells, widths)).rstrip()
    print()
    print(line(headers))
    print(line(["-" * w for w in widths]))
    for r in rows:
        print(line(r))


def only(text):
    picked = [g.strip() for g in text.split(",") if g.strip()]
    unknown = [g for g in picked if g not in GROUPS]
    if unknown or not picked:
        raise argparse.ArgumentTypeError("unknown: %s (choose from %s)" %
                                         (", ".join(unknown) or "nothing", ", ".join(GROUPS)))
    return picked


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build-bench", help="the Release build with VORTIM_BENCH")
    parser.add_argument("--program-build", default=None,
                        help="where vortim and vortim-command are taken from (--build)")
    parser.add_argument("--work", default=None,
                        help="data and drive C go here (bench-work in the build folder)")
    parser.add_argument("--runs", type=int, default=5, help="runs of each measurement")
    parser.add_argument("--runs-1m", type=int, default=None,
                        help="runs of the dialogues at 1,000,000 records (--runs)")
    parser.add_argument("--warmup", type=int, default=1,
                        help="untimed rounds before the timed ones at each size")
    parser.add_argument("--sizes", type=int, nargs="+", default=SIZES)
    parser.add_argument("--only", type=only, default=GROUPS,
                        help="measure these alone, with their baselines: a comma-separated list "
                        "of " + ", ".join(GROUPS))
    Bench(parser.parse_args()).run()


if __name__ == "__main__":
    main()
