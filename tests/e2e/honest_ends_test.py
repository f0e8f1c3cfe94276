#!/usr/bin/env python3
"""How a run ends, as a person at the terminal sees it: drive C refused
before the terminal is taken, signals that end the run while the terminal
takes no output, a frame lost to a failed write, and a paste of refused
keys."""

import os
import signal
import termios

import e2e_test as harness

MENU = harness.MENU_PROMPT
SMITH = b'"SMITH","b","1 Elm","x","IL","d","1",1,"5"\r\n'
JONES = b'"JONES","b","1 Elm","x","IL","d","1",1,"5"\r\n'


class HonestEnds(harness.ProgramTest):
    def assert_refused_before_the_terminal(self, env, because):
        s = self.start(env_extra=env)
        status = s.wait_exit()
        self.assertIsNotNone(status, "\n".join(s.screen.display))
        self.assertTrue(os.WIFEXITED(status))
        self.assertEqual(os.WEXITSTATUS(status), 1)
        # Not one control sequence: the terminal was never taken.
        self.assertNotIn(b"\x1b", s.raw)
        self.assertEqual(termios.tcgetattr(s.slave), s.mode_before)
        self.assertRegex(s.raw, b"^vortim: [^\r\n]*" + because + b"[^\r\n]*\r\n$")

    def test_drive_c_that_cannot_be_found_or_made_is_refused_before_the_terminal(self):
        plain = os.path.join(self.tmp.name, "plain")
        with open(plain, "w") as f:
            f.write("not a folder")
        # An empty VORTIM_DRIVE_C counts as unset: the data home decides.
        cases = [
            ({"VORTIM_DRIVE_C": "", "XDG_DATA_HOME": plain}, b"Not a directory"),
            ({"VORTIM_DRIVE_C": "", "XDG_DATA_HOME": os.path.join(plain, "deeper")},
             b"Not a directory"),
            ({"VORTIM_DRIVE_C": "", "XDG_DATA_HOME": "", "HOME": plain}, b"Not a directory"),
            ({"VORTIM_DRIVE_C": os.path.join(plain, "drive_c")}, b"Not a directory"),
            ({"VORTIM_DRIVE_C": plain}, b"is not a folder"),
        ]
        if os.geteuid() != 0:
            closed = os.path.join(self.tmp.name, "closed")
            os.mkdir(closed, 0o500)
            cases.append(({"VORTIM_DRIVE_C": os.path.join(closed, "drive_c")},
                          b"Permission denied"))
        for env, because in cases:
            with self.subTest(env):
                self.assert_refused_before_the_terminal(env, because)

    def assert_ends_at_once_on(self, sig):
        s = self.start_at_menu()
        # The terminal takes no more output (XOFF); a key makes the program
        # draw, and so block in its write.
        termios.tcflow(s.slave, termios.TCOOFF)
        try:
            s.send(b"x")
            s.pump(0.5)
            self.assertIsNone(s.poll_exit())
            os.kill(s.pid, sig)
            ended = s.wait_for(lambda: s.poll_exit() is not None, 3)
            self.assertTrue(ended, "still blocked on the terminal after a signal")
        finally:
            termios.tcflow(s.slave, termios.TCOON)
        s.pump(0.2)
        self.assertTrue(os.WIFSIGNALED(s.status))
        self.assertEqual(os.WTERMSIG(s.status), sig)
        self.assertEqual(termios.tcgetattr(s.slave), s.mode_before)

    def test_term_and_hangup_end_the_run_while_the_terminal_takes_no_output(self):
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(sig):
                self.assert_ends_at_once_on(sig)

    def test_a_frame_lost_to_a_failed_write_is_drawn_whole_before_the_wait(self):
        shim = self.fault_shim()
        # The write of the menu screen fails once: nothing of it arrives,
        # and it goes out again, whole, before the menu waits for a key.
        s = self.start(env_extra={"LD_PRELOAD": shim, "VORTIM_FAIL_WRITE_HOLDING": "(q)uit"})
        self.assertTrue(s.wait_for(lambda: s.row(21) == MENU.rstrip() and s.row(1) == "*" * 70),
                        "\n".join(s.screen.display))
        # Only the second write of it arrived.
        self.assertEqual(s.raw.count(b"(q)uit"), 1)
        s.send(b"x")
        self.assertTrue(s.wait_for(lambda: s.row(21) == MENU + "x" and s.row(1) == "*" * 70),
                        "\n".join(s.screen.display))
        s.send(b"\r")
        self.assertTrue(self.at_menu(s))
        self.quit_cleanly(s)

    def test_a_failed_frame_write_is_whole_again_before_the_report_waits(self):
        shim = self.fault_shim()
        # The write of the report's frame fails once, after an operation
        # left a cleared screen and with Ctrl+C typed ahead of the menu.
        s = self.start_at_menu(env_extra={"LD_PRELOAD": shim, "VORTIM_FAIL_WRITE_HOLDING": "*Break*"})
        s.send(b"d\r")
        s.pump(0.1)
        s.send(b"nobody\r")
        self.assertTrue(s.wait_for(lambda: s.shows("record not found for last name NOBODY")))
        s.send(b"\x03")
        whole = lambda: (s.row(1) == "*" * 70 and s.row(21) == MENU + "*Break*" and
                         s.row(22) == "Hit any key to return to system")
        self.assertTrue(s.wait_for(whole, 5), "\n".join(s.screen.display))
        self.assertIsNone(s.poll_exit(), "ended before the key")
        s.pump(0.6)  # keys of the report's first moment are thrown away
        s.send(b"k")
        self.assert_ended_cleanly(s)

    def prepare_smith_and_jones(self):
        """Drive C made by a first run, with SMITH's and JONES's records."""
        self.quit_cleanly(self.start_at_menu())
        self.write("db.fil", SMITH + JONES)

    def test_a_failure_after_the_change_is_in_place_says_the_change_is_in(self):
        shim = self.fault_shim()
        self.prepare_smith_and_jones()
        # The new db.fil is renamed into place, then the sync of its folder
        # fails.
        s = self.start_at_menu(env_extra={"LD_PRELOAD": shim, "VORTIM_FAIL_FOLDER_SYNC": "wtools"})
        s.send(b"d\r")
        self.assertTrue(s.wait_for(lambda: s.shows("enter last name you want to look at")))
        s.send(b"smith\r")
        self.assertTrue(s.wait_for(lambda: s.shows("Is this the record you want to delete (y/n)")))
        s.send(b"y\r")
        self.assertTrue(s.wait_for(lambda: any(
            s.row(r).startswith("Device I/O error in module VORTIM4  at address ")
            for r in range(1, 26))), "\n".join(s.screen.display))
        s.pump(0.6)
        s.send(b"k")
        self.assert_ended_cleanly(s, status=1)
        self.assertEqual(self.read("db.fil"), JONES)
        cause = s.raw.split(b"Hit any key to return to system")[-1]
        self.assertRegex(cause, rb"vortim: cannot sync the folder /[^ ]*/wtools after the new "
                         rb"c:\\wtools\\db.fil \(/[^)]*/wtools/db.fil\) was put in place: "
                         rb"Input/output error; c:\\wtools\\db.fil holds the change already: "
                         rb"this failed after it was in place\r\n$")

    def test_quit_commands_whose_folder_sync_failed_say_their_file_holds_the_change(self):
        shim = self.fault_shim()
        self.prepare_smith_and_jones()
        # Each command renames its new file into place, then the sync of
        # the folder fails.
        s = self.start_at_menu(env_extra={"LD_PRELOAD": shim, "VORTIM_FAIL_FOLDER_SYNC": "wtools"})
        s.send(b"q\r")
        for command, target in (("sort.exe", "db.fil"), ("copy.exe", "dbbkup.fil")):
            seen = s.raw.count(harness.HOLD_NOTE)
            self.assertTrue(s.wait_for(lambda: s.raw.count(harness.HOLD_NOTE) > seen),
                            "\n".join(s.screen.display))
            shown = " ".join(line.strip() for line in s.screen.display)
            in_place = ("c:\\wtools\\%s holds the change already: this failed after it was in place"
                        % target)
            # The command's own line (the terminal wraps it), and the
            # program's below it.
            self.assertIn(("Cannot sync the folder of c:\\wtools\\%s: Input/output error; %s"
                           % (target, in_place)).encode(), s.raw)
            self.assertIn("%s failed (exit status 3); %s." % (command, in_place), shown)
            self.assertNotIn("Cannot write", shown)
            s.send(b"k")
        self.assertTrue(s.wait_for(lambda: s.row(3) == "****the end****"))
        self.assert_ended_cleanly(s, status=1)
        for name in ("db.fil", "dbbkup.fil"):
            self.assertEqual(self.read(name), JONES + SMITH, name)
        cause = s.raw.split(b"****the end****")[-1]
        self.assertIn(b"vortim: sort.exe c:\\wtools\\db.fil /o c:\\wtools\\db.fil failed (exit "
                      b"status 3); c:\\wtools\\db.fil holds the change already: this failed after "
                      b"it was in place; then copy.exe c:\\wtools\\db.fil c:\\wtools\\dbbkup.fil  "
                      b"failed (exit status 3); c:\\wtools\\dbbkup.fil holds the change already: "
                      b"this failed after it was in place\r\n", cause)

    def test_a_big_paste_of_refused_keys_rings_the_bell_a_few_times(self):
        s = self.start_at_menu()
        before = len(s.raw)
        # 100 KB at a prompt that holds 255 characters.
        paste = b"y" * 102400
        for at in range(0, len(paste), 4096):
            s.send(paste[at:at + 4096])
            s.pump(0.01)
        s.send(b"\r")
        self.assertTrue(s.wait_for(lambda: s.raw.count(b"(q)uit", before) >= 1 and
                                   self.at_menu(s), 30), "\n".join(s.screen.display))
        self.assertLessEqual(s.raw.count(b"\a", before), 10)
        self.quit_cleanly(s)


if __name__ == "__main__":
    harness.main()
