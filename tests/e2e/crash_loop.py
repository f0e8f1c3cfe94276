#!/usr/bin/env python3
"""Crash loop: a create, an edit, a delete or the quit path on a database of
some thousands of records, killed with SIGKILL at a random moment, again and
again from a fixed seed. After every kill db.fil reads back and holds exactly
the records before or after the operation, dbbkup.fil where present is a
whole copy, and the next start cleans up and works. With --signals the
process gets SIGTERM, SIGHUP or SIGINT instead, and the terminal must be back
in the mode it had before the program started.

    crash_loop.py PROGRAM [KILLS] [SEED] [--signals]
"""

import os
import random
import signal
import sys
import termios
import time

import e2e_test as harness
from records import record_line

KILLS = 16
SEED = 7
SIGNALS = False
RECORDS = 5000
MENU = harness.MENU_PROMPT.rstrip()


def line(last, city="City", hours=40):
    return record_line(last, city=city, hours=hours)


def with_city(record_line, city):
    """The line with its fourth item, the city, replaced."""
    items = record_line.split(b'","')
    items[3] = city
    return b'","'.join(items)


def split_lines(content):
    return [l + b"\r\n" for l in content.split(b"\r\n")[:-1]]


def sorted_like_the_quit(content):
    lines = split_lines(content)
    return b"".join(sorted(lines, key=lambda l: l.upper()))


class CrashLoop(harness.ProgramTest):
    def write_db(self, content):
        with open(self.path("db.fil"), "wb") as f:
            f.write(content)

    def shown(self, s, text):
        return any(s.row(r) == text for r in range(1, 26))

    def send_when(self, s, text, keys):
        self.assertTrue(s.wait_for(lambda: self.shown(s, text), 30),
                        "no %r on:\n%s" % (text, "\n".join(s.screen.display)))
        s.send(keys)

    def until_killed(self, s, delay, pause_ends):
        """Pumps for `delay` seconds, pressing a key whenever a pause of the
        operation begins (each (predicate) of `pause_ends` once), then kills."""
        deadline = time.monotonic() + delay
        pending = list(pause_ends)
        while time.monotonic() < deadline:
            s.pump(0.005)
            if pending and pending[0]():
                pending.pop(0)
                s.send(b"k")
        sent = self.rng.choice(self.signals)
        os.kill(s.pid, sent)
        status = s.wait_exit()
        self.assertIsNotNone(status, "the program did not end on signal %d" % sent)
        if sent != signal.SIGKILL:
            self.assertEqual(termios.tcgetattr(s.slave), s.mode_before)

    def test_every_kill_leaves_old_or_new(self):
        rng = self.rng = random.Random(SEED)
        self.signals = ([signal.SIGTERM, signal.SIGHUP, signal.SIGINT] if SIGNALS
                        else [signal.SIGKILL])
        names = ["NAME%05d" % i for i in range(RECORDS)]
        db = b"".join(line(n, hours=i % 90) for i, n in enumerate(names))
        counts = {}
        first = True
        for kill in range(KILLS):
            s = self.start()
            self.assertTrue(s.wait_for(lambda: s.row(21).startswith(MENU), 15))
            if first:
                self.write_db(db)
                first = False
            # The next start has emptied the scratch file and removed what a
            # killed run left.
            self.assertEqual(self.read("ndb.fil"), b"")
            leftovers = [n for n in os.listdir(os.path.dirname(self.path("db.fil")))
                         if n.startswith(".") and n != ".vortim.lock"]
            self.assertEqual(leftovers, [])
            s.send(b"\x7f" * 4)  # a key left over in the prompt
            backup_before = self.read("dbbkup.fil")
            operation = rng.choice(["create", "edit", "delete", "quit"])
            target = rng.choice(split_lines(db)).split(b'"')[1].decode()
            blank = lambda: all(s.row(r) == "" for r in range(1, 26))
            if operation == "create":
                s.send(b"c\r")
                name = b"zz%d" % kill
                self.send_when(s, "please enter last name you want to create?", name + b"\r")
                self.send_when(s, "re-enter last name?", name + b"\r" + b"a\r" * 6 + b"7\r" + b"p\r")
                after = [db + b'"%s","a","a","a","a","a","a",7,"p"\r\n' % name.upper()]
                self.until_killed(s, rng.uniform(0, 0.05), [])
            elif operation == "edit":
                s.send(b"e\r")
                self.send_when(s, "enter last name you want to look at?", target.encode() + b"\r")
                self.send_when(s, "Do you want to EDIT this record (y/n)?", b"y\r")
                self.send_when(s, "enter correct first name or <enter> for no change?",
                               b"\r\rElgin\r" + b"\r" * 5)
                after = [b"".join(with_city(l, b"Elgin") if n == target else l
                                  for n, l in zip(names, split_lines(db)))]
                message = "record was change for %s...have a nice day" % target
                self.until_killed(s, rng.uniform(0, 1.0), [lambda: self.shown(s, message)])
            elif operation == "delete":
                s.send(b"d\r")
                self.send_when(s, "enter last name you want to look at?", target.encode() + b"\r")
                self.send_when(s, "Is this the record you want to delete (y/n)?", b"y\r")
                after = [b"".join(l for n, l in zip(names, split_lines(db)) if n != target)]
                message = "okay deleting this record"
                self.until_killed(s, rng.uniform(0, 1.2),
                                  [lambda: self.shown(s, message), blank])
            else:
                s.send(b"q\r")
                after = [sorted_like_the_quit(db)]
                self.until_killed(s, rng.uniform(0, 0.6), [])
            content = self.read("db.fil")
            self.assertTrue(content == db or content in after,
                            "kill %d in %s left %d bytes" % (kill, operation, len(content)))
            backup = self.read("dbbkup.fil")
            self.assertTrue(backup in (None, backup_before, content),
                            "kill %d in %s left a backup of %d bytes"
                            % (kill, operation, len(backup or b"")))
            outcome = "%s %s" % (operation, "old" if content == db else "new")
            counts[outcome] = counts.get(outcome, 0) + 1
            db = content
            names = [l.split(b'"')[1].decode() for l in split_lines(db)]
        print("\n%d kills: %s" % (KILLS, ", ".join("%s %d" % kv for kv in sorted(counts.items()))),
              file=sys.stderr)
        # A last, whole run: the database still reads through every record.
        s = self.start()
        self.assertTrue(s.wait_for(lambda: s.row(21).startswith(MENU), 15))
        s.send(b"\x7f" * 4 + b"d\r")
        self.send_when(s, "enter last name you want to look at?", b"nobody\r")
        self.assertTrue(s.wait_for(lambda: self.shown(s, "record not found for last name NOBODY"), 30))
        s.send(b"q\r")
        s.wait_exit(30)


if __name__ == "__main__":
    SIGNALS = "--signals" in sys.argv
    sys.argv = [a for a in sys.argv if a != "--signals"]
    KILLS, SEED = harness.program_and_numbers(KILLS, SEED)
    harness.run_tests()
