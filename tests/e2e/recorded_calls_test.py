#!/usr/bin/env python3
"""The file calls of a real run, recorded by the fault shim and checked by
call_log_check: an interpreter refresh at start, an edit and a delete (each
with its copy back, which moves the pass's scratch file into place), and
the quit's sort and backup. Every file these replace must be replaced by a
durable rename, with its mode kept, and the recorded calls, replayed on the
power-cut model and cut before each one, must leave each of them old or
new.

    recorded_calls_test.py PROGRAM COMMAND
(with VORTIM_FAULT_SHIM and VORTIM_CALL_LOG_CHECK naming the shim and the
checker)
"""

import os
import shutil
import subprocess
import sys
import unittest

import e2e_test as harness
from records import record_line

COMMAND = "build/vortim-command"
TARGETS = ["wtools/db.fil", "wtools/dbbkup.fil", "COMMAND.COM", ".vortim-interpreter"]


class RecordedCalls(harness.ProgramTest):
    def back_at_menu(self, s, since):
        self.assertTrue(s.wait_for(lambda: s.raw.count(b"(q)uit", since) > 0 and self.at_menu(s),
                                   15), "\n".join(s.screen.display))

    def test_every_replaced_file_is_replaced_durably(self):
        shim = os.environ.get("VORTIM_FAULT_SHIM")
        check = os.environ.get("VORTIM_CALL_LOG_CHECK")
        if not shim or not check:
            self.skipTest("VORTIM_FAULT_SHIM or VORTIM_CALL_LOG_CHECK names nothing")
        # A program of its own, beside its interpreter, so that the
        # interpreter can be upgraded under it.
        bin_folder = os.path.join(self.tmp.name, "bin")
        os.mkdir(bin_folder)
        program = shutil.copy2(harness.PROGRAM, os.path.join(bin_folder, "vortim"))
        command = shutil.copy2(COMMAND, os.path.join(bin_folder, "vortim-command"))
        s = self.start(argv=[program])
        self.assertTrue(self.at_menu(s), "\n".join(s.screen.display))
        s.quit()
        self.assert_ended_cleanly(s)
        wtools = os.path.join(self.drive, "wtools")
        with open(os.path.join(wtools, "db.fil"), "wb") as f:
            f.write(record_line("SMITH") + record_line("ADAMS") + record_line("JONES"))
        # A mode of the operator's own, which every replacement must keep.
        os.chmod(os.path.join(wtools, "db.fil"), 0o640)
        # An upgrade: the next start refreshes COMMAND.COM and its marker.
        with open(command, "ab") as f:
            f.write(b"\0")
        before = os.path.join(self.tmp.name, "before")
        shutil.copytree(self.drive, before, symlinks=True)
        log = os.path.join(self.tmp.name, "calls.log")

        s = self.start(argv=[program], env_extra={"LD_PRELOAD": shim, "VORTIM_CALL_LOG": log})
        self.assertTrue(self.at_menu(s), "\n".join(s.screen.display))
        since = len(s.raw)
        s.send(b"e\r")
        self.send_when(s, "enter last name you want to look at?", b"smith\r")
        self.send_when(s, "Do you want to EDIT this record (y/n)?", b"y\r")
        self.send_when(s, "enter correct first name or <enter> for no change?",
                       b"\r\rElgin\r" + b"\r" * 5)
        self.back_at_menu(s, since)
        since = len(s.raw)
        s.send(b"d\r")
        self.send_when(s, "enter last name you want to look at?", b"jones\r")
        self.send_when(s, "Is this the record you want to delete (y/n)?", b"y\r")
        self.back_at_menu(s, since)
        self.assertEqual(s.quit(), 0, "a quit command failed")
        self.assert_ended_cleanly(s)
        with open(os.path.join(wtools, "dbbkup.fil"), "rb") as f:
            self.assertEqual(f.read(), record_line("ADAMS") + record_line("SMITH", city="Elgin"))
        with open(os.path.join(self.drive, "COMMAND.COM"), "rb") as f, open(command, "rb") as g:
            self.assertEqual(f.read(), g.read(), "COMMAND.COM was not refreshed")
        self.assertEqual(os.stat(os.path.join(wtools, "db.fil")).st_mode & 0o7777, 0o640)
        scratch = os.path.join(wtools, "ndb.fil")
        self.assertEqual(os.path.getsize(scratch), 0)
        self.assertEqual(os.stat(scratch).st_mode & 0o7777, 0o600)
        # Both copy backs moved the scratch file rather than copy it.
        database = "to=" + os.path.realpath(os.path.join(wtools, "db.fil"))
        moved = "path=" + os.path.realpath(scratch)
        with open(log) as f:
            renames = [line.split() for line in f if line.split()[1] == "rename"]
        moves = [r for r in renames if moved in r and r[-1] == database]
        self.assertEqual(len(moves), 2, "the copy backs did not move the scratch file")

        done = subprocess.run([check, os.path.realpath(self.drive), before, log] + TARGETS,
                              capture_output=True, text=True)
        print(done.stdout, file=sys.stderr)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)


if __name__ == "__main__":
    if len(sys.argv) > 2 and not sys.argv[1].startswith("-"):
        harness.PROGRAM = sys.argv.pop(1)
        COMMAND = sys.argv.pop(1)
    unittest.main(verbosity=2)
