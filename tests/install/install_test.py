#!/usr/bin/env python3
"""The program as an operator gets it: installed by cmake --install, and
from the Debian package that dpkg-buildpackage builds from a copy of the
source tree, unpacked with dpkg -x; each run by a new user (a fresh HOME) in
a real pseudo-terminal. The package must pass lintian and hardening-check.

Usage: install_test.py BUILD_DIR VERSION CMAKE SOURCE_DIR"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e_test import MENU_PROMPT, Session  # noqa: E402
from records import record_line  # noqa: E402

BUILD = VERSION = CMAKE = SOURCE = None

PROGRAM = "usr/bin/vortim"
INTERPRETER = "usr/libexec/vortim/vortim-command"
MAN_PAGE = "usr/share/man/man1/vortim.1.gz"
DOCS = "usr/share/doc/vortim"

LICENCE_LINES = (
    "Copyright (C) 2026 the Vortim Database Maker authors\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n")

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
                         (0, "vortim (Vortim Database Maker) %s\n%s" % (VERSION, LICENCE_LINES), ""))
        where = run(program, "--where", env=env, stdin=subprocess.DEVNULL)
        drive = os.path.join(self.home, ".local/share/vortim/drive_c")
        self.assertEqual((where.returncode, where.stdout, where.stderr),
                         (0, "drive C: %s\nc:\\wtools\\db.fil: %s/wtools/db.fil\n" % (drive, drive),
                          ""))
        help = run(program, "--help", env=env, stdin=subprocess.DEVNULL)
        self.assertEqual((help.returncode, help.stderr), (0, ""))
        self.assertTrue(help.stdout.startswith("Usage: vortim [OPTION]\n"), help.stdout)
        for bad, why in ((["--bogus"], "unrecognized option '--bogus'"),
                         (["db.fil"], "extra operand 'db.fil'"),
                         (["--check", "extra"], "extra operand 'extra'")):
            answer = run(program, *bad, env=env, stdin=subprocess.DEVNULL)
            self.assertEqual((answer.returncode, answer.stdout), (2, ""), bad)
            self.assertEqual(answer.stderr,
                             "vortim: %s\nUsage: vortim [--where | --check | --export csv|json | "
                             "--import FILE | --help |\n              --version]\n"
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


    def check_stripped_and_hardened(self):
        programs = [os.path.join(self.root, path) for path in (PROGRAM, INTERPRETER)]
        for program in programs:
            kind = run("file", "-b", program).stdout
            self.assertIn(", stripped", kind, program)
        # Control-flow protection is built in (-fcf-protection) but cannot show:
        # Debian 12's C library start files carry no CET marks, so no program
        # linked there has them (/usr/bin/ls neither).
        check = run("hardening-check", "--nocfprotection", *programs)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        refused = [line for line in check.stdout.splitlines()
                   if ": no" in line and not line.endswith("(ignored)")]
        self.assertEqual(refused, [], check.stdout)
        for line in ("Position Independent Executable: yes", "Stack protected: yes",
                     "Fortify Source functions: yes", "Read-only relocations: yes",
                     "Immediate binding: yes"):
            self.assertEqual(check.stdout.count(line), 2, line + "\n" + check.stdout)


def cache_entry(name):
    with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.rstrip("\n").split("=", 1)[1]
    return ""


class CmakeInstall(Installed):
    def test_installed_stripped_to_a_prefix_that_is_then_moved(self):
        prefix = os.path.join(self.tmp.name, "prefix", "usr")
        done = run(CMAKE, "--install", BUILD, "--prefix", prefix, "--strip")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        # Nothing points back into the build tree or at the prefix it was
        # installed to.
        moved = os.path.join(self.tmp.name, "moved")
        os.rename(os.path.join(self.tmp.name, "prefix"), moved)
        self.root = moved
        self.check_all()
        # A Debug or sanitizer build folder is not what the README installs.
        if (cache_entry("CMAKE_BUILD_TYPE") == "Release" and cache_entry("VORTIM_HARDENING") == "ON"
                and cache_entry("VORTIM_SANITIZE") != "ON"):
            self.check_stripped_and_hardened()


def source_files():
    """The files a clean clone has: tracked, and new ones not yet ignored."""
    listed = run("git", "-C", SOURCE, "ls-files", "-z", "-c", "-o", "--exclude-standard") \
        if shutil.which("git") else None
    if listed is not None and listed.returncode == 0:
        return [name for name in listed.stdout.split("\0")
                if name and os.path.isfile(os.path.join(SOURCE, name))]
    names = []
    for folder, subfolders, files in os.walk(SOURCE):
        relative = os.path.relpath(folder, SOURCE)
        subfolders[:] = [d for d in subfolders
                         if not (relative == "." and (d.startswith("build") or d.startswith(".")))]
        names += [os.path.normpath(os.path.join(relative, f)) for f in files]
    return names


class DebianPackage(Installed):
    """Built once by dpkg-buildpackage, as a packager would from a clean clone."""

    package = changes = None
    build_dir = None

    @classmethod
    def setUpClass(cls):
        cls.build_dir = tempfile.TemporaryDirectory()
        source = os.path.join(cls.build_dir.name, "vortim")
        for name in source_files():
            target = os.path.join(source, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(os.path.join(SOURCE, name), target)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("DEB_", "VORTIM_", "CFLAGS", "CXXFLAGS", "LDFLAGS"))}
        env["DEB_BUILD_OPTIONS"] = "parallel=4 noautodbgsym"
        # The source package first, from the tree as it stands, then the binary
        # one as the README builds it.
        cls.built = run("dpkg-buildpackage", "-us", "-uc", "-S", cwd=source, env=env)
        if cls.built.returncode == 0:
            cls.built = run("dpkg-buildpackage", "-us", "-uc", "-b", cwd=source, env=env)
        cls.package = os.path.join(cls.build_dir.name, "vortim_%s_%s.deb" % (
            VERSION, run("dpkg", "--print-architecture").stdout.strip()))
        cls.changes = [cls.package[:-len(".deb")] + ".changes",
                       os.path.join(cls.build_dir.name, "vortim_%s_source.changes" % VERSION)]

    @classmethod
    def tearDownClass(cls):
        cls.build_dir.cleanup()

    def setUp(self):
        super().setUp()
        self.assertEqual(self.built.returncode, 0,
                         "dpkg-buildpackage failed\n" + self.built.stdout[-3000:] + self.built.stderr[-3000:])
        self.assertTrue(os.path.isfile(self.package), os.listdir(self.build_dir.name))

    def test_package_lists_its_files_computes_its_dependencies_and_runs_unpacked(self):
        contents = run("dpkg-deb", "--contents", self.package).stdout
        names = [line.split()[-1] for line in contents.splitlines()]
        for path in (PROGRAM, INTERPRETER, MAN_PAGE, DOCS + "/copyright", DOCS + "/changelog.gz",
                     DOCS + "/README.md.gz"):
            self.assertIn("./" + path, names)
        fields = run("dpkg-deb", "--field", self.package, "Package", "Version", "Depends",
                     "Maintainer").stdout
        self.assertIn("Package: vortim\n", fields)
        self.assertIn("Version: %s\n" % VERSION, fields)
        # Computed by dpkg-shlibdeps from the programs, not written by hand.
        self.assertRegex(fields, r"Depends: .*libc6 \(>= [0-9.]+\)")
        self.assertRegex(fields, r"Depends: .*libstdc\+\+6 \(>= [0-9.]+\)")
        self.assertRegex(fields, r"Maintainer: [^<\n]+ <[^@>\s]+@[a-z0-9-]+(\.[a-z0-9-]+)+>\n")
        self.assertNotIn("localhost", fields)
        self.root = os.path.join(self.tmp.name, "root")
        done = run("dpkg", "-x", self.package, self.root)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.check_all()
        self.check_stripped_and_hardened()
        with open(os.path.join(self.root, DOCS, "copyright")) as shipped, \
                open(os.path.join(SOURCE, "debian", "copyright")) as source:
            self.assertEqual(shipped.read(), source.read())

    def test_lintian_shows_no_tag_that_an_override_does_not_explain(self):
        self.assertIsNotNone(shutil.which("lintian"), "lintian is missing (scripts/install-deps.sh)")
        lint = run("lintian", "-EviIL", "+pedantic", "--fail-on", "error,warning", *self.changes)
        # Information, pedantic and experimental tags too: each one left is
        # fixed or overridden with its reason (debian/*lintian-overrides).
        tags = [line for line in lint.stdout.splitlines() if re.match(r"[EWIPX]: ", line)]
        self.assertEqual(lint.returncode, 0, lint.stdout + lint.stderr)
        self.assertEqual(tags, [], lint.stdout)


def licence_of_copyright_file(text):
    """The licence text of a DEP-5 file's stand-alone License paragraph."""
    paragraph = text.split("\nLicense: Expat\n")[-1]
    lines = [line[1:] for line in paragraph.splitlines() if line.startswith(" ")]
    return "\n".join("" if line == "." else line for line in lines)


class Licence(unittest.TestCase):
    def test_licence_file_copyright_file_and_version_agree(self):
        with open(os.path.join(SOURCE, "LICENSE")) as f:
            licence = f.read()
        with open(os.path.join(SOURCE, "debian", "copyright")) as f:
            copyright = f.read()
        self.assertTrue(licence.startswith("MIT License\n\nCopyright (c) 2026 the Vortim Database "
                                           "Maker authors\n\n"), licence[:100])
        self.assertIn("\nCopyright: 2026 the Vortim Database Maker authors\n", copyright)
        self.assertIn("# Expat is the name this format gives the MIT licence", copyright)
        body = licence.split("authors\n\n", 1)[1].strip()
        self.assertEqual(licence_of_copyright_file(copyright).strip(), body)
        version = run(os.path.join(BUILD, "vortim"), "--version", stdin=subprocess.DEVNULL).stdout
        self.assertTrue(version.endswith(LICENCE_LINES), version)


class Manual(unittest.TestCase):
    def test_manual_is_lint_clean(self):
        self.assertIsNotNone(shutil.which("mandoc"), "mandoc is missing (scripts/install-deps.sh)")
        manual = os.path.join(SOURCE, "doc", "vortim.1")
        lint = run("mandoc", "-T", "lint", "-W", "all", manual)
        self.assertEqual((lint.returncode, lint.stdout, lint.stderr), (0, "", ""))
        # Every line fits an 80-column terminal; no path is broken at its backslash.
        page = run("man", "-l", manual, env={"PATH": "/usr/bin:/bin", "MANWIDTH": "80",
                                             "LANG": "C.UTF-8"}).stdout
        for line in page.splitlines():
            self.assertLessEqual(len(line), 80, line)
        self.assertNotRegex(page, "\\\\[\u2010-]?\n\\s*COMMAND")


if __name__ == "__main__":
    BUILD, VERSION, CMAKE, SOURCE = sys.argv[1:5]
    del sys.argv[1:5]
    unittest.main(verbosity=2)
