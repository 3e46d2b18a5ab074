#!/usr/bin/env python3
"""Plays visits with a door program on pipes until the caller has scored, as a board would.

    score_visit.py [--timeout SECONDS] [--deals N] -- COMMAND...

The caller answers the glyph question, waits out the title, and in each deal tries every column
on the suit piles, then turns the heap card by card trying the play pile each time. The first
card that goes up ends the deal (quit, yes): the score of at least 1 enters the all-time table,
whose congratulation is waited for. A deal without an ace in reach is quit and a new one dealt,
up to --deals deals. Every key is sent only once the door has shown what it answers. Exit status
0 when a score was saved and the door ended with exit code 0; otherwise 1, with the screen so
far on standard error.
"""
import argparse
import os
import re
import select
import subprocess
import sys
import time

CHOICE = b"Choice? (<>01234567NTHRQ):"
TARGET = b"Move to? (<>1234567SAH):"
ILLEGAL = b"Illegal move"
KEY = b"Hit any key to continue."
CONGRATULATIONS = b"Congratulations, you made the all time high score list."
NEW_GAME = b"Start a NEW game? (Y/N)"
PROBLEMS = (b"Problems opening SOLITARE.DAT file.", b"Problems saving SOLITARE.DAT file.")
ANSI = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


class Failed(Exception):
    pass


class Door:
    def __init__(self, command, timeout):
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.out = self.proc.stdout.fileno()
        self.seen = b""
        self.at = 0  # what is looked for must come after this
        self.timeout = timeout

    def send(self, key):
        self.proc.stdin.write(key)
        self.proc.stdin.flush()

    def read_some(self, left):
        ready, _, _ = select.select([self.out], [], [], max(left, 0))
        if ready:
            chunk = os.read(self.out, 65536)
            if not chunk:
                raise Failed("the door ended")
            self.seen += chunk

    def wait_for(self, *texts):
        """The first of the texts to arrive after the last one found."""
        deadline = time.monotonic() + self.timeout
        while True:
            found = [(self.seen.find(t, self.at), t) for t in texts]
            found = [(i, t) for i, t in found if i >= 0]
            if found:
                i, t = min(found)
                self.at = i + len(t)
                return t
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failed("none of %r within %g s" % ([t.decode() for t in texts], self.timeout))
            self.read_some(left)

    def arrives_within(self, text, seconds):
        """True when the text arrives (after the last one found) within the seconds."""
        deadline = time.monotonic() + seconds
        while self.seen.find(text, self.at) < 0:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            self.read_some(left)
        self.at = self.seen.find(text, self.at) + len(text)
        return True

    def settled(self):
        """Returns once the door has sent something after the last text found and then nothing
        for a moment: past its half-second pause, at its next wait for a key. A key typed during
        the pause would only end the pause. (The clock on row 1 changes once a second at most.)"""
        deadline = time.monotonic() + self.timeout
        while len(self.seen) <= self.at:
            if time.monotonic() > deadline:
                raise Failed("nothing after %r" % self.seen[-40:])
            self.read_some(deadline - time.monotonic())
        quiet_from = len(self.seen)
        while True:
            self.read_some(0.3)
            if len(self.seen) == quiet_from:
                return
            quiet_from = len(self.seen)

    def acknowledge(self):
        """Answers the error message's key wait."""
        self.wait_for(KEY)
        self.send(b" ")
        self.settled()

    def try_to_suits(self, column):
        """True when the card at the end of the column went up to the suit piles."""
        self.send(column)
        self.wait_for(b"Column " + column)
        if self.wait_for(TARGET, ILLEGAL) == ILLEGAL:
            self.acknowledge()
            return False
        self.send(b"S")
        # A refusal comes with the echo, at once; a move shows no message.
        if self.arrives_within(ILLEGAL, 2.0):
            self.acknowledge()
            return False
        self.settled()
        return True

    def deal(self):
        """Plays one deal until a card goes up; True when one did."""
        for column in b"1234567":
            if self.try_to_suits(bytes([column])):
                return True
        for _ in range(24):
            self.send(b"N")
            self.wait_for(b"Next Card")
            self.settled()
            if self.try_to_suits(b"0"):
                return True
        return False

    def quit_deal(self):
        self.send(b"Q")
        self.wait_for(b"Quit game? (Y/N)")
        self.send(b"Y")


def readable(data):
    text = ANSI.sub(b" ", data).decode("cp437", "replace")
    return re.sub(r"[ \t]+", " ", text.replace("\r", "\n"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--timeout", type=float, default=150.0, help="seconds allowed per step")
    parser.add_argument("--deals", type=int, default=8)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()

    door = Door(args.command, args.timeout)
    failure = None
    try:
        door.wait_for(b"Can you see the club character")
        door.send(b"y")
        door.wait_for(b"Proudly Present")
        door.wait_for(CHOICE)
        door.settled()
        for n in range(args.deals):
            scored = door.deal()
            door.quit_deal()
            # The table with the new entry, or nothing; a table the door cannot use is
            # reported, with a key to answer, even when nothing was scored.
            entered = False
            while True:
                said = door.wait_for(CONGRATULATIONS, NEW_GAME, KEY, *PROBLEMS)
                if said in PROBLEMS:
                    raise Failed("the door said %r" % said.decode())
                if said == NEW_GAME:
                    break
                if said == CONGRATULATIONS:
                    entered = True
                else:
                    door.send(b" ")
            if scored:
                if not entered:
                    raise Failed("the score did not enter the table")
                door.send(b"N")
                break
            if n + 1 == args.deals:
                door.send(b"N")
                raise Failed("no card went up in %d deals" % args.deals)
            door.send(b"Y")
            door.wait_for(CHOICE)
            door.settled()
        code = door.proc.wait(timeout=args.timeout)
        if code != 0:
            raise Failed("the door's exit code was %s, not 0" % code)
    except (Failed, subprocess.TimeoutExpired) as e:
        failure = str(e)
    if door.proc.poll() is None:
        door.proc.kill()
        door.proc.wait()
    if failure:
        sys.stderr.write("visit failed: %s\n--- the screen so far ---\n%s\n" %
                         (failure, readable(door.seen)[-3000:]))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
