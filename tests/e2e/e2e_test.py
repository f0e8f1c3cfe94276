#!/usr/bin/env python3
"""End-to-end tests: the built program in a real 80x25 pseudo-terminal,
read back through pyte, an independent terminal emulator."""

import fcntl
import os
import pty
import re
import resource
import select
import shutil
import signal
import struct
import sys
import tempfile
import termios
import time
import unittest

import pyte

from records import record_line

PROGRAM = os.environ.get("VORTIM_PROGRAM", "build/vortim")

MENU_PROMPT = "Want to (c)reate or (e)dit (d)elete a record or (q)uit? "
# Below the lines of a command of the quit path that failed.
HOLD_NOTE = b"Hit any key to continue"

TITLE = [
    "*" * 70,
    "                  __     __                 _     _             ",
    "                  \\ \\   / /   ___    _ __  | |_  (_)  _ __ ___  ",
    "                   \\ \\ / /   / _ \\  | '__| | __| | | | '_ ` _ \\ ",
    "                    \\ V /   | (_) | | |    | |_  | | | | | | | |",
    "                     \\_/     \\___/  |_|     \\__| |_| |_| |_| |_|",
    " " * 63,
    "            ____            _             _                     ",
    "           |  _ \\    __ _  | |_    __ _  | |__     __ _   ___    ___ ",
    "           | | | |  / _` | | __|  / _` | | '_ \\   / _` | / __|  / _ \\",
    "           | |_| | | (_| | | |_  | (_| | | |_) | | (_| | \\__ \\ |  __/",
    "           |____/   \\__,_|  \\__|  \\__,_| |_.__/   \\__,_| |___/  \\___|",
    " " * 69,
    "                       __  __           _                  ",
    "                      |  \\/  |   __ _  | | __   ___   _ __ ",
    "                      | |\\/| |  / _` | | |/ /  / _ \\ | '__|",
    "                      | |  | | | (_| | |   <  |  __/ | |   ",
    "                      |_|  |_|  \\__,_| |_|\\_\\  \\___| |_|  ",
    "*" * 71,
    "",
]


def default_dispositions():
    """What a shell gives the programs it starts: Python ignores SIGPIPE and
    SIGXFSZ for itself, and exec keeps signals ignored."""
    for sig in (signal.SIGPIPE, signal.SIGXFSZ):
        signal.signal(sig, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_SETMASK, [])


def process_state(pid):
    """The one-letter state of a process (T: stopped), None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None


def raw_mode(mode):
    lflag = mode[3]
    return not lflag & (termios.ICANON | termios.ECHO | termios.ISIG)


class Session:
    """The program running in a pseudo-terminal of its own, as the leader of
    its own session (so no shell above it can stop and continue it)."""

    def __init__(self, drive, env_extra=None, stdout_path=None, stdout_fd=None, argv=None,
                 controlling=True):
        self.master, self.slave = pty.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.mode_before = termios.tcgetattr(self.slave)
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = b""
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": drive,
            "TERM": "xterm-256color",
            "LANG": "C.UTF-8",
            "VORTIM_DRIVE_C": drive,
        }
        env.update(env_extra or {})
        self.pid = os.fork()
        if self.pid == 0:
            os.setsid()
            if controlling:
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
            os.dup2(self.slave, 0)
            if stdout_path:
                fd = os.open(stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
                os.dup2(fd, 1)
            elif stdout_fd is not None:
                os.dup2(stdout_fd, 1)
            else:
                os.dup2(self.slave, 1)
            os.dup2(self.slave, 2)
            os.close(self.master)
            default_dispositions()
            argv = argv or [PROGRAM]
            os.execve(argv[0], argv, env)
        self.status = None

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                try:
                    data = os.read(self.master, 65536)
                except OSError:
                    return
                self.raw += data
                self.stream.feed(data)

    def wait_for(self, predicate, seconds=10):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if predicate():
                return True
            self.pump(0.05)
            self.poll_exit()
        return predicate()

    def send(self, data):
        os.write(self.master, data)

    def row(self, r):
        """Row r (1-based) as shown, trailing blanks dropped."""
        return self.screen.display[r - 1].rstrip()

    def shows(self, text):
        return any(text in line for line in self.screen.display)

    def mode(self):
        return termios.tcgetattr(self.slave)

    def resize(self, rows, columns, signal_it=True):
        """The window made rows x columns; told with SIGWINCH as a terminal
        emulator tells it, unless `signal_it` is false."""
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        if signal_it:
            os.kill(self.pid, signal.SIGWINCH)

    def quit(self):
        """q at the menu, and a key for every command that failed and waits
        to be seen (both do while there is no database yet)."""
        self.send(b"q\r")
        seen = 0
        while self.wait_for(lambda: self.row(3) == "****the end****" or
                            self.raw.count(HOLD_NOTE) > seen):
            if self.raw.count(HOLD_NOTE) > seen:
                seen += 1
                self.send(b"k")
            elif self.row(3) == "****the end****":
                return seen
        raise AssertionError("the quit did not come to its end\n" + "\n".join(self.screen.display))

    def poll_exit(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
        return self.status

    def wait_exit(self, seconds=15):
        self.wait_for(lambda: self.poll_exit() is not None, seconds)
        self.pump(0.2)
        return self.status

    def close(self):
        if self.poll_exit() is None:
            os.kill(self.pid, 9)
            os.waitpid(self.pid, 0)
        os.close(self.master)
        os.close(self.slave)


def program_and_numbers(*defaults):
    """For a script run as `script PROGRAM [N ...] [unittest options]`:
    takes PROGRAM as the program under test, and gives `defaults` with each
    N given in its place."""
    global PROGRAM
    args = [a for a in sys.argv[1:] if not a.startswith("-")]
    if args:
        PROGRAM = args[0]
    numbers = [int(a) for a in args[1:1 + len(defaults)]]
    return tuple(numbers) + defaults[len(numbers):]


def main():
    """For a script run as `script PROGRAM [unittest arguments]`."""
    global PROGRAM
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        PROGRAM = sys.argv.pop(1)
    unittest.main(module="__main__", verbosity=2)


def run_tests():
    """unittest.main with the options of the command line, not its words."""
    unittest.main(argv=[sys.argv[0]] + [a for a in sys.argv[1:] if a.startswith("-")],
                  verbosity=2)


class ProgramTest(unittest.TestCase):
    """The base of every test that runs the program: a drive C of its own,
    sessions started on it and closed after."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.drive = os.path.join(self.tmp.name, "drive_c")
        self.sessions = []

    def tearDown(self):
        for s in self.sessions:
            s.close()
        self.tmp.cleanup()

    def start(self, **kwargs):
        s = Session(self.drive, **kwargs)
        self.sessions.append(s)
        return s

    def start_at_menu(self, **kwargs):
        """A session started and come to the main menu."""
        s = self.start(**kwargs)
        self.assertTrue(self.at_menu(s), "\n".join(s.screen.display) + "\n" + repr(s.raw[-200:]))
        return s

    def quit_cleanly(self, s):
        """q at the menu, and the run ended with status 0 and the terminal as
        it was found."""
        s.quit()
        self.assert_ended_cleanly(s)

    def write(self, name, data):
        """`data` as the whole of `name` in wtools."""
        with open(self.path(name), "wb") as f:
            f.write(data)

    def path(self, name):
        """The host path of `name` in wtools."""
        return os.path.join(self.drive, "wtools", name)

    def read(self, name):
        """The bytes of `name` in wtools; None when there is no such file."""
        try:
            with open(self.path(name), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def at_menu(self, s):
        return s.wait_for(lambda: s.row(21) == MENU_PROMPT.rstrip() and s.row(1) == "*" * 70)

    def send_when(self, s, text, keys, timeout=15):
        """Sends `keys` once `text` shows anywhere on the screen."""
        self.assertTrue(s.wait_for(lambda: s.shows(text), timeout),
                        "no %r on:\n%s" % (text, "\n".join(s.screen.display)))
        s.send(keys)

    def fault_shim(self):
        """The library that fails calls inside the program (CTest names it
        in VORTIM_FAULT_SHIM); the test is skipped without one."""
        shim = os.environ.get("VORTIM_FAULT_SHIM")
        if not shim:
            self.skipTest("VORTIM_FAULT_SHIM names no library")
        return shim

    def assert_ended_cleanly(self, s, status=0):
        """Ended with `status` (1 after a fatal report), the terminal's mode
        as it was found."""
        ended = s.wait_exit()
        self.assertIsNotNone(ended, "the program did not end")
        self.assertTrue(os.WIFEXITED(ended))
        self.assertEqual(os.WEXITSTATUS(ended), status)
        self.assertEqual(termios.tcgetattr(s.slave), s.mode_before)


class EndToEnd(ProgramTest):
    def test_title_screen_and_menu_prompt(self):
        s = self.start_at_menu()
        for r, line in enumerate(TITLE, start=1):
            self.assertEqual(s.screen.display[r - 1], line.ljust(80), "row %d" % r)
        self.assertEqual((s.screen.cursor.y, s.screen.cursor.x), (20, 56))
        # Underline cursor while a key is awaited, set by DECSCUSR.
        self.assertIn(b"\x1b[4 q", s.raw)
        s.send(b"x")
        self.assertTrue(s.wait_for(lambda: s.row(21) == MENU_PROMPT + "x"))
        self.assertEqual(s.screen.buffer[20][56].data, "x")
        # Insert mode shows a block cursor; typed control codes and code
        # page 437 letters show as their glyphs, never as control bytes.
        raw_before = len(s.raw)
        s.send(b"\x1b[2~\x01\xc3\xa9")
        self.assertTrue(s.wait_for(lambda: s.row(21) == MENU_PROMPT + "x\u263a\u00e9"))
        self.assertIn(b"\x1b[2 q", s.raw[raw_before:])
        self.assertNotIn(b"\x01", s.raw)
        # Any other answer brings the menu back, the answer gone.
        s.send(b"\r")
        self.assertTrue(s.wait_for(lambda: s.row(21) == MENU_PROMPT.rstrip()))
        self.assertEqual(s.row(22), "")
        # The wtools folder and the interpreter were prepared on first run.
        self.assertTrue(os.path.isdir(os.path.join(self.drive, "wtools")))
        self.assertTrue(os.access(os.path.join(self.drive, "COMMAND.COM"), os.X_OK))
        self.quit_cleanly(s)

    def test_quit_sorts_and_backs_up_the_database(self):
        s = self.start_at_menu()
        db = os.path.join(self.drive, "wtools", "db.fil")
        with open(db, "wb") as f:
            f.write(b'"SMITH","b",1,"x"\r\n"adams","a",2,"y"\r\n"BAKER","c",3,"z"\r\n')
        s.send(b"q\r")
        self.assertTrue(s.wait_for(lambda: s.row(3) == "****the end****"))
        self.assertEqual(s.row(1), "Now go down to c:\\wtools and look at or print db.fil")
        self.assertEqual(s.row(2), "")
        self.assert_ended_cleanly(s)
        with open(db, "rb") as f:
            content = f.read()
        self.assertEqual(content, b'"adams","a",2,"y"\r\n"BAKER","c",3,"z"\r\n"SMITH","b",1,"x"\r\n')
        with open(os.path.join(self.drive, "wtools", "dbbkup.fil"), "rb") as f:
            self.assertEqual(f.read(), content)
        # The closing lines stay, with the cursor on the row below them.
        self.assertEqual(s.row(3), "****the end****")
        self.assertEqual(s.screen.cursor.y, 3)

    def test_first_quit_of_a_new_user_is_clean(self):
        s = self.start_at_menu()
        wtools = os.path.join(self.drive, "wtools")
        db = os.path.join(wtools, "db.fil")
        # Drive C was prepared with an empty database, private to its owner.
        self.assertEqual(os.stat(db).st_size, 0)
        self.assertEqual(os.stat(db).st_mode & 0o777, 0o600)
        self.assertEqual(s.quit(), 0)
        self.assert_ended_cleanly(s)
        self.assertNotIn(b"File not found", s.raw)
        with open(os.path.join(wtools, "dbbkup.fil"), "rb") as f:
            self.assertEqual(f.read(), b"")

    def test_quit_without_database_ends_and_says_it_failed(self):
        s = self.start_at_menu()
        wtools = os.path.join(self.drive, "wtools")
        os.remove(os.path.join(wtools, "db.fil"))
        backup = os.path.join(wtools, "dbbkup.fil")
        with open(backup, "wb") as f:
            f.write(b'"SMITH","b",1,"x"\r\n')
        # Both commands say so, and it stays until a key has been hit.
        self.assertEqual(s.quit(), 2)
        self.assertTrue(s.wait_for(lambda: s.row(3) == "****the end****"))
        # Nothing was sorted or backed up: status 1, for a script to see.
        self.assert_ended_cleanly(s, status=1)
        # The backup is not overwritten by nothing.
        with open(backup, "rb") as f:
            self.assertEqual(f.read(), b'"SMITH","b",1,"x"\r\n')
        self.assertEqual(s.raw.count(b"File not found - c:\\wtools\\db.fil"), 2)

    def test_a_hard_linked_database_is_refused_and_the_cause_says_so(self):
        s = self.start_at_menu()
        database = os.path.join(self.drive, "wtools", "db.fil")
        second = os.path.join(self.drive, "second-name")
        os.link(database, second)
        s.send(b"e\r")
        self.assertTrue(s.wait_for(lambda: s.shows("Path/File access error")))
        self.assertTrue(s.wait_for(lambda: s.shows("Hit any key to return to system")))
        s.pump(0.6)
        s.send(b"k")
        self.assert_ended_cleanly(s, status=1)
        self.assertIn(b"db.fil has 2 names (hard links)", s.raw)
        self.assertEqual(os.stat(second).st_nlink, 2)

    def test_ctrl_c_at_the_menu_breaks(self):
        s = self.start_at_menu()
        s.send(b"ab\x03")
        self.assertTrue(s.wait_for(lambda: s.row(22) == "Hit any key to return to system"))
        self.assertEqual(s.row(21), MENU_PROMPT + "ab*Break*")
        s.pump(0.6)
        self.assertIsNone(s.poll_exit(), "ended before a key was pressed")
        s.send(b"k")
        # The operator's own choice: no failure, and nothing on standard error.
        self.assert_ended_cleanly(s)
        self.assertNotIn(b"vortim:", s.raw)
        self.assertEqual(s.row(22), "Hit any key to return to system")

    def test_missing_interpreter_is_an_illegal_function_call(self):
        s = self.start_at_menu(env_extra={"COMSPEC": "c:\\missing.com"})
        s.send(b"q\r")
        report = re.compile(r"Illegal function call in module VORTIM4  at address 1A[0-9A-F]{2}:"
                            r"[0-9A-F]{4}$")
        self.assertTrue(s.wait_for(lambda: report.match(s.row(2))), "\n".join(s.screen.display))
        self.assertEqual(s.row(4), "Hit any key to return to system")
        s.pump(0.6)
        s.send(b"\x1b[A")
        self.assert_ended_cleanly(s, status=1)
        # The report stays as it was drawn; below it, once the terminal is
        # back, the real cause and its fix.
        self.assertTrue(report.match(s.row(2)))
        self.assertEqual(s.row(4), "Hit any key to return to system")
        cause = ("vortim: cannot start the command interpreter c:\\missing.com (" + self.drive
                 + "/missing.com): No such file or directory; correct COMSPEC, or unset it to "
                 "use \\COMMAND.COM on drive C\r\n").encode()
        self.assertTrue(s.raw.endswith(cause), s.raw[-300:])
        self.assertEqual("".join(s.row(r) for r in (5, 6, 7)).encode(), cause.rstrip())

    def test_an_installed_interpreter_others_can_change_is_never_copied_in(self):
        # The program and its interpreter installed in a folder anyone may write.
        installed = os.path.join(self.tmp.name, "bin")
        os.mkdir(installed)
        os.chmod(installed, 0o777)
        program = os.path.join(installed, "vortim")
        interpreter = os.path.join(installed, "vortim-command")
        shutil.copy2(PROGRAM, program)
        shutil.copy2(os.path.join(os.path.dirname(PROGRAM), "vortim-command"), interpreter)
        # A first run makes no drive C from it.
        s = self.start(argv=[program])
        status = s.wait_exit()
        self.assertIsNotNone(status, "the run went on with a drive C made from it")
        self.assertEqual(os.WEXITSTATUS(status), 1, s.raw)
        self.assertIn(b"writable by group or others", s.raw)
        self.assertFalse(os.path.exists(self.drive))
        # A drive made by a sound install keeps its copy: the refresh says why
        # it is not done, and the run goes on.
        s = self.start_at_menu()
        self.quit_cleanly(s)
        command = os.path.join(self.drive, "COMMAND.COM")
        with open(command, "rb") as f:
            before = f.read()
        with open(interpreter, "ab") as f:
            f.write(b"\n")
        s = self.start_at_menu(argv=[program])
        self.quit_cleanly(s)
        self.assertIn(b"cannot refresh the command interpreter", s.raw)
        self.assertIn(b"writable by group or others", s.raw)
        with open(command, "rb") as f:
            self.assertEqual(f.read(), before)

    def test_an_interpreter_that_leads_out_of_drive_c_is_refused_on_quit(self):
        # A COMSPEC symlink to a program outside drive C: shown, and never run.
        ran = os.path.join(self.tmp.name, "ran")
        outside = os.path.join(self.tmp.name, "outside.com")
        with open(outside, "w") as f:
            f.write("#!/bin/sh\ntouch '%s'\n" % ran)
        os.chmod(outside, 0o700)
        s = self.start_at_menu(env_extra={"COMSPEC": "c:\\wtools\\link"})
        os.symlink(outside, os.path.join(self.drive, "wtools", "link"))
        self.assertEqual(s.quit(), 2)
        self.assert_ended_cleanly(s, status=1)
        self.assertFalse(os.path.exists(ran))
        # On the screen once each; then both again in the line on standard error.
        shown, said = s.raw.decode("latin-1").rsplit("vortim: ", 1)
        self.assertIn("sort.exe was not run: refusing", said)
        self.assertIn("; then copy.exe was not run: refusing", said)
        self.assertEqual(shown.count("sort.exe was not run: refusing to run the command"), 1)
        self.assertEqual(shown.count("copy.exe was not run: refusing to run the command"), 1)
        self.assertIn("is a symlink that leads out of", shown)

    def test_report_goes_to_redirected_output_without_key_wait(self):
        out = os.path.join(self.tmp.name, "out.txt")
        s = self.start_at_menu(env_extra={"COMSPEC": "c:\\missing.com"}, stdout_path=out)
        s.send(b"q\r")
        self.assert_ended_cleanly(s, status=1)
        with open(out, "rb") as f:
            self.assertRegex(f.read(), rb"^\r\nIllegal function call in module VORTIM4  at address "
                             rb"1A[0-9A-F]{2}:[0-9A-F]{4}\r\n$")

    def test_small_window_shows_a_notice_until_enlarged(self):
        s = self.start()
        s.resize(20, 60)
        self.assertTrue(s.wait_for(lambda: s.row(1) == "Please enlarge the window"),
                        "\n".join(s.screen.display))
        s.resize(25, 80)
        self.assertTrue(self.at_menu(s))
        self.assertEqual(s.screen.display[1], TITLE[1].ljust(80))
        self.quit_cleanly(s)

    def test_terminal_is_restored_after_sigterm(self):
        s = self.start_at_menu()
        os.kill(s.pid, 15)
        s.wait_exit()
        self.assertEqual(termios.tcgetattr(s.slave), s.mode_before)
        self.assertIn(b"\x1b[?7h", s.raw)

    def test_closed_pipe_on_standard_output_is_a_failed_write(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        s = self.start(env_extra={"COMSPEC": "c:\\missing.com"}, stdout_fd=write_end)
        os.close(write_end)
        self.assertTrue(self.at_menu(s))
        s.send(b"q\r")
        # The report goes nowhere; the run still ends as every run does.
        self.assert_ended_cleanly(s, status=1)
        self.assertIn(b"\x1b[?7h", s.raw)

    def test_failure_of_the_terminal_is_reported_not_taken_for_a_hang_up(self):
        s = self.start_at_menu()
        # From now on the program's poll on two descriptors fails (EINVAL).
        resource.prlimit(s.pid, resource.RLIMIT_NOFILE, (1, 1))
        s.send(b"x")
        self.assert_ended_cleanly(s, status=1)
        self.assertTrue(s.shows("vortim: poll on the terminal: Invalid argument"),
                        "\n".join(s.screen.display))

    def test_keys_typed_on_the_enlarge_notice_wait_for_the_screen(self):
        s = self.start_at_menu()
        backup = os.path.join(self.drive, "wtools", "dbbkup.fil")
        self.write("db.fil", record_line("SMITH"))
        s.resize(20, 60)
        self.assertTrue(s.wait_for(lambda: s.row(1) == "Please enlarge the window"))
        s.send(b"d\r")
        s.pump(1.5)
        self.assertIsNone(s.poll_exit())
        self.assertEqual(s.row(1), "Please enlarge the window")
        s.resize(25, 80)
        # Held, not lost: once the menu is back they choose delete.
        self.assertTrue(s.wait_for(lambda: s.shows("enter last name you want to look at?")),
                        "\n".join(s.screen.display))
        s.send(b"smith\r")
        self.assertTrue(s.wait_for(lambda: s.shows("Is this the record you want to delete (y/n)?")),
                        "\n".join(s.screen.display))
        s.send(b"n\r")
        self.assertTrue(self.at_menu(s))
        self.quit_cleanly(s)
        self.assertTrue(os.path.exists(backup))

    def test_failed_sort_and_backup_stay_on_the_screen_until_a_key(self):
        s = self.start_at_menu()
        # A folder where the database should be: no one can read it as a file.
        os.remove(os.path.join(self.drive, "wtools", "db.fil"))
        os.mkdir(os.path.join(self.drive, "wtools", "db.fil"))
        s.send(b"q\r")
        for command in ("sort.exe", "copy.exe"):
            note = command + " failed (exit status 1). Hit any key to continue"
            self.assertTrue(s.wait_for(lambda: s.shows(note)), "\n".join(s.screen.display))
            # Why, in the interpreter's own words, on the window it was given.
            self.assertIn("c:\\wtools\\db.fil", s.row(1), "\n".join(s.screen.display))
            s.pump(0.6)
            self.assertTrue(s.shows(note), "cleared before a key was hit")
            self.assertIsNone(s.poll_exit())
            s.send(b"k")
            self.assertTrue(s.wait_for(lambda: not s.shows(note)))
        self.assertTrue(s.wait_for(lambda: s.row(3) == "****the end****"))
        self.assertEqual(s.row(1), "Now go down to c:\\wtools and look at or print db.fil")
        # Nothing was sorted or backed up: status 1, and the commands named.
        self.assert_ended_cleanly(s, status=1)
        self.assertIn(b"vortim: sort.exe c:\\wtools\\db.fil /o c:\\wtools\\db.fil failed (exit status 1)"
                      b"; then copy.exe c:\\wtools\\db.fil c:\\wtools\\dbbkup.fil  failed (exit status 1)",
                      s.raw)

    def test_stop_signal_where_no_shell_could_continue_leaves_the_mode_alone(self):
        s = self.start_at_menu()
        os.kill(s.pid, signal.SIGTSTP)
        s.pump(0.5)
        self.assertNotEqual(process_state(s.pid), "T")
        self.assertTrue(raw_mode(s.mode()), "raw mode was dropped")
        s.send(b"x")
        self.assertTrue(s.wait_for(lambda: s.row(21) == MENU_PROMPT + "x"))
        s.send(b"\r")
        self.assertTrue(self.at_menu(s))
        self.quit_cleanly(s)


class JobControl(unittest.TestCase):
    """The program started by an interactive shell, stopped and continued as
    an operator would with kill, bg and fg."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.drive = os.path.join(self.tmp.name, "drive_c")
        # Line mode at the shell's prompt, so that the mode is easy to tell.
        self.shell = Session(self.drive, env_extra={"PS1": "$ "},
                             argv=["/bin/bash", "--norc", "--noprofile", "--noediting", "-i"])
        self.assertTrue(self.shell.wait_for(lambda: self.shell.shows("$")))

    def tearDown(self):
        for sig in (signal.SIGCONT, signal.SIGKILL):
            if self.program:
                try:
                    os.kill(self.program, sig)
                except ProcessLookupError:
                    pass
        self.shell.close()
        self.tmp.cleanup()

    program = None

    def foreground(self):
        return os.tcgetpgrp(self.shell.master)

    def start_program(self):
        s = self.shell
        s.send(PROGRAM.encode() + b"\r")
        self.assertTrue(s.wait_for(lambda: self.foreground() != s.pid))
        self.program = self.foreground()
        self.assertTrue(s.wait_for(lambda: s.row(21) == MENU_PROMPT.rstrip()),
                        "\n".join(s.screen.display))

    def assert_back_in_the_foreground_and_redrawn(self):
        s = self.shell
        # Drawn anew: the shell's lines below the menu are gone.
        self.assertTrue(s.wait_for(lambda: s.row(21) == MENU_PROMPT.rstrip() and all(
            s.row(r) == "" for r in range(22, 26)) and s.row(1) == "*" * 70),
                        "\n".join(s.screen.display))
        self.assertTrue(raw_mode(s.mode()), "left in line mode")
        s.send(b"x")
        self.assertTrue(s.wait_for(lambda: s.row(21) == MENU_PROMPT + "x"))
        s.send(b"\r")
        self.assertTrue(s.wait_for(lambda: s.row(21) == MENU_PROMPT.rstrip()))
        s.quit()
        self.assertTrue(s.wait_for(lambda: self.foreground() == s.pid))
        self.assertTrue(s.wait_for(lambda: process_state(self.program) is None))
        self.assertFalse(raw_mode(s.mode()))

    def stopped(self):
        return process_state(self.program) == "T" and self.foreground() == self.shell.pid

    def test_tstp_then_bg_stops_again_and_fg_takes_the_terminal_back(self):
        s = self.shell
        self.start_program()
        os.kill(self.program, signal.SIGTSTP)
        self.assertTrue(s.wait_for(self.stopped))
        self.assertFalse(raw_mode(s.mode()), "stopped with the terminal in raw mode")
        s.send(b"bg\r")
        self.assertTrue(s.wait_for(lambda: s.shows("&")))
        # In the background it waits for keys, and so stops again.
        s.pump(0.5)
        self.assertTrue(s.wait_for(self.stopped), "runs on in the background")
        self.assertFalse(raw_mode(s.mode()))
        s.send(b"fg\r")
        self.assert_back_in_the_foreground_and_redrawn()

    def test_sigstop_then_fg_takes_the_terminal_back(self):
        s = self.shell
        self.start_program()
        os.kill(self.program, signal.SIGSTOP)
        self.assertTrue(s.wait_for(self.stopped))
        # The shell put its own mode back when the job stopped.
        self.assertTrue(s.wait_for(lambda: not raw_mode(s.mode())))
        s.send(b"fg\r")
        self.assert_back_in_the_foreground_and_redrawn()


if __name__ == "__main__":
    main()
