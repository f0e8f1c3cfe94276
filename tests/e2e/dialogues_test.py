#!/usr/bin/env python3
"""End-to-end tests of the record dialogues: a new user's session typed into
the built program in a real pseudo-terminal, the files checked afterwards."""

import os

import e2e_test as harness
from records import record_line


class Dialogues(harness.ProgramTest):
    def wait_for_question(self, s, prompt):
        """Waits until `prompt` is asked on the cursor's row."""
        asked = prompt + "?"

        def waiting():
            return s.row(s.screen.cursor.y + 1) == asked

        self.assertTrue(s.wait_for(waiting), "no %r on:\n%s" % (prompt, "\n".join(s.screen.display)))

    def answer(self, s, prompt, reply):
        self.wait_for_question(s, prompt)
        s.send(reply.encode() + b"\r")

    def create(self, s, last, fields):
        self.answer(s, harness.MENU_PROMPT.rstrip("? "), "c")
        self.answer(s, "please enter last name you want to create", last)
        self.answer(s, "re-enter last name", last)
        prompts = ["enter first name", "enter address", "enter city", "enter state",
                   "enter dept worked", "enter ssn as xxx-xx-xxxx", "enter hours worked",
                   "enter phone as xxx-xxx-xxxx"]
        for prompt, value in zip(prompts, fields):
            self.answer(s, prompt, value)
        self.assertTrue(s.wait_for(lambda: s.row(1) == "record was created"))

    def database(self, name="db.fil"):
        with open(os.path.join(self.drive, "wtools", name), "rb") as f:
            return f.read()

    def test_first_run_creates_the_first_records(self):
        self.assertFalse(os.path.exists(self.drive))
        s = self.start()
        self.create(s, "smithj", ["bob", "12 Elm St", "Springfield", "IL", "sales",
                                  "xxx-xx-xxxx", "40", "xxx-xxx-xxxx"])
        self.create(s, "Adams", ["Ann", "1 Oak Rd", "Peoria", "IL", "acct", "123-45-6789",
                                 "37.6", "555-123-4567"])
        self.answer(s, harness.MENU_PROMPT.rstrip("? "), "q")
        self.assert_ended_cleanly(s)
        smith = record_line("SMITHJ", "bob", "12 Elm St", "Springfiel", "IL", "sales",
                            "xxx-xx-xxxx", 40, "xxx-xxx-xxxx")
        adams = record_line("ADAMS", "Ann", "1 Oak Rd", "Peoria", "IL", "acct", "123-45-6789",
                            38, "555-123-4567")
        self.assertEqual(smith, b'"SMITHJ","bob","12 Elm St","Springfiel","IL","sales",'
                                b'"xxx-xx-xxxx",40,"xxx-xxx-xxxx"\r\n')
        # Sorted on quit.
        self.assertEqual(self.database(), adams + smith)
        mode = os.stat(os.path.join(self.drive, "wtools", "db.fil")).st_mode & 0o777
        self.assertEqual(mode, 0o600)

    def test_a_whole_session(self):
        s = self.start()
        self.create(s, "Clark", ["Cy", "3 Elm St", "Joliet", "IL", "ops", "333-33-3333", "30",
                                 "555-333-3333"])
        self.create(s, "baker", ["Bea", "2 Elm St", "Peoria", "IL", "acct", "222-22-2222", "20",
                                 "555-222-2222"])
        self.create(s, "Adams", ["Al", "1 Elm St", "Aurora", "IL", "sales", "111-11-1111", "10",
                                 "555-111-1111"])
        # Edit Baker's city and hours, keep the rest.
        self.answer(s, harness.MENU_PROMPT.rstrip("? "), "e")
        self.answer(s, "enter last name you want to look at", "baker")
        self.answer(s, "Do you want to EDIT this record (y/n)", "y")
        for prompt, value in [("enter correct first name or <enter> for no change", ""),
                              ("enter correct address or <enter> for no change", ""),
                              ("enter correct city or <enter> for no change", "Elgin"),
                              ("enter correct state or <enter> for no change", ""),
                              ("enter correct dept worked or <enter> for no change", ""),
                              ("enter correct ssn or <enter> for no change", ""),
                              ("enter correct hours worked or <enter> for no change", "-5"),
                              ("enter correct phone as xxx-xxx-xxxx or <enter> for no change", "")]:
            self.answer(s, prompt, value)
        self.assertTrue(s.wait_for(lambda: s.row(1) == "record was change for BAKER...have a nice day"))
        # Delete Clark.
        self.answer(s, harness.MENU_PROMPT.rstrip("? "), "d")
        self.answer(s, "enter last name you want to look at", "clark")
        self.wait_for_question(s, "Is this the record you want to delete (y/n)")
        self.assertEqual(s.row(17), "              CLARK         Cy            3 Elm St      Joliet")
        self.assertEqual(s.row(18), "IL            ops           333-33-3333    30           555-333-3333")
        self.answer(s, "Is this the record you want to delete (y/n)", "y")
        self.assertTrue(s.wait_for(lambda: s.row(3) == "record was deleted for..CLARK...have a nice day"))
        self.answer(s, harness.MENU_PROMPT.rstrip("? "), "q")
        self.assertTrue(s.wait_for(lambda: s.row(3) == "****the end****"))
        self.assert_ended_cleanly(s)
        expected = (record_line("ADAMS", "Al", "1 Elm St", "Aurora", "IL", "sales", "111-11-1111",
                                10, "555-111-1111") +
                    record_line("BAKER", "Bea", "2 Elm St", "Elgin", "IL", "acct", "222-22-2222",
                                -5, "555-222-2222"))
        self.assertEqual(self.database(), expected)
        self.assertEqual(self.database("dbbkup.fil"), expected)
        self.assertEqual(s.row(1), "Now go down to c:\\wtools and look at or print db.fil")
        self.assertEqual(s.row(3), "****the end****")
        # Nothing left behind in wtools but the three files.
        self.assertEqual(sorted(n for n in os.listdir(os.path.join(self.drive, "wtools"))
                                if n != ".vortim.lock"),
                         ["db.fil", "dbbkup.fil", "ndb.fil"])

    def test_stored_bytes_never_drive_the_terminal(self):
        s = self.start()
        self.assertTrue(s.wait_for(lambda: s.row(21) == harness.MENU_PROMPT.rstrip()))
        with open(os.path.join(self.drive, "wtools", "db.fil"), "wb") as f:
            f.write(b'"EVIL","\x1b]0;owned\x07","\x1b[31mred","\x1b[2J\x1b[H","\x9b1m",'
                    b'"\x0e\x0f","\x05",1,"\x1bc"\r\n')
        self.answer(s, harness.MENU_PROMPT.rstrip("? "), "d")
        start = len(s.raw)
        self.answer(s, "enter last name you want to look at", "evil")
        self.wait_for_question(s, "Is this the record you want to delete (y/n)")
        shown = s.raw[start:]
        for sequence in [b"\x1b]", b"\x07", b"\x1b[31m", b"\x1bc", b"\x0e", b"\x0f", b"\x05",
                         b"\x9b"]:
            self.assertNotIn(sequence, shown)
        # Shown as the code page 437 glyphs of those bytes instead.
        self.assertIn("\u2190]0;owned\u2022", s.row(17))
        s.send(b"n\r")
        self.answer(s, harness.MENU_PROMPT.rstrip("? "), "q")
        self.assert_ended_cleanly(s)

    def test_a_file_from_another_tool(self):
        """LF line ends, a blank line and a long text: an edit keeps every byte of
        the rest; then bytes behind a Ctrl+Z make every step refuse."""
        s = self.start()
        self.assertTrue(s.wait_for(lambda: s.row(21) == harness.MENU_PROMPT.rstrip()))
        long = (b'"LONGFELLOW","Maximilianus-Johanne","1234 Long Winding Road Apartment 56 Floor 7",'
                b'"San Francisco","CAL","sales","123-45-6789",40,"(555)123-4567"')
        zed = b'"ZED","Bob","12 Elm St","City","IL","sales","123-45-6789",40,"555-123-4567"'
        self.write("db.fil", long + b"\n\n" + zed + b"\n")
        self.answer(s, harness.MENU_PROMPT.rstrip("? "), "e")
        self.answer(s, "enter last name you want to look at", "zed")
        self.answer(s, "Do you want to EDIT this record (y/n)", "y")
        for prompt in ["first name", "address", "city", "state", "dept worked", "ssn",
                       "hours worked", "phone as xxx-xxx-xxxx"]:
            self.answer(s, "enter correct %s or <enter> for no change" % prompt,
                        "Elgin" if prompt == "city" else "")
        self.assertTrue(s.wait_for(lambda: s.row(1) == "record was change for ZED...have a nice day"))
        self.wait_for_question(s, harness.MENU_PROMPT.rstrip("? "))
        self.assertEqual(self.database(), long + b"\r\n" + zed.replace(b'"City"', b'"Elgin"') + b"\r\n")

        damaged = self.database() + b"\x1a" + zed + b"\r\n"
        self.write("db.fil", damaged)
        self.answer(s, harness.MENU_PROMPT.rstrip("? "), "c")
        self.wait_for_question(s, "Press Enter to go on")
        self.assertEqual(s.row(1), "The database file db.fil is damaged: behind its end mark, the Ctrl+Z at")
        self.assertTrue(s.row(2).startswith("byte %d, stand %d more bytes" % (len(damaged) - len(zed) - 3,
                                                                           len(zed) + 2)), s.row(2))
        s.send(b"\r")
        self.answer(s, harness.MENU_PROMPT.rstrip("? "), "q")
        self.answer(s, "Press Enter to go on", "")
        self.assertTrue(s.wait_for(lambda: s.row(3) == "****the end****"))
        # Neither sorted nor backed up: a failure for whoever ran it.
        self.assert_ended_cleanly(s, status=1)
        self.assertIn(b"vortim: c:\\wtools\\db.fil is damaged", s.raw)
        self.assertEqual(self.database(), damaged)
        self.assertFalse(os.path.exists(os.path.join(self.drive, "wtools", "dbbkup.fil")))


if __name__ == "__main__":
    harness.main()
