#!/usr/bin/env python3
"""Plays one scripted visit with a door program on pipes, as a board with a stdio door would.

    visit.py [--timeout SECONDS] [--transcript FILE] -- COMMAND...

The caller answers the ANSI question if it comes, then the glyph question, waits out the title, draws a card from the play pile, reads
the four help pages, quits the game and declines a new one. Every key is sent only once the
door has shown the prompt it answers, so a slow machine (or an emulated one) changes nothing
but the time taken. Exit status 0 when the visit went as a caller expects and the door ended
with exit code 0; otherwise 1, with the screen so far on standard error.
"""
import argparse
import os
import re
import select
import subprocess
import sys
import time

# (what the door shows, the caller's key, whether the door then pauses). A prompt the screen
# already shows is not sent again, so each key waits for the first text that only its own prompt
# brings. After some answers the door pauses half a second and takes a key typed then as the end
# of the pause; the screen changes only once the pause is over, so the next key waits for that.
PAUSE = b"Hit any key to continue."
# A caller whose terminal answers no query (this one) is asked first where the door was told to
# find ANSI out (-G 0, as the guide's listeners are): it answers yes, once.
ANSI_QUESTION = b"Does your system support ANSI graphics? (Y/N): "
SCRIPT = [
    (b"Can you see the club character", b"y", False),
    # The title stays for 50 seconds whatever the caller types; keys would wait for the table.
    (b"Proudly Present", None, False),
    (b"Choice? (<>01234567NTHRQ):", b"N", False),
    (b"Next Card", b"H", True),
    # Each help page empties the key queue before it waits.
    (b"Game Play - Rules and Regulations", None, False),
    (PAUSE, b" ", False),
    (b"Game Play continued...", None, False),
    (PAUSE, b" ", False),
    (b"Moving Cards - Ah, so that's how you do it.", None, False),
    (PAUSE, b" ", False),
    (b"Aborting A Move -oops-", None, False),
    (PAUSE, b" ", False),
    (b"Choice? (<>01234567NTHRQ):", b"Q", False),
    (b"Quit game? (Y/N)", b"Y", False),
    (b"Start a NEW game? (Y/N)", b"N", False),
]

ANSI = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


def readable(data):
    """The screen's text without its colour and cursor sequences, for a person to read."""
    text = ANSI.sub(b" ", data).decode("cp437", "replace")
    return re.sub(r"[ \t]+", " ", text.replace("\r", "\n"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--timeout", type=float, default=150.0, help="seconds allowed per step")
    parser.add_argument("--transcript", help="write everything the door sent to this file")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()

    door = subprocess.Popen(args.command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    out = door.stdout.fileno()
    seen = b""
    searched_from = 0
    failure = None
    asked_ansi = False
    for shown, key, pauses in SCRIPT:
        deadline = time.monotonic() + args.timeout

        def arrived():
            at = seen.find(shown, searched_from)
            return at >= 0 and (not pauses or len(seen) > at + len(shown))

        while not arrived():
            left = deadline - time.monotonic()
            if left <= 0:
                failure = "no %r within %g s" % (shown.decode(), args.timeout)
                break
            ready, _, _ = select.select([out], [], [], left)
            if not ready:
                continue
            chunk = os.read(out, 65536)
            if not chunk:
                failure = "the door ended before %r" % shown.decode()
                break
            seen += chunk
            if not asked_ansi and ANSI_QUESTION in seen:
                asked_ansi = True
                door.stdin.write(b"y")
                door.stdin.flush()
        if failure:
            break
        # Later prompts are looked for after this one only: the same prompt comes back.
        searched_from = seen.find(shown, searched_from) + len(shown)
        if key is not None:
            door.stdin.write(key)
            door.stdin.flush()

    if failure is None:
        # The farewell and the end: everything up to end of file, then the exit code.
        deadline = time.monotonic() + args.timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                failure = "the door did not end within %g s of the last answer" % args.timeout
                break
            ready, _, _ = select.select([out], [], [], left)
            if ready:
                chunk = os.read(out, 65536)
                if not chunk:
                    break
                seen += chunk
    if failure is None:
        try:
            code = door.wait(timeout=args.timeout)
        except subprocess.TimeoutExpired:
            code = None
        if code != 0:
            failure = "the door's exit code was %s, not 0" % code
    if door.poll() is None:
        door.kill()
        door.wait()
    if args.transcript:
        with open(args.transcript, "wb") as f:
            f.write(seen)
    if failure:
        sys.stderr.write("visit failed: %s\n--- the screen so far ---\n%s\n" %
                         (failure, readable(seen)[-3000:]))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
