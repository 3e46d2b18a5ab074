// The encoder on two kinds of terminal: the immediate-wrap model (ANSI.SYS, SyncTERM) must
// itself be strict, must see what libvterm cannot, and must agree with the model after every
// flush of screens drawn at random; and the frugal choices (erase where it pays, colours painted
// together, a clear that trusts nothing) must hold.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "door.h"
#include "encoding.h"
#include "screen.h"
#include "testing.h"
#include "visit.h"
#include "vterm.h"
#include "wrapterm.h"

namespace {

// ---- The model itself --------------------------------------------------------------------

struct StreamCase {
  const char *what;
  std::string bytes;
  const char *fault;    // part of the expected error, or "" for none
  bool extras = false;  // a terminal that has REP and save/restore
};

TEST(WrapTerm, KnowsOnlyTheVocabularyAndNeverScrolls) {
  const StreamCase cases[] = {
      {"plain text and every move", "ab\x1B[3;4Hc\x1B[2Ad\x1B[Be\x1B[5Cf\x1B[3Dg\r\n\b", ""},
      {"colours combined", "\x1B[0;1;5;31;44mx\x1B[32mx", ""},
      {"the cursor position query", "\x1B[6n", ""},
      {"a reset left out", "\x1B[;1;31;44mx", ""},
      {"a parameter left out after the first", "\x1B[1;;31m", "outside the vocabulary"},
      {"save and restore the cursor", "\x1B[5;5H\x1B[s\x1B[1;1H\x1B[u", "", true},
      {"save with a parameter", "\x1B[1s", "outside the vocabulary", true},
      {"REP straight after a glyph", "a\x1B[3b", "", true},
      {"REP after a move", "a\x1B[2;2H\x1B[3b", "REP not straight after a glyph", true},
      {"REP after REP", "a\x1B[3b\x1B[2b", "REP not straight after a glyph", true},
      {"REP with two parameters", "a\x1B[3;1b", "outside the vocabulary", true},
      {"REP past the last cell", "\x1B[24;78Hx\x1B[2b", "scrolled", true},
      {"ECH", "\x1B[4X", "outside the vocabulary"},
      {"SGR 22", "\x1B[22m", "outside the vocabulary: ESC[22m"},
      {"SGR 39", "\x1B[39m", "outside the vocabulary"},
      {"an empty SGR", "\x1B[m", "outside the vocabulary"},
      {"ED 0", "\x1B[J", "outside the vocabulary"},
      {"CHA", "\x1B[5G", "outside the vocabulary"},
      {"a private mode", "\x1B[?25l", "outside the vocabulary"},
      {"IAC", std::string("a\xFF", 2), "byte 255"},
      {"TAB", "\t", "byte 9"},
      {"a line feed on the last row", "\x1B[24H\n", "scrolled"},
      {"the last cell of the last row", "\x1B[24;80Hx", "scrolled"},
  };
  for (const StreamCase &c : cases) {
    visit::WrapTerm t(24, false);
    t.has(c.extras, c.extras);
    t.feed(c.bytes);
    if (*c.fault == '\0') {
      EXPECT_EQ(t.error(), "") << c.what;
    } else {
      EXPECT_NE(t.error().find(c.fault), std::string::npos) << c.what << ": " << t.error();
    }
  }
}

TEST(WrapTerm, RestoresTheSavedCursorButNotItsColour) {
  visit::WrapTerm t(24, false);
  t.has(false, true);
  t.feed("\x1B[;31;44m\x1B[5;10H\x1B[s\x1B[32m\x1B[1;1H\x1B[u");
  EXPECT_EQ(t.row(), 5);
  EXPECT_EQ(t.col(), 10);
  t.feed("x");
  EXPECT_EQ(t.at(5, 10).attr, 0x12);  // green on blue: the colour set after the save
  EXPECT_EQ(t.error(), "");
}

// REP repeats the glyph just written; a terminal without it ignores it, and one without save
// and restore homes on ESC[s (as libvterm, which reads it as setting margins).
TEST(WrapTerm, ActsOnRepAndSaveRestoreOnlyWhenItHasThem) {
  for (bool has : {false, true}) {
    SCOPED_TRACE(has ? "has them" : "lacks them");
    visit::WrapTerm t(24, false);
    t.has(has, has);
    t.feed("\x1B[;37;40m\x1B[2J\x1B[3;1Hab\x1B[3b");
    EXPECT_EQ(t.col(), has ? 6 : 3);
    EXPECT_EQ(t.at(3, 5).ch, has ? 'b' : ' ');
    t.feed("\x1B[5;5H\x1B[s\x1B[7;7H\x1B[u");
    EXPECT_EQ(t.row(), has ? 5 : 7);
    EXPECT_EQ(t.col(), has ? 5 : 7);
    EXPECT_EQ(t.error(), "");
  }
}

TEST(WrapTerm, WrapsAtOnceHomesOnClearAndLeavesDefaultsUnknown) {
  visit::WrapTerm t(24, false);
  t.feed("\x1B[0;37;44m\x1B[2J");
  EXPECT_EQ(t.row(), 1);  // ED homes here, unlike xterm
  EXPECT_EQ(t.col(), 1);
  t.feed("\x1B[5;80HX");
  EXPECT_EQ(t.row(), 6);  // column 80 written: already on the next row
  EXPECT_EQ(t.col(), 1);
  t.feed("\rY");  // a carriage return now stays on row 6
  EXPECT_EQ(t.at(6, 1).ch, 'Y');
  EXPECT_EQ(t.at(6, 1).attr, 0x17);
  EXPECT_EQ(t.at(5, 80).ch, 'X');
  t.feed("\x1B[0m\x1B[KZ");
  EXPECT_EQ(t.at(6, 2).attr, -1);  // SGR 0 leaves the colours to the terminal
  EXPECT_EQ(t.at(6, 3).attr, -1);  // and so does an erase after it
  EXPECT_EQ(t.error(), "");
}

TEST(WrapTerm, TheHarnessCatchesWhatOnlyAWrappingTerminalShows) {
  // Behind the encoder: column 80 written again, then a carriage return and the same glyph
  // as column 1 holds. A terminal that waits before wrapping shows nothing new; one that wraps
  // at once puts the glyph on the next row.
  visit::Session s;
  s.type("a");
  s.type("b");
  EXPECT_NONFATAL_FAILURE(s.run([] {
    od_set_cursor(5, 1);
    od_printf("A");
    od_set_cursor(5, 80);
    od_printf("X");
    od_set_cursor(5, 1);
    od_get_key(TRUE);
    door::testing::send_behind_encoder("\x1B[5;80HX\rA\x1B[5H");
    od_get_key(TRUE);
  }),
                          "wrapping terminal differs from the model at row 6, column 1");
}

// ---- Random screens straight through the encoder -----------------------------------------

// Screens like the game's: patches of one colour, bright and plain text side by side, blanks
// in several backgrounds, glyphs in column 80 and in the last cell, now and then confetti of
// single cells, a clear or a repaint that trusts nothing.
// lines: now and then a patch that is a line of one glyph, as the game's boxes have.
void scribble(std::mt19937 &rng, door::Screen &m, int rows, bool lines = false) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static const uint8_t kAttrs[] = {0x22, 0x2E, 0x20, 0x27, 0x1B, 0x1E, 0x17, 0x70,
                                   0x74, 0x4E, 0x4F, 0x8F, 0x0F, 0x07, 0x31, 0x3F};
  int patches = pick(0, 3) == 0 ? pick(20, 60) : pick(1, 6);
  for (int p = 0; p < patches; ++p) {
    int r = pick(1, rows), c = pick(1, 80), w = pick(1, pick(0, 4) == 0 ? 80 : 9);
    int h = pick(1, 4);
    uint8_t a = kAttrs[pick(0, 15)];
    bool blanks = pick(0, 2) == 0;
    int line = lines && pick(0, 3) == 0 ? pick(33, 254) : 0;
    for (int y = r; y < r + h && y <= rows; ++y)
      for (int x = c; x < c + w && x <= 80; ++x) {
        uint8_t ch = blanks ? ' '
                     : line ? static_cast<uint8_t>(line)
                            : static_cast<uint8_t>(pick(0, 9) == 0 ? pick(1, 31) : pick(33, 254));
        m.at(y, x) = door::Cell{ch, a};
      }
  }
  if (pick(0, 4) == 0) m.at(rows, 80) = door::Cell{'Q', kAttrs[pick(0, 15)]};
  if (pick(0, 9) == 0) {
    // Confetti: more tiny runs than the encoder searches through.
    for (int k = 0; k < 700; ++k)
      m.at(pick(1, rows), pick(1, 80)) =
          door::Cell{static_cast<uint8_t>(pick(33, 126)), kAttrs[pick(0, 15)]};
  }
  m.row = pick(1, rows + 1 > 25 ? 25 : rows + 1);
  m.col = pick(1, 80);
}

// Every LF as CR LF, as some boards pass the door's output on.
std::string crlf(const std::string &bytes) {
  std::string out;
  for (char b : bytes) {
    if (b == '\n') out += '\r';
    out += b;
  }
  return out;
}

size_t count(const std::string &s, const std::string &what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// REP sequences (ESC [ digits b) in s.
size_t count_rep(const std::string &s) {
  size_t n = 0;
  for (size_t at = s.find("\x1B["); at != std::string::npos; at = s.find("\x1B[", at + 1)) {
    size_t end = s.find_first_not_of("0123456789", at + 2);
    if (end != std::string::npos && end > at + 2 && s[end] == 'b') ++n;
  }
  return n;
}

TEST(Encoder, SavedAndRestoredCursorsAreRightOnTerminalsThatRestoreTheColourOrNot) {
  // A terminal that proved ESC[s and ESC[u: most flushes end where they started (a prompt),
  // so the cursor is saved and restored, on terminals that restore the colour with it (xterm,
  // PuTTY) and on those that do not (ANSI.SYS, SyncTERM).
  for (bool colour_too : {false, true}) {
    SCOPED_TRACE(colour_too ? "the colour restored too" : "the cursor alone restored");
    std::mt19937 rng(7u);
    door::Encoder enc(24);
    enc.use_save_restore(true);
    visit::WrapTerm term(24, false);
    term.has(false, true);
    term.restore_colour_too(colour_too);
    door::Screen m;
    m.reset();
    size_t restores = 0;
    for (int flush = 0; flush < 400; ++flush) {
      int event = std::uniform_int_distribution<int>(0, 29)(rng);
      if (event == 0) {
        m.clear(0x1E);
        enc.cleared(0x1E);
      } else if (event == 1) {
        enc.forget();
      }
      scribble(rng, m, 24);
      if (std::uniform_int_distribution<int>(0, 3)(rng) != 0) {
        m.row = 23;
        m.col = 30;
      }
      std::string out;
      enc.flush(m, false, out);
      restores += count(out, "\x1B[u");
      term.feed(out);
      ASSERT_EQ(term.error(), "") << "flush " << flush;
      ASSERT_EQ(term.compare(m, "random"), "") << "flush " << flush;
      std::string again;
      enc.flush(m, false, again);
      ASSERT_EQ(again, "") << "an unchanged screen sends nothing (flush " << flush << ")";
    }
    EXPECT_GT(restores, 20u);
  }
}

TEST(Encoder, EveryFlushOfRandomScreensIsRightOnAWrappingTerminal) {
  struct Kind {
    int rows;
    bool utf8;
    bool crlf;            // through a board that turns every LF into CR LF
    bool proved = false;  // the terminal proved REP and save/restore (else it has neither)
  };
  for (Kind k : {Kind{24, false, false}, Kind{24, true, false}, Kind{25, true, false},
                 Kind{24, false, true}, Kind{24, true, true}, Kind{24, false, false, true},
                 Kind{24, true, false, true}, Kind{24, false, true, true}}) {
    SCOPED_TRACE(k.crlf ? "LF turned into CR LF" : "LF as sent");
    SCOPED_TRACE(k.proved ? "REP and save/restore proved" : "nothing proved");
    std::mt19937 rng(42u + static_cast<unsigned>(k.rows) + (k.utf8 ? 7u : 0u));
    door::Encoder enc(k.rows);
    enc.use_rep(k.proved);
    enc.use_save_restore(k.proved);
    visit::WrapTerm term(k.rows, k.utf8);
    term.has(k.proved, k.proved);
    door::Screen m;
    m.reset();
    std::string all;
    for (int flush = 0; flush < 400; ++flush) {
      int event = std::uniform_int_distribution<int>(0, 19)(rng);
      if (event == 0) {
        uint8_t a = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 127)(rng));
        m.clear(a);
        enc.cleared(a);
      } else if (event == 1) {
        enc.forget();
      } else if (event == 2) {
        // Noise on the line: the screen and the colours are not what the encoder believes
        // until the next clear or repaint that trusts nothing.
        term.feed("\x1B[5;33;41m\x1B[7;7HNOISE");
        enc.forget();
      }
      scribble(rng, m, k.rows, k.proved);
      std::string out;
      enc.flush(m, k.utf8, out);
      term.feed(k.crlf ? crlf(out) : out);
      ASSERT_EQ(term.error(), "") << "flush " << flush << " rows " << k.rows;
      ASSERT_EQ(term.compare(m, "random"), "") << "flush " << flush << " rows " << k.rows;
      std::string again;
      enc.flush(m, k.utf8, again);
      ASSERT_EQ(again, "") << "an unchanged screen sends nothing (flush " << flush << ")";
      all += out;
    }
    EXPECT_EQ(all.find('\xFF'), std::string::npos);
    // Where proved, REP is used; else neither it nor a save is ever sent.
    EXPECT_EQ(count_rep(all) > 20, k.proved) << count_rep(all);
    if (!k.proved) {
      EXPECT_EQ(count_rep(all), 0u);
      EXPECT_EQ(count(all, "\x1B[s"), 0u);
    }
  }
}

// ---- What the frugal choices must keep doing -----------------------------------------------

// The bytes the body's drawing costs, on a terminal the setup has settled.
std::string sent_for(const std::function<void()> &setup, const std::function<void()> &body) {
  visit::Session s;
  s.type("1");
  s.type("2");
  size_t before = 0;
  EXPECT_TRUE(s.run([&] {
    setup();
    od_get_key(TRUE);
  }));
  before = s.sent().size();
  EXPECT_TRUE(s.run([&] {
    body();
    od_get_key(TRUE);
  }));
  return s.sent().substr(before);
}

TEST(Encoder, ARedrawAfterAClearSendsOnlyWhatDiffersFromTheClearedScreen) {
  std::string got = sent_for([] { od_printf("old text"); },
                             [] {
                               od_set_color(2, 2);
                               od_clr_scr();
                               // Green blanks on the green table cost nothing.
                               od_set_cursor(10, 1);
                               od_printf("%79s", "");
                               od_set_cursor(10, 40);
                               od_printf("`black green`X");
                             });
  EXPECT_EQ(got, "\x1B[;32;42m\x1B[2J\x1B[10;40H\x1B[30mX");
}

TEST(Encoder, BrightAndPlainLabelsArePaintedWithoutAReset) {
  // The table's column labels: bright yellow brackets round black digits, on green. Plain
  // colours painted first, the bright ones after: no bold ever has to be switched off.
  std::string got = sent_for(
      [] {
        od_set_color(2, 2);
        od_clr_scr();
      },
      [] {
        for (int n = 1; n <= 7; ++n) {
          od_set_cursor(2, 18 + 7 * (n - 1));
          od_printf("`bright yellow green`[`black green`%d`bright yellow green`]", n);
        }
        od_set_cursor(23, 3);
      });
  EXPECT_EQ(count(got, "\x1B[;"), 0u) << got;
  for (int n = 1; n <= 7; ++n) EXPECT_NE(got.find(static_cast<char>('0' + n)), std::string::npos);
}

TEST(Encoder, ARowTurnedToOneColourIsErasedAndOnlyItsTextWritten) {
  std::string got = sent_for(
      [] {
        od_set_color(2, 2);
        od_clr_scr();
        od_set_cursor(1, 1);
        od_printf("`black green`[N]ext[Space]    [1]    [2]    [3]");
      },
      [] {
        // The title line: the whole row blue, a few words on it.
        od_set_color(11, 1);
        od_set_cursor(1, 1);
        od_clr_line();
        od_set_cursor(1, 26);
        od_printf("Quillbrook - Tandrelle");
        od_set_cursor(1, 70);
        od_printf("`bright yellow blue`Score: 0");
      });
  EXPECT_EQ(count(got, "\x1B[K"), 1u) << got;
  EXPECT_EQ(got.find("   "), std::string::npos) << "blanks written one by one: " << got;
}

TEST(Encoder, AClearAndARestoreRepaintAScrambledScreen) {
  // Line noise changed the caller's screen and colours (blink on, a stray word). The refresh
  // (a clear and a redraw) and a restore must both bring the caller back to the model: the
  // harness checks both terminals at the waits below.
  std::vector<unsigned char> saved(4004);
  visit::Session s;
  for (const char *k : {"1", "2", "3", "4"}) s.type(k);
  EXPECT_TRUE(s.run([&] {
    od_set_color(2, 2);
    od_clr_scr();
    od_set_cursor(5, 5);
    od_printf("`black white`Q\x05\xC4\xC4\xBF");
    od_get_key(TRUE);
    door::testing::send_behind_encoder("\x1B[5;31;44m\x1B[5;5HNOISE\x1B[20;1Hmore");
    od_set_color(2, 2);
    od_clr_scr();
    od_set_cursor(5, 5);
    od_printf("`black white`Q\x05\xC4\xC4\xBF");
    od_get_key(TRUE);
    od_save_screen(saved.data());
    door::testing::send_behind_encoder("\x1B[5m\x1B[5;6HX\x1B[1;1HJUNK");
    od_restore_screen(saved.data());
    od_get_key(TRUE);
  }));
  // The first paint, the refresh and the restore each erased for real.
  EXPECT_EQ(count(s.sent(), "\x1B[2J"), 3u);
  EXPECT_EQ(s.screen().ch(5, 5), 'Q');
}

// ---- The senders and their counts ----------------------------------------------------------

TEST(EncoderSenders, TheCountedLengthOfEveryColourChangeIsWhatIsSent) {
  // The search prices colour changes from a table made by the sender: every pair must agree,
  // with and without the bright codes.
  for (int bright = 0; bright < 2; ++bright)
    for (int known = 0; known < 2; ++known)
      for (int from = 0; from < 256; ++from)
        for (int to = 0; to < 256; ++to) {
          std::string out;
          door::encoding::Sink s(out, bright != 0);
          door::encoding::Head h;
          if (known != 0) h.set_attr(static_cast<uint8_t>(from));
          door::encoding::send_sgr(s, h, static_cast<uint8_t>(to));
          ASSERT_EQ(static_cast<size_t>(door::sgr_length(known != 0, static_cast<uint8_t>(from),
                                                         static_cast<uint8_t>(to), bright != 0)),
                    out.size())
              << bright << " " << known << " " << from << " -> " << to;
          ASSERT_EQ(s.size(), out.size());
        }
}

TEST(EncoderSenders, AFlushSendsExactlyWhatItsExecutorCounted) {
  // The shortest order is chosen by counting; sending it must give as many bytes.
  std::mt19937 rng(7);
  door::Screen before, after;
  before.reset();
  for (int round = 0; round < 200; ++round) {
    after = before;
    scribble(rng, after, 24);
    door::Encoder enc(24);
    std::string first;
    enc.flush(before, false, first);
    door::Encoder copy = enc;
    door::encoding::Plan plan;
    std::string prefix;
    copy.plan(after, false, plan, prefix);
    std::string out;
    enc.flush(after, false, out);
    std::vector<int> reading;
    for (size_t i = 0; i < plan.jobs.size(); ++i) reading.push_back(static_cast<int>(i));
    // Every list the executor can count, counted and sent, gives the same number of bytes.
    door::encoding::Executor counter(plan, copy.head()), sender(plan, copy.head());
    door::encoding::Sink counted(false);
    std::string sent;
    door::encoding::Sink sending(sent, false);
    bool runs_first_is_valid = true;
    for (const door::encoding::Job &j : plan.jobs) runs_first_is_valid &= j.after < 0;
    if (!runs_first_is_valid) continue;
    counter.run_all(counted, reading);
    sender.run_all(sending, reading);
    ASSERT_EQ(counted.size(), sent.size()) << "round " << round;
    // And the encoder's own choice is no longer than that order.
    EXPECT_LE(out.size(), prefix.size() + sent.size()) << "round " << round;
    before = after;
  }
}

struct HandBackCase {
  door::Encoder::HandBack how;
  const char *bytes;
};

TEST(EncoderSenders, TheTerminalIsHandedBackInDefaultColours) {
  const HandBackCase cases[] = {
      {door::Encoder::HandBack::kColours, "\x1B[0m"},
      {door::Encoder::HandBack::kClear, "\x1B[0m\x1B[2J\x1B[H"},
      {door::Encoder::HandBack::kBelow, "\x1B[0m\x1B[25H\r\n"},
  };
  for (const HandBackCase &c : cases) {
    door::Encoder enc(24);
    door::Screen m;
    m.reset();
    m.clear(0x2F);
    m.at(3, 3) = door::Cell{'x', 0x2F};
    std::string out;
    enc.flush(m, false, out);
    std::string bye;
    enc.hand_back(c.how, bye);
    EXPECT_EQ(bye, c.bytes);
    // Default colours already: only the moves are sent again.
    std::string again;
    enc.hand_back(c.how, again);
    EXPECT_EQ(again, c.how == door::Encoder::HandBack::kColours ? "" : c.bytes);
    // What follows gives its colours whole before any glyph.
    m.at(4, 4) = door::Cell{'y', 0x2F};
    std::string next;
    enc.flush(m, false, next);
    EXPECT_LT(next.find("\x1B[;"), next.find('y')) << next;
  }
}

}  // namespace

// ---- Bright colours ---------------------------------------------------------------------------

namespace bright {

// The foreground of one cell on libvterm after bytes: its colour index (8-15 bright) and bold.
struct Fg {
  int index;
  bool bold;
};
Fg on_libvterm(const std::string &bytes, int row, int col) {
  VTerm *vt = vterm_new(24, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen *screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, bytes.data(), bytes.size());
  VTermScreenCell cell;
  vterm_screen_get_cell(screen, VTermPos{row - 1, col - 1}, &cell);
  Fg fg{VTERM_COLOR_IS_INDEXED(&cell.fg) ? cell.fg.indexed.idx : -1, cell.attrs.bold != 0};
  vterm_free(vt);
  return fg;
}

}  // namespace bright

TEST(EncoderColours, ABrightForegroundIsTheBrightColourOnlyWhereTheTerminalTakesUtf8) {
  // Terminals that draw bold without brightening (VTE's) need the bright colour itself; BBS
  // terminals keep bold alone, byte for byte as before.
  struct Case {
    int fg_before;  // the colour the row is in first (cyan), then bright cyan, then yellow
    bool utf8;
    const char *to_bright_cyan, *to_yellow;
    int index;  // libvterm's colour of the bright cyan cell
  } cases[] = {
      {3, true, "\x1B[1;96m", "\x1B[93m", 14},
      {3, false, "\x1B[1m", "\x1B[33m", 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.utf8 ? "UTF-8" : "CP437");
    visit::SessionOptions o;
    o.utf8 = c.utf8;
    visit::Session s(o);
    s.type("x");
    size_t before = 0;
    ASSERT_TRUE(s.run([&] {
      od_set_color(c.fg_before, 1);
      od_clr_scr();
      od_set_cursor(5, 1);
      od_printf("a");
      od_get_key(TRUE);
    }));
    before = s.sent().size();
    s.type("x");
    ASSERT_TRUE(s.run([&] {
      od_set_color(c.fg_before + 8, 1);
      od_printf("b");
      od_set_color(14, 1);
      od_printf("c");
      od_get_key(TRUE);
    }));
    std::string got = s.sent().substr(before);
    EXPECT_NE(got.find(std::string(c.to_bright_cyan) + "b"), std::string::npos) << got;
    EXPECT_NE(got.find(std::string(c.to_yellow) + "c"), std::string::npos) << got;
    bright::Fg fg = bright::on_libvterm(s.sent(), 5, 2);
    EXPECT_TRUE(fg.bold);
    EXPECT_EQ(fg.index, c.index);
    // The terminal models agree with the model at every wait (the harness), and so does a
    // terminal that wraps at once, which is sent 90-97 only in UTF-8.
    visit::WrapTerm w(24, c.utf8);
    w.feed(s.sent());
    EXPECT_EQ(w.error(), "");
    EXPECT_EQ(w.at(5, 2).attr, 0x1B);
    EXPECT_EQ(w.at(5, 3).attr, 0x1E);
  }
}
