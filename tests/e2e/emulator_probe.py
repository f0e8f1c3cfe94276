#!/usr/bin/env python3
"""Runs inside a terminal emulator: asks the terminal for its cursor shape
(DECRQSS, where it answers), runs the program under script(1) so that every
byte it sends is logged, asks again, and writes what it found as JSON.

usage: emulator_probe.py RESULT.json LOG PROGRAM"""

import json
import os
import select
import subprocess
import sys
import termios
import time
import tty


def cursor_shape():
    """The terminal's answer to DECRQSS for DECSCUSR, or None."""
    fd = sys.stdin.fileno()
    saved = termios.tcgetattr(fd)
    tty.setraw(fd)
    try:
        os.write(sys.stdout.fileno(), b"\x1bP$q q\x1b\\")
        reply = b""
        end = time.monotonic() + 0.7
        while not reply.endswith(b"\x1b\\"):
            left = end - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                break
            reply += os.read(fd, 256)
        return reply.decode("latin-1") if reply.endswith(b"\x1b\\") else None
    finally:
        termios.tcsetattr(fd, termios.TCSAFLUSH, saved)


def main():
    result_path, log_path, program = sys.argv[1:4]
    result = {"term": os.environ.get("TERM", ""), "before": cursor_shape()}
    done = subprocess.run(["script", "-q", "-f", "-E", "never", "-O", log_path,
                           "-c", "exec " + program])
    result["status"] = done.returncode
    result["after"] = cursor_shape()
    with open(result_path + ".part", "w") as f:
        json.dump(result, f)
    os.rename(result_path + ".part", result_path)


if __name__ == "__main__":
    main()
