#!/usr/bin/env python3
"""End-to-end tests of what the program asks of the terminal: its
description (terminfo), its locale, a terminal that is no controlling one,
and a fast typist's Esc."""

import os
import signal
import subprocess
import termios

import e2e_test as harness
from records import record_line

MENU = harness.MENU_PROMPT


class Terminal(harness.ProgramTest):
    def assert_typed(self, s, keys, shown):
        """`keys` typed at the menu, its prompt line shows `shown` after it."""
        s.send(keys)
        self.assertTrue(s.wait_for(lambda: s.row(21) == MENU + shown), "\n".join(s.screen.display))

    def test_esc_then_letters_at_once_types_the_letters(self):
        s = self.start_at_menu()
        self.assert_typed(s, b"ab\x1bsmithj", "smithj")
        # A bare ESC O is Esc and the O.
        self.assert_typed(s, b"\x1bO'Brien", "O'Brien")
        s.send(b"\r")
        self.quit_cleanly(s)

    def assert_no_shape_change(self, raw):
        for shape in (b"\x1b[0 q", b"\x1b[2 q", b"\x1b[4 q"):
            self.assertNotIn(shape, raw)

    def test_cursor_shape_goes_back_by_the_description(self):
        # xterm's Se is a steady block; DECSCUSR 0 would leave it blinking.
        s = self.start_at_menu()
        self.quit_cleanly(s)
        self.assertIn(b"\x1b[4 q", s.raw)
        self.assertNotIn(b"\x1b[0 q", s.raw)
        last_frame = s.raw.rindex(b"****the end****")
        self.assertIn(b"\x1b[2 q", s.raw[last_frame:])
        # A description without Ss: no shape is set, none is put back.
        s = self.start_at_menu(env_extra={"TERM": "screen"})
        self.quit_cleanly(s)
        self.assert_no_shape_change(s.raw)

    def test_a_terminal_that_cannot_place_its_cursor_is_refused(self):
        for term in ("dumb", "lpr"):
            s = self.start(env_extra={"TERM": term})
            status = s.wait_exit()
            self.assertTrue(os.WIFEXITED(status), term)
            self.assertEqual(os.WEXITSTATUS(status), 1, term)
            # One line on standard error (the terminal here), nothing else.
            self.assertNotIn(b"\x1b", s.raw, term)
            self.assertEqual(s.raw.count(b"\n"), 1, s.raw)
            self.assertIn(b"TERM=" + term.encode(), s.raw)
            self.assertEqual(termios.tcgetattr(s.slave), s.mode_before)

    def test_keys_that_the_description_declares(self):
        # A vt52 sends its arrows as ESC and a letter alone, in no built-in
        # family; its description declares them.
        s = self.start_at_menu(env_extra={"TERM": "vt52"})
        self.assert_typed(s, b"ab\x1bDx\x1bD\x1bD\x1bCy", "ay")
        self.assertNotIn(b"\a", s.raw)
        s.send(b"\r")
        self.quit_cleanly(s)

    def test_keypad_transmit_mode_from_the_description(self):
        s = self.start_at_menu()
        # xterm's smkx at the start, its rmkx in the restore at the end.
        self.assertTrue(s.raw.startswith(b"\x1b[?1h\x1b="), s.raw[:20])
        self.assert_typed(s, b"ab\x1bOD\x1bODx", "xb")
        s.send(b"\r")
        self.quit_cleanly(s)
        self.assertIn(b"\x1b[?1l\x1b>", s.raw[s.raw.rindex(b"****the end****"):])

    def test_a_shape_string_that_asks_for_a_text_counts_as_absent(self):
        # Expanded with the shape number taken as a string pointer, this
        # %s would crash the program before the menu.
        terminfo = os.path.join(self.tmp.name, "terminfo")
        source = os.path.join(self.tmp.name, "bad-shape.src")
        with open(source, "w") as f:
            f.write("bad-shape|xterm with a text in Ss,\n"
                    "\tSs=\\E[%p1%s q, Se=\\E[2 q, use=xterm-256color,\n")
        subprocess.run(["tic", "-x", "-o", terminfo, source], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        s = self.start_at_menu(env_extra={"TERM": "bad-shape", "TERMINFO": terminfo})
        self.quit_cleanly(s)
        self.assert_no_shape_change(s.raw)

    def test_unknown_term_still_runs(self):
        s = self.start_at_menu(env_extra={"TERM": "no-such-terminal"})
        self.assert_typed(s, b"x\x1b[D\x1b[3~y", "y")
        s.send(b"\r")
        self.quit_cleanly(s)
        self.assert_no_shape_change(s.raw)

    def test_runs_on_standard_input_and_output_without_a_controlling_terminal(self):
        s = self.start_at_menu(controlling=False)
        # No SIGWINCH comes to a process without a controlling terminal: the
        # size is watched instead.
        s.resize(20, 60, signal_it=False)
        self.assertTrue(s.wait_for(lambda: s.row(3) == "It has 60 columns and 20 rows."),
                        "\n".join(s.screen.display[:4]))
        s.resize(25, 80, signal_it=False)
        self.assertTrue(self.at_menu(s))
        # Stopped and continued, it holds the terminal still: there is no
        # foreground to wait for.
        os.kill(s.pid, signal.SIGSTOP)
        s.wait_for(lambda: harness.process_state(s.pid) == "T", 5)
        os.kill(s.pid, signal.SIGCONT)
        self.assert_typed(s, b"x", "x")
        self.assertNotEqual(harness.process_state(s.pid), "T")
        s.send(b"\r")
        self.quit_cleanly(s)

    def test_c_locale_keeps_letters_past_ascii(self):
        s = self.start_at_menu(env_extra={"LANG": "C"})
        # UTF-8 and Latin-1 u-umlaut alike; shown as ? outside a UTF-8 locale.
        self.assert_typed(s, b"m\xc3\xbcller m\xfcller", "m?ller m?ller")
        self.assertNotIn(b"\a", s.raw)
        # The euro sign has no place in code page 437: a beep, nothing typed.
        self.assert_typed(s, b"\xe2\x82\xac!", "m?ller m?ller!")
        self.assertEqual(s.raw.count(b"\a"), 1)
        s.send(b"\r")
        self.quit_cleanly(s)

    def test_a_leaving_key_at_the_enlarge_notice_ends_the_run(self):
        # LF line ends and a lower-case name: any rewrite would change them.
        database = b"".join(record_line(name).replace(b"\r\n", b"\n")
                            for name in ("ADAMS", "smith", "SMITH"))
        keys = {"q": b"q", "Q": b"Q", "Esc": b"\x1b", "Ctrl+C": b"\x03", "Ctrl+D": b"\x04"}
        for where in ("menu", "dialogue"):
            for name, key in keys.items():
                with self.subTest(where=where, key=name):
                    s = harness.Session(self.drive)
                    try:
                        self.leave_at_the_notice(s, where, key, database)
                    finally:
                        # At once: the next run needs the drive's lock.
                        s.close()

    def leave_at_the_notice(self, s, where, key, database):
        path = os.path.join(self.drive, "wtools", "db.fil")
        self.assertTrue(self.at_menu(s))
        with open(path, "wb") as f:
            f.write(database)
        if where == "dialogue":
            s.send(b"e\r")
            self.assertTrue(s.wait_for(lambda: s.shows("enter last name you want to look at?")))
            s.send(b"smith\r")
            # ADAMS is in the scratch file; channel 3 is open.
            self.assertTrue(s.wait_for(lambda: s.shows("Do you want to EDIT this record (y/n)?")),
                            "\n".join(s.screen.display))
        s.resize(24, 80)
        self.assertTrue(s.wait_for(lambda: s.row(4) == "q leaves."),
                        "\n".join(s.screen.display[:5]))
        s.send(key)
        self.assert_ended_cleanly(s)
        after_notice = s.raw[s.raw.rindex(b"q leaves."):]
        # Autowrap back on, cursor shown, below the notice.
        self.assertIn(b"\x1b[?7h", after_notice)
        self.assertIn(b"\x1b[?25h\x1b[5;1H", after_notice)
        self.assertNotIn(b"*Break*", s.raw)
        self.assertNotIn(b"Hit any key", s.raw)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), database)
        self.assertFalse(os.path.exists(os.path.join(self.drive, "wtools", "dbbkup.fil")))

    def test_leaving_at_the_notice_over_a_fatal_report_keeps_its_status(self):
        s = self.start_at_menu(env_extra={"COMSPEC": "c:\\missing.com"})
        s.send(b"q\r")
        self.assertTrue(s.wait_for(lambda: s.row(4) == "Hit any key to return to system"))
        s.resize(24, 80)
        self.assertTrue(s.wait_for(lambda: s.row(4) == "q leaves."))
        s.send(b"q")
        self.assert_ended_cleanly(s, status=1)
        self.assertIn(b"vortim: cannot start the command interpreter c:\\missing.com", s.raw)

    def test_the_run_goes_on_when_the_window_grows_after_the_notice(self):
        s = self.start_at_menu()
        s.resize(24, 80)
        self.assertTrue(s.wait_for(lambda: s.row(4) == "q leaves."))
        s.resize(25, 80)
        self.assertTrue(self.at_menu(s))
        # A q at the menu once the screen is back is a choice again.
        self.quit_cleanly(s)
        self.assertTrue(os.path.exists(os.path.join(self.drive, "wtools", "dbbkup.fil")))

    def test_enlarge_notice_says_the_size_needed_and_the_size_now(self):
        s = self.start_at_menu()
        s.resize(24, 80)
        self.assertTrue(s.wait_for(lambda: s.row(3) == "It has 80 columns and 24 rows."),
                        "\n".join(s.screen.display[:4]))
        self.assertEqual(s.row(2), "to 80 columns and 25 rows.")
        self.assertEqual(s.row(4), "q leaves.")
        s.resize(25, 80)
        self.assertTrue(self.at_menu(s))
        self.quit_cleanly(s)


if __name__ == "__main__":
    harness.main()
