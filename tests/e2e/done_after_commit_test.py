#!/usr/bin/env python3
"""Edit and delete say they are done only once db.fil holds the change: the
program is killed (SIGKILL) at each call it makes after the operator's last
answer, one run for each, and whenever the done message had reached the
terminal, db.fil must be the new one. Every kill leaves it old or new.

    done_after_commit_test.py PROGRAM
"""

import os
import signal
import sys

import e2e_test as harness
from records import record_line

OLD = record_line("ADAMS") + record_line("SMITH") + record_line("CLARK")


class DoneAfterCommit(harness.ProgramTest):
    def kill_at_each_call(self, dialogue, done, new, arm):
        """Runs `dialogue` (which types every answer but the last, then
        returns the last) once for each call after that answer, killed at
        it, until a run comes back to the menu unkilled."""
        shim = self.fault_shim()
        s = self.start_at_menu()  # makes drive C
        s.close()
        self.sessions.remove(s)
        outcomes = {"old": 0, "new": 0, "new, said done": 0}
        call = 1
        while True:
            self.write("db.fil", OLD)
            s = self.start_at_menu(env_extra={"LD_PRELOAD": shim, "VORTIM_KILL_ARM": arm,
                                              "VORTIM_KILL_AT_CALL": str(call)})
            last = dialogue(s)
            before = len(s.raw)
            s.send(last)
            back = s.wait_for(lambda: s.poll_exit() is not None or
                              (s.raw.count(b"(q)uit", before) > 0 and self.at_menu(s)), 15)
            self.assertTrue(back, "call %d: neither killed nor back at the menu" % call)
            s.pump(0.1)
            killed = s.poll_exit() is not None
            if killed:
                self.assertTrue(os.WIFSIGNALED(s.status) and os.WTERMSIG(s.status) == signal.SIGKILL,
                                "call %d: ended with status %r" % (call, s.status))
            said_done = done in s.raw[before:]
            content = self.read("db.fil")
            self.assertIn(content, (OLD, new), "call %d left %d bytes" % (call, len(content)))
            if said_done:
                self.assertEqual(content, new, "call %d: done was said, db.fil is old" % call)
            outcomes["old" if content == OLD else "new, said done" if said_done else "new"] += 1
            s.close()
            self.sessions.remove(s)
            if not killed:
                self.assertTrue(said_done, "the run went through without saying it was done")
                break
            call += 1
        print("\n%s: %d calls after the last answer; %s" % (
            dialogue.__name__, call - 1, ", ".join("%s %d" % kv for kv in outcomes.items())),
            file=sys.stderr)
        self.assertGreater(outcomes["old"], 0)
        self.assertGreater(outcomes["new, said done"], 0)

    @staticmethod
    def open_on_smith(s, choice):
        """`choice` at the menu, and SMITH named (which ends the dialogue's
        opening pause)."""
        s.send(choice + b"\r")
        s.pump(0.1)
        s.send(b"smith\r")

    def test_edit(self):
        def edit(s):
            self.open_on_smith(s, b"e")
            self.send_when(s, "Do you want to EDIT this record (y/n)?", b"y\r")
            self.send_when(s, "enter correct first name or <enter> for no change?",
                           b"Ann\r" + b"\r" * 6)
            self.send_when(s, "enter correct phone as xxx-xxx-xxxx or <enter> for no change?", b"")
            return b"555~\r"
        new = (record_line("ADAMS") + record_line("SMITH", first="Ann", phone="555~") +
               record_line("CLARK"))
        self.kill_at_each_call(edit, b"record was change for SMITH...have a nice day", new, "~")

    def test_delete(self):
        def delete(s):
            self.open_on_smith(s, b"d")
            self.send_when(s, "Is this the record you want to delete (y/n)?", b"")
            return b"y\r"
        new = record_line("ADAMS") + record_line("CLARK")
        self.kill_at_each_call(delete, b"record was deleted for..SMITH...have a nice day", new, "y")


if __name__ == "__main__":
    harness.main()
