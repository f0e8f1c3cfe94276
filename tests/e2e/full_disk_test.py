#!/usr/bin/env python3
"""A real full disk: drive C on a small tmpfs filled to the last bytes, then
create, edit, delete and quit. Each ends with "Disk full" (quit with the
commands' own failure) and the database file whole. Needs root for the
mount; it re-runs itself in a private mount namespace, and is skipped with a
message where that cannot be done."""

import itertools
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import e2e_test as harness
from records import record_line

INSIDE = "VORTIM_FULL_DISK_INSIDE"


def record(i, pad=0):
    return record_line("NAME%03d" % i, address="1 Elm St" + "x" * pad, hours=i)


def database():
    """Records that end a few bytes before a 4096-byte page ends, so that no
    whole line fits in the room the file has already."""
    for n in range(60):
        head = b"".join(record(i) for i in range(n))
        for pads in itertools.product(range(23), repeat=3):
            tail = b"".join(record(n + k, pad) for k, pad in enumerate(pads))
            if len(head) + len(tail) == 4090:
                return head + tail
    raise AssertionError("no padding gives 4090 bytes")


class FullDisk(harness.ProgramTest):
    def fill(self):
        """Takes every free block of the file system."""
        filler = os.path.join(os.path.dirname(self.drive), "filler")
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
        chunk = b"\0" * 65536
        while chunk:
            try:
                os.write(fd, chunk)
            except OSError:
                chunk = chunk[: len(chunk) // 2]
        os.close(fd)

    def run_to_the_report(self, keys):
        s = self.start()
        self.assertTrue(s.wait_for(lambda: s.row(21) == harness.MENU_PROMPT.rstrip(), 15),
                        "%r\n%s" % (s.raw[-300:], "\n".join(s.screen.display)))
        for prompt, reply in keys:
            self.assertTrue(s.wait_for(lambda: any(s.row(r).startswith(prompt)
                                                   for r in range(1, 26)), 15),
                            "no %r on:\n%s" % (prompt, "\n".join(s.screen.display)))
            s.send(reply)
        found = s.wait_for(lambda: any(s.row(r).startswith("Disk full in module")
                                       for r in range(1, 26)), 20)
        self.assertTrue(found, "\n".join(s.screen.display))
        s.pump(0.6)  # keys typed before the report's key wait do not count
        s.send(b"k")
        self.assert_ended_cleanly(s, status=1)
        # Once the terminal is back, the cause: which file, where, and why.
        self.assertRegex(s.raw.split(b"Hit any key to return to system")[-1],
                         rb"vortim: cannot [a-z ]+c:\\wtools\\[a-z]+\.fil \(/[^)]*\)[^\r\n]*"
                         rb"No space left on device")

    def test_every_dialogue_on_a_full_disk(self):
        s = self.start()
        self.assertTrue(s.wait_for(lambda: s.row(21) == harness.MENU_PROMPT.rstrip(), 15))
        s.quit()
        s.wait_exit(30)
        db = os.path.join(self.drive, "wtools", "db.fil")
        content = database()
        with open(db, "wb") as f:
            f.write(content)
        self.fill()
        menu = harness.MENU_PROMPT.rstrip("? ")
        dialogues = {
            "create": [(menu, b"c\r"), ("please enter last name", b"new\r"),
                       ("re-enter last name", b"new\r")],
            "edit": [(menu, b"e\r"), ("enter last name you want", b"name059\r")],
            # The scratch lines go out a block at a time: the full disk is
            # met when the pass ends, after the confirmation.
            "delete": [(menu, b"d\r"), ("enter last name you want", b"name001\r"),
                       ("Is this the record you want to delete", b"y\r")],
        }
        # Create asks eight more questions; answer them all at once.
        dialogues["create"].append(("enter first name", b"a\r" * 6 + b"1\r" + b"b\r"))
        for name, keys in dialogues.items():
            with self.subTest(name):
                self.run_to_the_report(keys)
                with open(db, "rb") as f:
                    self.assertEqual(f.read(), content)
                leftovers = [n for n in os.listdir(os.path.dirname(db))
                             if n.startswith(".db.fil.")]
                self.assertEqual(leftovers, [])
        # Quit: the sort cannot write its temporary; the database stays.
        s = self.start()
        self.assertTrue(s.wait_for(lambda: s.row(21) == harness.MENU_PROMPT.rstrip(), 15))
        # Both commands fail for want of room, and say so until a key.
        self.assertEqual(s.quit(), 2)
        self.assert_ended_cleanly(s, status=1)
        with open(db, "rb") as f:
            self.assertEqual(f.read(), content)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("-")]
    if args:
        harness.PROGRAM = os.path.abspath(args[0])
    if os.environ.get(INSIDE) != "1":
        if os.geteuid() != 0 or not shutil.which("unshare"):
            print("full disk test skipped: needs root and unshare to mount a tmpfs")
            return 0
        mount = tempfile.mkdtemp(prefix="vortim-full-")
        script = ('mount -t tmpfs -o size=4m,mode=0700 tmpfs "$1" && exec "$2" "$3" "$4" "$5"')
        env = dict(os.environ, **{INSIDE: "1", "TMPDIR": mount})
        result = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script,
                                 "sh", mount, sys.executable, os.path.abspath(__file__),
                                 harness.PROGRAM, "-v"], env=env)
        os.rmdir(mount)
        return result.returncode
    sys.argv = [sys.argv[0]] + [a for a in sys.argv[1:] if a.startswith("-")]
    unittest.main(verbosity=2)


if __name__ == "__main__":
    sys.exit(main())
