#!/usr/bin/env python3
"""The program as an operator gets it: installed by cmake --install and
unpacked from the Debian package that cpack builds, each run by a new user
(a fresh HOME) in a real pseudo-terminal.

Usage: install_test.py BUILD_DIR VERSION CMAKE CPACK MANUAL_SOURCE"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e_test import MENU_PROMPT, Session  # noqa: E402
from records import record_line  # noqa: E402

BUILD = VERSION = CMAKE = CPACK = MANUAL = None

PROGRAM = "usr/bin/vortim"
INTERPRETER = "usr/libexec/vortim/vortim-command"
MAN_PAGE = "usr/share/man/man1/vortim.1.gz"

# The answers to the create dialogue, in turn, and the line they store: the
# city is cut to its ten characters.
ANSWERS = [
    ("please enter last name you want to create", "smithj"),
    ("re-enter last name", "smithj"),
    ("enter first name", "bob"),
    ("enter address", "12 Elm St"),
    ("enter city", "Springfield"),
    ("enter state", "IL"),
    ("enter dept worked", "sales"),
    ("enter ssn as xxx-xx-xxxx", "xxx-xx-xxxx"),
    ("enter hours worked", "40"),
    ("enter phone as xxx-xxx-xxxx", "xxx-xxx-xxxx"),
]
RECORD = record_line("SMITHJ", "bob", "12 Elm St", "Springfiel", "IL", "sales", "xxx-xx-xxxx", 40,
                     "xxx-xxx-xxxx")


def run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


class Installed(unittest.TestCase):
    """What every way of installing must give; `root` is where it went."""

    root = None

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.home = os.path.join(self.tmp.name, "home")
        os.mkdir(self.home, 0o700)

    def tearDown(self):
        self.tmp.cleanup()

    def environment(self):
        return {"PATH": "/usr/bin:/bin", "HOME": self.home, "LANG": "C.UTF-8"}

    def check_new_user_creates_a_record_and_quits(self, program):
        s = Session(self.home, argv=[program], env_extra={"VORTIM_DRIVE_C": ""})
        try:
            at_menu = lambda: s.row(21) == MENU_PROMPT.rstrip() and s.row(1) == "*" * 70
            self.assertTrue(s.wait_for(at_menu), "\n".join(s.screen.display))
            s.send(b"c\r")
            for question, answer in ANSWERS:
                self.assertTrue(s.wait_for(lambda: s.shows(question + "? ")),
                                question + "\n" + "\n".join(s.screen.display))
                s.send(answer.encode() + b"\r")
            self.assertTrue(s.wait_for(lambda: s.shows("record was created")))
            self.assertTrue(s.wait_for(at_menu))
            self.assertEqual(s.quit(), 0, "a command of the quit path failed")
            s.send(b"k")  # ends the closing pause
            status = s.wait_exit()
            self.assertTrue(status is not None and os.WIFEXITED(status), status)
            self.assertEqual(os.WEXITSTATUS(status), 0)
            self.assertEqual(s.mode(), s.mode_before, "the terminal mode was not restored")
        finally:
            s.close()
        drive = os.path.join(self.home, ".local", "share", "vortim", "drive_c")
        self.assertEqual(os.stat(drive).st_mode & 0o777, 0o700)
        wtools = os.path.join(drive, "wtools")
        for name in ("db.fil", "dbbkup.fil"):
            with open(os.path.join(wtools, name), "rb") as f:
                self.assertEqual(f.read(), RECORD, name)
        # The interpreter on drive C is the installed one, not the build tree's.
        with open(os.path.join(drive, "COMMAND.COM"), "rb") as placed, \
                open(os.path.join(self.root, INTERPRETER), "rb") as installed:
            self.assertEqual(placed.read(), installed.read())

    def check_arguments(self, program):
        env = self.environment()
        version = run(program, "--version", env=env, stdin=subprocess.DEVNULL)
        self.assertEqual((version.returncode, version.stdout, version.stderr),
                         (0, "vortim (Vortim Database Maker) %s\n" % VERSION, ""))
        help = run(program, "--help", env=env, stdin=subprocess.DEVNULL)
        self.assertEqual((help.returncode, help.stderr), (0, ""))
        self.assertTrue(help.stdout.startswith("Usage: vortim [OPTION]\n"), help.stdout)
        for bad, why in (("--bogus", "unrecognized option '--bogus'"),
                         ("db.fil", "extra operand 'db.fil'")):
            answer = run(program, bad, env=env, stdin=subprocess.DEVNULL)
            self.assertEqual((answer.returncode, answer.stdout), (2, ""), bad)
            self.assertEqual(answer.stderr, "vortim: %s\nUsage: vortim [--help | --version]\n"
                             "Try 'vortim --help' for more information.\n" % why)
        # Answered before drive C or the terminal was touched.
        self.assertEqual(os.listdir(self.home), [])

    def check_layout(self):
        for path in (PROGRAM, INTERPRETER, MAN_PAGE):
            self.assertTrue(os.path.isfile(os.path.join(self.root, path)), path)
        for path in (PROGRAM, INTERPRETER):
            self.assertTrue(os.access(os.path.join(self.root, path), os.X_OK), path)
        self.assertEqual(os.listdir(os.path.join(self.root, "usr", "bin")), ["vortim"])
        page = run("man", "--warnings", "-l", os.path.join(self.root, MAN_PAGE),
                   env=dict(self.environment(), MANWIDTH="80"))
        self.assertEqual((page.returncode, page.stderr), (0, ""))
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "KEYS", "FILES", "ENVIRONMENT",
                        "EXIT STATUS", "BUGS", "EXAMPLES"):
            self.assertIn("\n%s\n" % section, page.stdout)

    def check_all(self):
        self.check_layout()
        self.check_arguments(os.path.join(self.root, PROGRAM))
        self.check_new_user_creates_a_record_and_quits(os.path.join(self.root, PROGRAM))


class CmakeInstall(Installed):
    def test_installed_to_a_prefix_that_is_then_moved(self):
        prefix = os.path.join(self.tmp.name, "prefix", "usr")
        done = run(CMAKE, "--install", BUILD, "--prefix", prefix)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        # Nothing points back into the build tree or at the prefix it was
        # installed to.
        moved = os.path.join(self.tmp.name, "moved")
        os.rename(os.path.join(self.tmp.name, "prefix"), moved)
        self.root = moved
        self.check_all()


class DebianPackage(Installed):
    def test_package_lists_its_files_computes_its_dependencies_and_runs_unpacked(self):
        out = os.path.join(self.tmp.name, "out")
        done = run(CPACK, "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                   "-B", out)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        packages = glob.glob(os.path.join(out, "*.deb"))
        self.assertEqual(len(packages), 1, os.listdir(out))
        package = packages[0]
        contents = run("dpkg-deb", "--contents", package).stdout
        names = [line.split()[-1] for line in contents.splitlines()]
        for path in (PROGRAM, INTERPRETER, MAN_PAGE):
            self.assertIn("./" + path, names)
        fields = run("dpkg-deb", "--field", package, "Package", "Version", "Depends").stdout
        self.assertIn("Package: vortim\n", fields)
        self.assertIn("Version: %s\n" % VERSION, fields)
        # Computed by dpkg-shlibdeps from the programs, not written by hand.
        self.assertRegex(fields, r"Depends: .*libc6 \(>= [0-9.]+\)")
        self.assertRegex(fields, r"Depends: .*libstdc\+\+6 \(>= [0-9.]+\)")
        self.root = os.path.join(self.tmp.name, "root")
        done = run("dpkg", "-x", package, self.root)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.check_all()


class Manual(unittest.TestCase):
    def test_manual_is_lint_clean(self):
        self.assertIsNotNone(shutil.which("mandoc"), "mandoc is missing (scripts/install-deps.sh)")
        lint = run("mandoc", "-T", "lint", "-W", "all", MANUAL)
        self.assertEqual((lint.returncode, lint.stdout, lint.stderr), (0, "", ""))


if __name__ == "__main__":
    BUILD, VERSION, CMAKE, CPACK, MANUAL = sys.argv[1:6]
    del sys.argv[1:6]
    unittest.main(verbosity=2)
