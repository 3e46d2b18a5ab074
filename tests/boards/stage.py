#!/usr/bin/env python3
"""The door under the real boards: ENiGMA½ and WWIV, built from their sources (build.sh, cached),
set up from a fresh state in a scratch directory, the door added with the sysop's guide's own
lines (docs/installing.md), and a caller (board_caller: telnet and libvterm) playing through the
board's telnet port on 127.0.0.1.

Every screen the caller sees inside the door is compared cell by cell with the door's own screen
for the same keys, taken from the door run straight on a socket (no board between). The deal is
the same in both because the door's clock is held at one instant (libfaketime), which also keeps
the game's clock at 00:00:00 in both.

  stage.py --door BUILT_TANDRELL --caller BUILT_BOARD_CALLER
  stage.py --build-only          (the boards built, or found in the cache)

The boards are played at once. WWIV is played in both its Exec Modes, DOOR32 (Socket) and STDIO, one chain each, with the
guide's command lines; each call is started as bbs -XT -H<socket> -N1, as wwivd would.

Sources: $TANDRELLE_BOARDS, else <repo>/../shared/boards, else /work/shared/boards; where none
exists the stage says so and passes. The builds go to ${TANDRELLE_CACHE:-/var/cache/tandrelle}/boards.
"""
import argparse
import json
import os
import pty
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import zipfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
GUIDE = os.path.join(REPO, 'docs', 'installing.md')
GUIDE_DOOR = '/opt/bbs/doors/tandrelle/tandrell'
FAKETIME_LIB = '/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1'
FROZEN = '2026-03-01 10:00:00'
REAL_NAME, HANDLE = 'Mary Quill', 'nightowl'
PASSWORD = 'secret12'


class Failure(Exception):
    pass


def say(*words):
    print('boards:', *words, flush=True)


# ---- The caller -------------------------------------------------------------------------------

class Caller:
    def __init__(self, program, log):
        self.log = log
        self.p = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True, encoding='utf-8', errors='replace')

    def do(self, line):
        self.p.stdin.write(line + '\n')
        self.p.stdin.flush()
        answer = self.p.stdout.readline().rstrip('\n')
        self.log.write('> %s\n< %s\n' % (line, answer))
        self.log.flush()
        if not answer.startswith('ok'):
            raise Failure('%s: %s' % (line, answer))
        return answer

    def connect(self, port, ttype='ansi-bbs', charset='cp437'):
        self.do('connect %d %s %s' % (port, ttype, charset))

    def expect(self, text, seconds=20):
        self.do('expect %g %s' % (seconds, text))

    def expect_any(self, texts, seconds=20):
        return int(self.do('expect_any %g %s' % (seconds, '|'.join(texts))).split()[1])

    def send(self, text):
        self.do('send ' + text)

    def quiet(self, ms=600, seconds=20):
        self.do('quiet %d %g' % (ms, seconds))

    def screen(self, where):
        self.do('dump ' + where)
        with open(where, encoding='utf-8') as f:
            return json.load(f)

    def hang_up(self):
        self.do('hangup')

    def closed(self, seconds):
        self.do('closed %g' % seconds)

    def close(self):
        if self.p.poll() is None:
            self.p.stdin.close()
            self.p.wait(timeout=10)


def text_of(screen, row):
    return ''.join(chr(c[0]) for c in screen['rows'][row - 1]).rstrip()


def shows(screen, text):
    return any(text in text_of(screen, r) for r in range(1, 26))


def differences(got, want, rows=24):
    """The cells of rows 1..rows that differ (a blank is any blank of the same background)."""
    out = []
    for r in range(rows):
        for c in range(80):
            g, w = got['rows'][r][c], want['rows'][r][c]
            blank_g, blank_w = chr(g[0]) in ' \xa0', chr(w[0]) in ' \xa0'
            if blank_g and blank_w:
                same = g[1] >= 0 and w[1] >= 0 and (g[1] & 0x70) == (w[1] & 0x70)
                same = same or (g[1] < 0 and w[1] < 0)
            else:
                same = g == w
            if not same:
                out.append('row %d col %d: board shows %r attr %s, door %r attr %s' % (
                    r + 1, c + 1, chr(g[0]), g[1], chr(w[0]), w[1]))
    if got['cursor'] != want['cursor']:
        out.append('cursor %s, door %s' % (got['cursor'], want['cursor']))
    return out


# ---- The door, as the board starts it, and straight on a socket ---------------------------------

def install_door(door, where, config):
    """The door directory: the built program, its configuration, and a launcher in the guide's
    program path's place that holds the clock and keeps what the door leaves (the board deletes
    some of it) in where/after."""
    os.makedirs(where, exist_ok=True)
    shutil.copy(door, os.path.join(where, 'tandrell'))
    with open(os.path.join(where, 'TANDRELL.CFG'), 'w') as f:
        f.write(config)
    launcher = os.path.join(where, 'launch')
    with open(launcher, 'w') as f:
        f.write('''#!/bin/sh
# Stands in for the door in the board's set-up: the same arguments, the clock held still.
dir=$(dirname "$0")
drop=""
prev=""
for a in "$@"; do [ "$prev" = "-D" ] && drop=$a; prev=$a; done
echo "$$ $*" >>"$dir/started"
[ -n "$drop" ] && cp "$drop" "$dir/drop.before" 2>/dev/null
# In the background, so that a board's hang-up or kill of this script reaches the door and the
# door's own end is still noted (the board's input kept as the door's).
exec 3<&0
LD_PRELOAD=%s FAKETIME="%s" FAKETIME_DONT_FAKE_MONOTONIC=1 "$dir/tandrell" "$@" <&3 3<&- &
child=$!
exec 3<&-
trap 'kill -HUP $child 2>/dev/null' HUP
trap 'kill -TERM $child 2>/dev/null' TERM INT
while :; do
  wait $child
  rc=$?
  kill -0 $child 2>/dev/null || break
done
[ -n "$drop" ] && cp "$drop" "$dir/drop.after" 2>/dev/null
echo "$rc $(date +%%s.%%N)" >>"$dir/ended"
exit $rc
''' % (FAKETIME_LIB, FROZEN))
    os.chmod(launcher, 0o755)
    return launcher


def free_port():
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    port = s.getsockname()[1]
    s.close()
    return port


class StraightDoor:
    """The door as its own telnet server on a socket, one caller: the door's own screens."""

    def __init__(self, launcher, args):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(('127.0.0.1', 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.launcher, self.args, self.child = launcher, args, None

    def accept(self):
        conn, _ = self.listener.accept()
        with open(os.path.join(os.path.dirname(self.launcher), 'stderr'), 'a') as err:
            self.child = subprocess.Popen([self.launcher] + self.args, stdin=conn.fileno(),
                                          stdout=conn.fileno(), stderr=err,
                                          start_new_session=True)
        conn.close()

    def finish(self):
        self.listener.close()
        if self.child:
            try:
                self.child.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(self.child.pid, signal.SIGTERM)
                self.child.wait(timeout=10)


# The visit's keys, each with what must be on the screen once it has been answered. The door's
# own screens at these moments are the ones compared.
VISIT = [
    ('Y', 'Quillbrook Proudly Present'),  # the glyph question answered: the title
    (None, 'Choice? (<>01234567NTHRQ):'),  # after its pause, which no key ends: the table
    ('N', 'Choice?'),  # a heap turn
    ('N', 'Choice?'),
    ('>', 'Choice?'),  # the column cursor
    ('H', 'Rules and Regulations'),
    ('x', 'Game Play continued'),
    ('x', 'Moving Cards'),
    ('x', 'Aborting A Move'),
    ('x', 'Choice?'),
    ('T', 'Hit any key'),  # the all-time table
    ('x', 'Choice?'),
    ('Q', 'Quit game? (Y/N)'),
    ('Y', 'Start a NEW game? (Y/N)'),  # no card moved: no score to show
]
GLYPH_QUESTION = 'Can you see the club character'


def settled(caller, where, want):
    """The screen once the output has stopped; with want (the door's own screen), read again
    while it still differs, for a loaded machine that paused between the bytes of a screen."""
    caller.quiet(700)
    got = caller.screen(where)
    for _ in range(5):
        if want is None or not differences(got, want):
            break
        caller.quiet(1500)
        got = caller.screen(where)
    return got


def play(caller, dumps, tag, glyph_seen, reference=None):
    """Plays VISIT from the glyph question on; returns the screens (and checks the glyph question
    showed the club, glyph_seen, or not)."""
    def want(i):
        return reference[i] if reference else None
    name = os.path.join(dumps, re.sub(r'[^A-Za-z0-9]+', '-', tag))
    caller.expect(GLYPH_QUESTION, 60)
    first = settled(caller, name + '-00.json', want(0))
    screens = [first]
    if reference:
        compare_visits(screens, reference, tag)
    row = [r for r in range(1, 25) if GLYPH_QUESTION in text_of(first, r)][0]
    club = '<\u2663>' in text_of(first, row)
    if club != glyph_seen:
        raise Failure('%s: the glyph question reads %r' % (tag, text_of(first, row)))
    for i, (key, after) in enumerate(VISIT, 1):
        if key:
            caller.send(key)
        caller.expect(after, 60)
        screens.append(settled(caller, '%s-%02d.json' % (name, i), want(i)))
        if reference:
            compare_visits(screens, reference, tag)  # at the first screen that differs
    return screens


def cut_rows(board, door):
    """Rows where the board shows U+FFFD and the door does not. The door writes whole UTF-8
    characters, but a pseudo-terminal hands them on in parts wherever its buffers end, and ENiGMA
    decodes each part on its own: under load a character cut in two comes out as replacement
    characters, and the rest of that row moves. That is the board's, and only those rows."""
    return [r for r in range(24)
            if any(cell[0] == 0xFFFD for cell in board['rows'][r])
            and not any(cell[0] == 0xFFFD for cell in door['rows'][r])]


def compare_visits(board, door, tag):
    for i, (b, d) in enumerate(zip(board, door)):
        cut = cut_rows(b, d)
        diff = [x for x in differences(b, d)
                if not any(x.startswith('row %d col ' % (r + 1)) for r in cut)]
        if cut and i == len(board) - 1:
            say('%s: screen %d: rows %s hold a character the board cut in two (its decoding of '
                'each read on its own); left out of the comparison' % (
                    tag, i, ', '.join(str(r + 1) for r in cut)))
        if diff:
            what = 'the glyph question' if i == 0 else 'at %r' % VISIT[i - 1][1]
            raise Failure('%s: %s differs from the door\'s own screen in %d cells; first: %s' % (
                tag, what, len(diff), '; '.join(diff[:4])))


SUITS = '\u2665\u2666\u2663\u2660'


def check_table(screens, tag, suits):
    """The table after the first answer: suits shown (or letters), every card in its place."""
    table = screens[-1] if len(screens) == 2 else screens[2]
    seen = ''.join(text_of(table, r) for r in range(1, 25))
    has_suits = any(s in seen for s in SUITS)
    if has_suits != suits:
        raise Failure('%s: the table %s suit glyphs' % (tag, 'lacks' if suits else 'has'))


def reference_visit(launcher, caller_prog, dumps, log, charset, extra, name):
    door = StraightDoor(launcher, ['-SOCKET', '0', '-B', '38400', '-P', '0', '-USERNAME',
                                   name, '-TIMELEFT', '60'] + extra)
    c = Caller(caller_prog, log)
    try:
        c.connect(door.port, 'ansi-bbs' if charset == 'cp437' else 'xterm', charset)
        door.accept()
        screens = play(c, dumps, 'door-%s-%s' % (charset, name), True)
        c.send('N')
        c.closed(20)
        return screens
    finally:
        c.close()
        door.finish()


# ---- The guide -------------------------------------------------------------------------------

def guide_section(title):
    with open(GUIDE, encoding='utf-8') as f:
        text = f.read()
    m = re.search(r'^### %s\b.*?$(.*?)(?=^### |^## )' % re.escape(title), text, re.S | re.M)
    if not m:
        raise Failure('the guide has no section "%s"' % title)
    return m.group(1)


def code_blocks(section):
    """The section's indented code blocks, without their indentation."""
    blocks, cur = [], []
    for line in section.split('\n'):
        if line.startswith('    ') or (cur and line.strip() == ''):
            cur.append(line[4:])
        elif cur:
            blocks.append('\n'.join(cur).strip('\n'))
            cur = []
    if cur:
        blocks.append('\n'.join(cur).strip('\n'))
    return [b for b in blocks if b.strip()]


# ---- A process of the board's ------------------------------------------------------------------

def wait_port(port, seconds):
    end = time.time() + seconds
    while time.time() < end:
        try:
            socket.create_connection(('127.0.0.1', port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.2)
    return False


def stop(proc):
    if proc and proc.poll() is None:
        os.killpg(proc.pid, signal.SIGTERM)
        try:
            proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


def answer_questions(argv, cwd, answers, seconds=120):
    """Runs an interactive set-up program on a terminal, answering its questions in order."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execvp(argv[0], argv)
    buf, i, end = b'', 0, time.time() + seconds
    try:
        while time.time() < end:
            r, _, _ = select.select([fd], [], [], 0.5)
            if not r:
                continue
            try:
                d = os.read(fd, 4096)
            except OSError:
                break
            if not d:
                break
            buf += d
            if i < len(answers) and re.search(answers[i][0], buf.decode('utf-8', 'replace')):
                time.sleep(0.2)
                os.write(fd, answers[i][1].encode())
                buf, i = b'', i + 1
    finally:
        os.close(fd)
    _, status = os.waitpid(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0 or i < len(answers):
        raise Failure('%s: answered %d of %d questions' % (' '.join(argv), i, len(answers)))


# ---- ENiGMA½ ------------------------------------------------------------------------------------

ENIGMA_CONFIG_ANSWERS = [
    (r'Create a new configuration\?', 'y\r'), (r'Configuration path:', '\r'),
    (r'BBS name:', 'Tandrelle Test\r'), (r'First message conference:', '\r'),
    (r'Conference description:', '\r'), (r'First area in message conference:', '\r'),
    (r'Area description:', '\r'), (r'Logging level:', '\r')]

# Sets the telnet port on 127.0.0.1 (the only server), and adds the guide's two blocks to the
# doors menu: the door's entry among the menus, the command that reaches it in the doors menu.
ENIGMA_EDIT = r'''
const fs = require('fs');
const hjson = require('hjson');
const [config, menus, port, entry, submit] = process.argv.slice(1);
const opts = { bracesSameLine: true, space: 4, keepWsc: true };
const c = hjson.rt.parse(fs.readFileSync(config, 'utf8'));
for (const k of Object.keys(c.loginServers)) c.loginServers[k].enabled = k === 'telnet';
c.loginServers.telnet.port = Number(port);
c.loginServers.telnet.address = '127.0.0.1';
fs.writeFileSync(config, hjson.rt.stringify(c, opts));
const m = hjson.rt.parse(fs.readFileSync(menus, 'utf8'));
Object.assign(m.menus, hjson.parse('{' + fs.readFileSync(entry, 'utf8') + '}'));
m.menus.doorsMainMenu.submit.push(...hjson.parse('[' + fs.readFileSync(submit, 'utf8') + ']'));
fs.writeFileSync(menus, hjson.rt.stringify(m, opts));
'''


class Enigma:
    def __init__(self, built, scratch, launcher, log):
        self.src = os.path.join(built, 'enigma-bbs')
        self.dir = os.path.join(scratch, 'enigma')
        self.launcher, self.log, self.proc = launcher, log, None
        self.port = free_port()

    def set_up(self, guide_entry, guide_submit):
        # A fresh board: its tree without the modules, which are shared with the build.
        shutil.copytree(self.src, self.dir, symlinks=True,
                        ignore=shutil.ignore_patterns('node_modules', 'docs', '.git', 'config'))
        os.makedirs(os.path.join(self.dir, 'config'))
        shutil.copy(os.path.join(self.src, 'config', 'achievements.hjson'),
                    os.path.join(self.dir, 'config'))
        os.symlink(os.path.join(self.src, 'node_modules'), os.path.join(self.dir, 'node_modules'))
        answer_questions(['node', 'oputil.js', 'config', 'new'], self.dir, ENIGMA_CONFIG_ANSWERS)
        entry = os.path.join(self.dir, 'guide-entry.hjson')
        submit = os.path.join(self.dir, 'guide-submit.hjson')
        with open(entry, 'w') as f:
            f.write(guide_entry.replace(GUIDE_DOOR, self.launcher))
        with open(submit, 'w') as f:
            f.write(guide_submit)
        subprocess.run(['node', '-e', ENIGMA_EDIT, os.path.join(self.dir, 'config', 'config.hjson'),
                        os.path.join(self.dir, 'config', 'menus', 'tandrelle_test-doors.hjson'),
                        str(self.port), entry, submit], cwd=self.dir, check=True,
                       env=dict(os.environ, NODE_PATH=os.path.join(self.dir, 'node_modules')))

    def start(self):
        out = open(os.path.join(self.dir, 'board.out'), 'w')
        nothing = open(os.path.join(self.dir, 'board.in'), 'w+')  # the board reads no terminal
        self.proc = subprocess.Popen(['node', 'main.js'], cwd=self.dir, stdout=out, stderr=out,
                                     stdin=nothing, start_new_session=True)
        if not wait_port(self.port, 120):
            raise Failure('ENiGMA did not listen on %d (see %s/board.out)' % (self.port, self.dir))

    def stop(self):
        stop(self.proc)

    def apply(self, c):
        """The first caller applies as a new user (and so becomes the sysop)."""
        c.expect('lOGIN', 60)
        c.send('\\e[B\\r')  # "apply"
        c.expect('smash your keyboard', 20)
        c.quiet(300)
        c.send('x')
        c.expect('NEW USER APPLICATION', 20)
        c.quiet(300)
        for field in [HANDLE, REAL_NAME, '19800101', 'F', 'Springfield', 'none',
                      'mq@example.org', 'none', PASSWORD, PASSWORD]:
            c.send(field + '\\x09')
            c.quiet(200)
        c.send('\\r')
        self.to_main_menu(c)

    def log_in(self, c):
        c.expect('lOGIN', 60)
        c.send('\\r')
        c.quiet(300)
        c.send(HANDLE + '\\r')
        c.quiet(300)
        c.send(PASSWORD + '\\r')
        self.to_main_menu(c)

    def to_main_menu(self, c):
        # The log-in sequence: screens that wait for any key, and yes/no questions (no).
        for _ in range(30):
            c.quiet(800, 30)
            k = c.expect_any(['Main Menu', 'smash your keyboard', 'newscan? yes / no',
                              'onelienr?'], 30)
            if k == 0:
                return
            c.send(['', 'x', 'N', '\\r'][k])  # the oneliner's "nah" has the focus
        raise Failure('ENiGMA: no main menu after the log-in sequence')

    def to_door(self, c, command):
        c.send('d\\r')
        c.expect('Doors Menu', 20)
        c.quiet(300)
        c.send(command + '\\r')


DOOR_CONFIG = 'SysopName Sysop\nSystemName Tandrelle Test\nDEBUGLOGGING Yes\n'


def read_lines(path):
    with open(path, encoding='latin-1') as f:
        return f.read().replace('\r\n', '\n').split('\n')


def check_files(door_dir, tag, drop_line=9, hung_up=False):
    """What the visit left: the table, the log's closing entry, the drop file written back."""
    table = os.path.join(door_dir, 'SOLITARE.DAT')
    if not os.path.exists(table) or os.path.getsize(table) != 810:
        raise Failure('%s: no all-time table of 810 bytes' % tag)
    log = os.path.join(door_dir, 'SOL_0001.LOG')
    text = open(log, encoding='latin-1').read() if os.path.exists(log) else ''
    last = text.rstrip('\n').split('\n')[-1] if text else ''
    want = 'Carrier lost, exiting door' if hung_up else 'Exiting door'
    if not last.endswith('  ' + want):
        raise Failure('%s: the log does not end with "%s": %r' % (tag, want, text[-300:]))
    before, after = os.path.join(door_dir, 'drop.before'), os.path.join(door_dir, 'drop.after')
    if not os.path.exists(after):
        raise Failure('%s: the drop file was gone when the door ended' % tag)
    b, a = read_lines(before), read_lines(after)
    if len(a) < drop_line or not a[drop_line - 1].strip().isdigit():
        raise Failure('%s: the drop file written back has no time on line %d' % (tag, drop_line))
    if b[:drop_line - 1] != a[:drop_line - 1]:
        raise Failure('%s: the write-back changed more than the time' % tag)
    return b, a


def door_ended_within(door_dir, count, seconds):
    """Waits for the launcher's count-th end; returns the time it was noted."""
    ended = os.path.join(door_dir, 'ended')
    end = time.time() + seconds
    while time.time() < end:
        if os.path.exists(ended):
            lines = open(ended).read().split('\n')
            lines = [x for x in lines if x]
            if len(lines) >= count:
                return float(lines[count - 1].split()[1])
        time.sleep(0.05)
    return None


def run_enigma(opts, built, scratch, log):
    blocks = code_blocks(guide_section('ENiGMA½'))
    entries = [b for b in blocks if 'module: abracadabra' in b]
    submits = [b for b in blocks if '@menu:' in b and 'module:' not in b]
    # Lines of TANDRELL.CFG: the time limit for every visit, the handle for the last one.
    cfg = [b for b in blocks if re.match(r'^[A-Z][A-Za-z]+( \S+)?$', b)]
    handle = [b for b in cfg if b == 'CallerHandle']
    cfg = [b for b in cfg if b != 'CallerHandle']
    if len(entries) != 1 or len(submits) != 1 or len(handle) != 1 or not cfg:
        raise Failure('the guide\'s ENiGMA section lacks the menu entries, the commands, the '
                      'time limit or CallerHandle')
    # The entries by command: the one for BBS terminals and the one for UTF-8 terminals.
    commands = dict(re.findall(r'command: "(\w+)" }\s*action: @menu:(\w+)', submits[0]))
    def args_of(menu):
        body = entries[0][entries[0].index(menu + ':'):]
        return re.search(r'args: \[(.*?)\]', body).group(1)
    by_charset = {}
    for command, menu in commands.items():
        args = args_of(menu)
        by_charset['utf8' if '"-UTF8"' in args else 'cp437'] = (command, args)
    if set(by_charset) != {'cp437', 'utf8'}:
        raise Failure('the guide\'s ENiGMA section should give a -CP437 and a -UTF8 entry')
    config = DOOR_CONFIG + ''.join(b + '\n' for b in cfg)

    dumps = os.path.join(scratch, 'screens')
    os.makedirs(dumps, exist_ok=True)
    # The door's own screens, while the board is set up (each visit waits out the title): for
    # the real name at a BBS terminal, for the handle at a UTF-8 one.
    reference, errors = {}, []

    def alone(charset, name):
        try:
            where = os.path.join(scratch, 'door-alone-' + charset)
            with open(os.path.join(scratch, 'door-alone-%s.log' % charset), 'w') as own_log:
                reference[charset] = reference_visit(
                    install_door(opts.door, where, config), opts.caller, dumps, own_log, charset,
                    ['-UTF8' if charset == 'utf8' else '-CP437'], name)
        except (Failure, OSError, subprocess.SubprocessError) as e:
            errors.append('the door alone, %s: %s' % (charset, e))
    threads = [threading.Thread(target=alone, args=a) for a in (('cp437', REAL_NAME),
                                                                  ('utf8', HANDLE))]
    for t in threads:
        t.start()
    door_dir = os.path.join(scratch, 'door')
    launcher = install_door(opts.door, door_dir, config)
    board = Enigma(built, scratch, launcher, log)
    def door_alone():
        for t in threads:
            t.join()
        if errors:
            raise Failure('; '.join(errors))
        return reference

    cp437, utf8 = by_charset['cp437'][0], by_charset['utf8'][0]
    try:
        board.set_up(entries[0], submits[0])
        board.start()
        say('ENiGMA on 127.0.0.1:%d; %s for BBS terminals, %s for UTF-8 ones' % (
            board.port, cp437, utf8))
        # A CP437 caller (a BBS terminal) applies, plays and quits back to the board.
        c = Caller(opts.caller, log)
        c.connect(board.port, 'ansi-bbs', 'cp437')
        board.apply(c)
        board.to_door(c, cp437)
        screens = play(c, dumps, 'ENiGMA, CP437 caller', True, door_alone()['cp437'])
        check_table(screens, 'ENiGMA, CP437 caller', True)
        if not shows(screens[9], 'Good Luck, Mary.'):
            raise Failure('ENiGMA: help does not greet the caller by the real name')
        c.send('N')
        c.expect('Doors Menu', 30)
        if door_ended_within(door_dir, 1, 10) is None:
            raise Failure('ENiGMA: the door did not end after the caller declined a new deal')
        before, after = check_files(door_dir, 'ENiGMA')
        # What the guide says of ENiGMA's drop file: gone once the door has ended.
        drop = open(os.path.join(door_dir, 'started')).read().split('\n')[0].split()[-1]
        for _ in range(50):
            if not os.path.exists(drop):
                break
            time.sleep(0.1)
        else:
            raise Failure('ENiGMA kept %s after the door' % drop)
        say('ENiGMA, CP437 caller at %s: %d screens as the door\'s own; back at the doors menu; '
            'DOOR32.SYS line 6 %r, line 7 %r, line 9 %s -> %s, then deleted by ENiGMA' % (
                cp437, len(screens), before[5], before[6], before[8], after[8]))
        c.close()

        # A UTF-8 caller (xterm) at the BBS terminals' entry: no club in the question, so the
        # letters; then a hang-up in the middle of the deal.
        c = Caller(opts.caller, log)
        c.connect(board.port, 'xterm', 'utf8')
        board.log_in(c)
        board.to_door(c, cp437)
        c.expect(GLYPH_QUESTION, 60)
        c.quiet(700)
        q = c.screen(os.path.join(dumps, 'enigma-utf8-at-cp437-00.json'))
        question = [text_of(q, r) for r in range(1, 25) if GLYPH_QUESTION in text_of(q, r)][0]
        say('ENiGMA, UTF-8 caller at %s: the glyph question reads %r' % (cp437, question.strip()))
        if '<\u2663>' in question:
            raise Failure('ENiGMA: a UTF-8 caller at %s sees the club' % cp437)
        c.send('N')
        c.expect('Choice?', 60)
        c.quiet(700)
        table = c.screen(os.path.join(dumps, 'enigma-utf8-at-cp437-01.json'))
        check_table([q, table], 'ENiGMA, UTF-8 caller at %s' % cp437, False)
        c.send('N')
        c.quiet(500)
        c.hang_up()
        hung = time.time()
        ended = door_ended_within(door_dir, 2, 10)
        if ended is None or ended - hung > 2:
            raise Failure('ENiGMA: the door did not end within 2 s of the hang-up')
        check_files(door_dir, 'ENiGMA, hang-up', hung_up=True)
        say('ENiGMA: the door ended %.3f s after the hang-up, "Carrier lost, exiting door" logged'
            % (ended - hung))
        c.close()

        # The node is free: the next caller gets node 1 again; a UTF-8 caller at the UTF-8
        # entry sees what the door shows a UTF-8 terminal, suits and all; with the guide's
        # CallerHandle the door knows the caller by the handle.
        with open(os.path.join(door_dir, 'TANDRELL.CFG'), 'a') as f:
            f.write(handle[0] + '\n')
        c = Caller(opts.caller, log)
        c.connect(board.port, 'xterm', 'utf8')
        board.log_in(c)
        c.expect('node 1', 5)
        board.to_door(c, utf8)
        screens = play(c, dumps, 'ENiGMA, UTF-8 caller', True, reference['utf8'])
        check_table(screens, 'ENiGMA, UTF-8 caller', True)
        if not shows(screens[9], 'Good Luck, %s.' % HANDLE):
            raise Failure('ENiGMA: with CallerHandle, help does not greet the caller by the handle')
        c.send('N')
        c.expect('Doors Menu', 30)
        if door_ended_within(door_dir, 3, 10) is None:
            raise Failure('ENiGMA: the door did not end after the UTF-8 caller\'s visit')
        check_files(door_dir, 'ENiGMA, UTF-8 caller')
        entering = [x for x in read_lines(os.path.join(door_dir, 'SOL_0001.LOG'))
                    if x.endswith(' entering door')]
        if [x[12:] for x in entering] != ['%s entering door' % n
                                          for n in (REAL_NAME, REAL_NAME, HANDLE)]:
            raise Failure('ENiGMA: the log names the callers %r' % entering)
        say('ENiGMA: the next call had node 1 again; a UTF-8 caller at %s: %d screens as the '
            'door\'s own, known by the handle with CallerHandle' % (utf8, len(screens)))
        c.close()
    finally:
        board.stop()
        for t in threads:
            t.join()


# ---- WWIV ---------------------------------------------------------------------------------------

# The zips wwivconfig --initialize unpacks, made from the snapshot's install/ directories (a
# release carries them ready-made).
WWIV_ZIPS = {'inifiles': 'inifiles', 'gfiles': 'gfiles', 'scripts': 'scripts', 'data': 'data',
             'menus': 'menus', 'regions': 'regions', 'zip-city': 'zip-city'}
# ChainEdit's Exec Mode names, as data/chains.json stores them.
WWIV_EXEC_MODES = {'DOOR32 (Socket)': 'none', 'STDIO': 'STDIO'}
WWIV_MAIN = '[General]:'


class Wwiv:
    """A WWIV board from a fresh state; without wwivd, a listener that starts bbs -XT -H<socket>
    -N1 for each call, as wwivd would."""

    def __init__(self, built, scratch, log):
        self.built, self.dir, self.log = built, os.path.join(scratch, 'wwiv'), log
        self.port = free_port()
        self.calls = []
        self.listener = None

    def set_up(self, chains):
        os.makedirs(self.dir)
        for prog in ('bbs', 'wwivconfig'):
            shutil.copy(os.path.join(self.built, 'build', prog, prog), self.dir)
        install = os.path.join(self.built, 'wwiv', 'install')
        for name, sub in WWIV_ZIPS.items():
            base = os.path.join(install, sub)
            with zipfile.ZipFile(os.path.join(self.dir, name + '.zip'), 'w') as z:
                for root, _, files in os.walk(base):
                    for f in files:
                        z.write(os.path.join(root, f), os.path.relpath(os.path.join(root, f), base))
        r = subprocess.run(['./wwivconfig', '--initialize'], cwd=self.dir, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if r.returncode != 0 or not os.path.exists(os.path.join(self.dir, 'config.json')):
            raise Failure('wwivconfig --initialize failed')
        # The new-user form asks only for the name and the real name.
        path = os.path.join(self.dir, 'config.json')
        with open(path) as f:
            c = json.load(f)
        nu = c['config']['newuser_config']
        for k in nu:
            nu[k] = 'unused'
        nu['use_real_name'] = 'required'
        self.system_pw = c['config']['systempw']
        with open(path, 'w') as f:
            json.dump(c, f, indent=2)
        # The chains as ChainEdit saves them.
        entries = [{'filename': line, 'description': 'Tandrelle %d' % (i + 1), 'exec_mode': mode,
                    'dir': 'bbs', 'ansi': True, 'local_only': False, 'multi_user': False,
                    'acs': '', 'regby': [], 'usage': 0, 'local_console_cp437': False,
                    'pause': False} for i, (mode, line) in enumerate(chains)]
        with open(os.path.join(self.dir, 'data', 'chains.json'), 'w') as f:
            json.dump({'version': 1, 'chains': entries}, f, indent=2)

    def start(self):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(('127.0.0.1', self.port))
        self.listener.listen(4)
        out = open(os.path.join(self.dir, 'board.out'), 'a')

        def serve():
            while True:
                try:
                    conn, _ = self.listener.accept()
                except OSError:
                    return
                fd = conn.fileno()
                self.calls.append(subprocess.Popen(
                    ['./bbs', '-XT', '-H%d' % fd, '-N1'], cwd=self.dir, pass_fds=(fd,),
                    stdin=subprocess.DEVNULL, stdout=out, stderr=out, start_new_session=True))
                conn.close()
        threading.Thread(target=serve, daemon=True).start()

    def stop(self):
        if self.listener:
            self.listener.close()
        for p in self.calls:
            stop(p)

    def node_free(self, seconds):
        """The last call's bbs has ended."""
        try:
            self.calls[-1].wait(timeout=seconds)
            return True
        except subprocess.TimeoutExpired:
            return False

    def apply(self, c):
        """The first caller applies as a new user (and so becomes the sysop)."""
        steps = [("Enter number or name or 'NEW'", 'NEW\\r'), ('system.msg', 'c'),
                 ('newuser.msg', 'c'), ('new user account', 'Y'),
                 ('How wide is your screen', '\\r'), ('How tall is your screen', '\\r'),
                 ('Name (alias or real)', HANDLE.upper() + '\\r'),
                 ('Real Name', REAL_NAME + '\\r'), ('Item to change', 'Q'),
                 ('different password', 'Y'), ('enter a new password', PASSWORD + '\\r'),
                 ('for verification', PASSWORD + '\\r'), ('Enter /S at the start', '/ABT\\r')]
        for text, keys in steps:
            c.expect(text, 30)
            c.quiet(300)
            c.send(keys)
        self.to_main_menu(c)

    def log_in(self, c):
        c.expect("Enter number or name or 'NEW'", 30)
        c.quiet(300)
        for text, keys in ((None, HANDLE.upper() + '\\r'), ('PW:', PASSWORD + '\\r'),
                           ('SY:', self.system_pw + '\\r')):
            if text:
                c.expect(text, 30)
            c.quiet(300)
            c.send(keys)
        self.to_main_menu(c)

    def to_main_menu(self, c):
        # The log-on sequence: pages (continue) and yes/no questions (no), each answered once.
        asks = [('More? [Y/n/c]', 'c'), ('Read your mail now?', 'N'),
                ('For New Messages?', 'N')]
        answered = 0
        for _ in range(30):
            c.quiet(800, 30)
            texts = [WWIV_MAIN] + [t for t, _ in asks[answered:]]
            k = c.expect_any(texts, 30)
            if k == 0:
                return
            i = answered + k - 1
            c.send(asks[i][1])
            if i > 0:
                answered = i  # a page can come again; a question once
        raise Failure('WWIV: no main menu after the log-on sequence')

    def to_door(self, c, chain):
        c.send('.')
        c.expect('Which Chain', 20)
        c.quiet(300)
        c.send('%d\\r' % chain)


def run_wwiv(opts, built, scratch, log):
    section = guide_section('WWIV')
    # The guide's chains: the Exec Mode and the command line of each.
    chains = []
    for mode, line in re.findall(r'^\| *([^|`]+?)(?:, the default)? *\| *`([^`]+)` *\|$',
                                 section, re.M):
        if mode in WWIV_EXEC_MODES and GUIDE_DOOR in line:
            chains.append((WWIV_EXEC_MODES[mode], line))
    if sorted(m for m, _ in chains) != ['STDIO', 'none']:
        raise Failure('the guide\'s WWIV section should give a DOOR32 (Socket) and a STDIO chain')
    cfg = [b for b in code_blocks(section) if re.match(r'^[A-Z][A-Za-z]+( \S+)?$', b)]
    config = DOOR_CONFIG + ''.join(b + '\n' for b in cfg if b != 'CallerHandle')

    dumps = os.path.join(scratch, 'screens')
    os.makedirs(dumps, exist_ok=True)
    reference, errors = {}, []

    def alone():
        try:
            where = os.path.join(scratch, 'door-alone')
            with open(os.path.join(scratch, 'door-alone.log'), 'w') as own_log:
                reference['cp437'] = reference_visit(
                    install_door(opts.door, where, config), opts.caller, dumps, own_log, 'cp437',
                    [], REAL_NAME)
        except (Failure, OSError, subprocess.SubprocessError) as e:
            errors.append('the door alone: %s' % e)
    thread = threading.Thread(target=alone)
    thread.start()
    door_dir = os.path.join(scratch, 'door')
    launcher = install_door(opts.door, door_dir, config)
    board = Wwiv(built, scratch, log)

    def door_alone():
        thread.join()
        if errors:
            raise Failure('; '.join(errors))
        return reference['cp437']

    try:
        board.set_up([(m, line.replace(GUIDE_DOOR, launcher)) for m, line in chains])
        board.start()
        say('WWIV on 127.0.0.1:%d' % board.port)
        visits = 0
        first = True
        for n, (mode, _) in enumerate(chains, 1):
            name = {'none': 'DOOR32 (Socket)', 'STDIO': 'STDIO'}[mode]
            tag = 'WWIV, %s' % name
            c = Caller(opts.caller, log)
            c.connect(board.port, 'ansi-bbs', 'cp437')
            if first:
                board.apply(c)
                first = False
            else:
                board.log_in(c)
            board.to_door(c, n)
            screens = play(c, dumps, tag, True, door_alone())
            check_table(screens, tag, True)
            c.send('N')
            c.expect_any(['Which Chain', WWIV_MAIN], 30)
            visits += 1
            if door_ended_within(door_dir, visits, 10) is None:
                raise Failure('%s: the door did not end after the caller declined a new deal' % tag)
            before, after = check_files(door_dir, tag)
            say('%s: %d screens as the door\'s own; back at the board; DOOR32.SYS line 1 %r, '
                'line 6 %r, line 7 %r, line 9 %s -> %s' % (
                    tag, len(screens), before[0], before[5], before[6], before[8], after[8]))
            c.close()
            if not board.node_free(30):
                raise Failure('%s: the call\'s bbs did not end after the caller left' % tag)

            # A second call hangs up in the middle of the deal.
            c = Caller(opts.caller, log)
            c.connect(board.port, 'ansi-bbs', 'cp437')
            board.log_in(c)
            board.to_door(c, n)
            c.expect(GLYPH_QUESTION, 60)
            c.quiet(500)
            c.send('Y')
            c.expect('Choice?', 60)
            c.send('N')
            c.quiet(500)
            c.hang_up()
            hung = time.time()
            visits += 1
            ended = door_ended_within(door_dir, visits, 10)
            if ended is None or ended - hung > 2:
                raise Failure('%s: the door did not end within 2 s of the hang-up' % tag)
            check_files(door_dir, tag + ', hang-up', hung_up=True)
            c.close()
            if not board.node_free(30):
                raise Failure('%s: the call\'s bbs did not end after the hang-up' % tag)
            say('%s: the door ended %.3f s after the hang-up, "Carrier lost, exiting door" '
                'logged; the node free again' % (tag, ended - hung))
        # The next caller gets the node.
        c = Caller(opts.caller, log)
        c.connect(board.port, 'ansi-bbs', 'cp437')
        board.log_in(c)
        c.close()
        say('WWIV: the next call reached the main menu')
    finally:
        board.stop()
        thread.join()


# ---- The stage ---------------------------------------------------------------------------------

def sources_dir():
    for d in (os.environ.get('TANDRELLE_BOARDS'), os.path.join(REPO, '..', 'shared', 'boards'),
              '/work/shared/boards'):
        if d and os.path.isdir(d):
            return os.path.abspath(d)
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--door')
    ap.add_argument('--caller')
    ap.add_argument('--boards', default='enigma,wwiv')
    ap.add_argument('--keep', action='store_true', help='keep the scratch directory')
    ap.add_argument('--build-only', action='store_true', help='only build (or find) the boards')
    opts = ap.parse_args()
    sources = sources_dir()
    if not sources:
        say('SKIPPED the real boards: no board sources ($TANDRELLE_BOARDS, ../shared/boards)')
        return 0
    cache = os.path.join(os.environ.get('TANDRELLE_CACHE', '/var/cache/tandrelle'), 'boards')
    boards = opts.boards.split(',')

    def build(name):
        """The board's build directory, built now or found in the cache (or None)."""
        started = time.time()
        r = subprocess.run([os.path.join(HERE, 'build.sh'), sources, cache, name],
                           stdout=subprocess.PIPE, text=True)
        if r.returncode != 0 or not r.stdout.strip():
            say('%s: FAILED: the board did not build' % name)
            return None
        say('%s: built or cached in %.0f s' % (name, time.time() - started))
        return r.stdout.strip()

    if opts.build_only:
        # Both at once, each under its own lock: a board is played as soon as it is built.
        results = {}
        builders = [threading.Thread(target=lambda n=name: results.update({n: build(n)}))
                    for name in boards]
        for b in builders:
            b.start()
        for b in builders:
            b.join()
        return 0 if all(results.get(name) for name in boards) else 1
    scratch = tempfile.mkdtemp(prefix='tandrelle-boards-')
    # The boards share nothing (each its own directory and ports): played at once, the stage
    # takes as long as its longest board.
    results = {}

    def play(name):
        built = build(name)  # waits for a build still running, under the board's lock
        if built is None:
            results[name] = False
            return
        log = open(os.path.join(scratch, name + '-caller.log'), 'w')
        t = time.time()
        try:
            {'enigma': run_enigma, 'wwiv': run_wwiv}[name](
                opts, built, os.path.join(scratch, name), log)
            say('%s: passed in %.0f s' % (name, time.time() - t))
            results[name] = True
        except (Failure, subprocess.SubprocessError, OSError) as e:
            say('%s: FAILED: %s' % (name, e))
            say('  the caller\'s log and the screens are in %s' % scratch)
            results[name] = False
        finally:
            log.close()

    players = [threading.Thread(target=play, args=(name,)) for name in boards]
    for p in players:
        p.start()
    for p in players:
        p.join()
    failed = sum(1 for name in boards if not results.get(name))
    if failed:
        opts.keep = True
    if not opts.keep:
        shutil.rmtree(scratch, ignore_errors=True)
    say('%d passed, %d failed' % (len(boards) - failed, failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
