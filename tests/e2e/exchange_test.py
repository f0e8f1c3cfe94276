#!/usr/bin/env python3
"""End-to-end tests of --export and --import: the built program without a
terminal, its CSV read back by Python's csv module and its JSON Lines by
json.loads, compared with what the delete dialogue shows of the same
records; and an import while a run holds the drive."""

import csv
import io
import json
import os
import subprocess
import sys
import unittest

import e2e_test as harness

HEADER = "last_name,first_name,address,city,state,dept,ssn,hours,phone"
KEYS = HEADER.split(",")
# Records as another tool or the program itself left them: letters past
# ASCII, the control bytes an operator can type (Ctrl+A, Ctrl+D), DEL, a
# comma, a tab and a quote in an unquoted item.
DATABASE = (b'"SMITHJ","bob","12 Elm St","Springfiel","IL","sales","xxx-xx-xxxx",40,"xxx-xxx-xxxx"\r\n'
            b'"\x90LODIE","Fran\x87ois","1, rue \x84","K\xf6ln","\x01\x04","d\x7f","\xe1\xb0",-5,"\xdb"\r\n'
            b'O"NEIL,"a\tb","","","","","",7,""\r\n')
# The characters the screen shows for the control bytes in DATABASE.
SHOWN_CONTROLS = {0x01: "\u263a", 0x04: "\u2666", 0x7f: "\u2302"}


def shown(stored):
    """A stored text as the screen shows it."""
    return "".join(SHOWN_CONTROLS.get(b) or bytes([b]).decode("cp437") for b in stored)


# The texts and hours of DATABASE's records, as stored.
STORED = [
    (b"SMITHJ", b"bob", b"12 Elm St", b"Springfiel", b"IL", b"sales", b"xxx-xx-xxxx", 40,
     b"xxx-xxx-xxxx"),
    (b"\x90LODIE", b"Fran\x87ois", b"1, rue \x84", b"K\xf6ln", b"\x01\x04", b"d\x7f", b"\xe1\xb0", -5,
     b"\xdb"),
    (b'O"NEIL', b"a\tb", b"", b"", b"", b"", b"", 7, b""),
]


def expected_records():
    """The records of DATABASE as the screen shows them."""
    return [{key: value if key == "hours" else shown(value) for key, value in zip(KEYS, record)}
            for record in STORED]


class Exchange(harness.ProgramTest):
    def run_program(self, *arguments, stdin=b""):
        env = {"PATH": "/usr/bin:/bin", "VORTIM_DRIVE_C": self.drive, "HOME": self.tmp.name}
        return subprocess.run([harness.PROGRAM, *arguments], input=stdin, capture_output=True,
                              env=env, timeout=60)

    def database_path(self):
        return os.path.join(self.drive, "wtools", "db.fil")

    def prepare(self, database):
        # An import of no rows prepares drive C as a first run does.
        done = self.run_program("--import", "-", stdin=(HEADER + "\r\n").encode())
        self.assertEqual((done.returncode, done.stdout), (0, b"0 records added to db.fil\n"), done)
        with open(self.database_path(), "wb") as f:
            f.write(database)

    def test_csv_and_json_read_back_as_the_dialogues_show_the_records(self):
        self.prepare(DATABASE)
        expected = expected_records()
        exported = self.run_program("--export", "csv")
        self.assertEqual((exported.returncode, exported.stderr), (0, b""))
        rows = list(csv.DictReader(io.StringIO(exported.stdout.decode("utf-8"), newline="")))
        self.assertEqual([dict(r, hours=int(r["hours"])) for r in rows], expected)
        exported = self.run_program("--export", "json")
        self.assertEqual((exported.returncode, exported.stderr), (0, b""))
        self.assertEqual([json.loads(l) for l in exported.stdout.decode("utf-8").splitlines()],
                         expected)
        # The delete dialogue shows each text as the export wrote it.
        s = self.start()
        self.assertTrue(s.wait_for(lambda: s.row(21) == harness.MENU_PROMPT.rstrip()))
        s.send(b"d\r")
        self.assertTrue(s.wait_for(lambda: s.shows("enter last name you want to look at")))
        s.send("\u00c9lodie".upper().encode("utf-8") + b"\r")
        self.assertTrue(s.wait_for(lambda: s.shows("Is this the record you want to delete")))
        screen = "\n".join(s.screen.display)
        for key in KEYS:
            if key != "hours":
                self.assertIn(expected[1][key], screen, key)
        s.send(b"n\r")
        self.assertTrue(s.wait_for(lambda: s.row(21) == harness.MENU_PROMPT.rstrip()))
        s.send(b"q\r")
        self.assertTrue(s.wait_for(lambda: s.row(3) == "****the end****"))
        self.assert_ended_cleanly(s)
        with open(self.database_path(), "rb") as f:
            self.assertEqual(f.read().count(b"\r\n"), 3)

    def test_an_import_while_a_run_holds_the_drive_is_refused(self):
        self.prepare(DATABASE)
        s = self.start()
        self.assertTrue(s.wait_for(lambda: s.row(21) == harness.MENU_PROMPT.rstrip()))
        refused = self.run_program("--import", "-", stdin=(HEADER + "\r\nNEW,,,,,,,1,\r\n").encode())
        self.assertEqual(refused.returncode, 1)
        self.assertEqual(refused.stdout, b"")
        self.assertIn(b"in use by another run of the program", refused.stderr)
        with open(self.database_path(), "rb") as f:
            self.assertEqual(f.read(), DATABASE)
        left = [n for n in os.listdir(os.path.dirname(self.database_path())) if n.startswith(".db.fil.")]
        self.assertEqual(left, [])
        s.send(b"q\r")
        self.assertTrue(s.wait_for(lambda: s.row(3) == "****the end****"))
        self.assert_ended_cleanly(s)
        # Once the run is over the same import goes in.
        done = self.run_program("--import", "-", stdin=(HEADER + "\r\nNEW,,,,,,,1,\r\n").encode())
        self.assertEqual((done.returncode, done.stdout), (0, b"1 record added to db.fil\n"), done)


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        harness.PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
