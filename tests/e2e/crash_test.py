#!/usr/bin/env python3
"""Kills the program with SIGKILL at random moments while an edit rewrites a
large database file: every time the file must hold exactly the old or the
new records, and the next run must start cleanly.

    crash_test.py PROGRAM [KILLS] [SEED]
"""

import os
import random
import signal
import sys
import time

import e2e_test as harness
from records import record_line as sample_line

KILLS = 10
SEED = 1
RECORDS = 60000


def record_line(i, city="City"):
    last = "SMITH" if i == RECORDS // 2 else "NAME%05d" % i
    return sample_line(last, address="%d Elm St" % i, city=city, hours=i % 100)


OLD = b"".join(record_line(i) for i in range(RECORDS))
NEW = b"".join(record_line(i, "Elgin" if i == RECORDS // 2 else "City") for i in range(RECORDS))


class CrashDuringRewrite(harness.ProgramTest):
    def edit_until_the_rewrite(self, s):
        """Types an edit of SMITH's city; returns when the copy back starts."""
        def send_when(row_text, reply):
            self.assertTrue(s.wait_for(lambda: any(s.row(r) == row_text for r in range(1, 26)), 30),
                            "no %r on:\n%s" % (row_text, "\n".join(s.screen.display)))
            s.send(reply)
        send_when(harness.MENU_PROMPT.rstrip(), b"e\r")
        send_when("enter last name you want to look at?", b"smith\r")
        send_when("Do you want to EDIT this record (y/n)?", b"y\r")
        send_when("enter correct first name or <enter> for no change?", b"\r\r" + b"Elgin\r" + b"\r" * 5)
        # The key ends the copy back's pause at once: the rewrite starts now.
        send_when("record was change for SMITH...have a nice day", b"k")

    def test_database_is_old_or_new_after_every_kill(self):
        rng = random.Random(SEED)
        outcomes = {"old": 0, "new": 0}
        for kill in range(KILLS):
            s = self.start()
            self.assertTrue(s.wait_for(lambda: s.row(21) == harness.MENU_PROMPT.rstrip(), 15))
            if kill == 0:
                with open(self.path("db.fil"), "wb") as f:
                    f.write(OLD)
            self.edit_until_the_rewrite(s)
            # Reading, writing and syncing this file takes some tenths of a
            # second; some kills come after it.
            time.sleep(rng.uniform(0.0, 0.8))
            os.kill(s.pid, signal.SIGKILL)
            s.wait_exit()
            with open(self.path("db.fil"), "rb") as f:
                content = f.read()
            self.assertTrue(content in (OLD, NEW), "kill %d left %d bytes" % (kill, len(content)))
            outcomes["old" if content == OLD else "new"] += 1
            with open(self.path("db.fil"), "wb") as f:
                f.write(OLD)
        print("\n%d kills: database old %d times, new %d times"
              % (KILLS, outcomes["old"], outcomes["new"]), file=sys.stderr)
        # The next start clears up after the kills and works.
        s = self.start()
        self.assertTrue(s.wait_for(lambda: s.row(21) == harness.MENU_PROMPT.rstrip(), 15))
        self.edit_until_the_rewrite(s)
        # The key that ended the pause stands in the menu's answer.
        self.assertTrue(s.wait_for(lambda: s.row(21) == harness.MENU_PROMPT + "k", 30))
        with open(self.path("db.fil"), "rb") as f:
            self.assertEqual(f.read(), NEW)
        with open(self.path("ndb.fil"), "rb") as f:
            self.assertEqual(f.read(), b"")
        s.send(b"\x7fq\r")
        s.wait_exit(30)
        leftovers = [n for n in os.listdir(os.path.join(self.drive, "wtools"))
                     if n.startswith(".") and n != ".vortim.lock"]
        self.assertEqual(leftovers, [])


if __name__ == "__main__":
    KILLS, SEED = harness.program_and_numbers(KILLS, SEED)
    harness.run_tests()
