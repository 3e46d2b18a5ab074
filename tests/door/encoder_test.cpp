// The encoder: the caller's terminal (libvterm, checked by the harness at every wait) always
// equals the model, with only the escape sequences of the encoder's vocabulary, frugally.
#include "encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "conio.h"
#include "door.h"
#include "screen.h"
#include "visit.h"
#include "wrapterm.h"

namespace {

std::string bytes_for(const std::function<void()> &setup, const std::function<void()> &body);

// Checks every escape sequence against the vocabulary: CUP, CUU, CUD, CUF, CUB, EL, ED (2J)
// followed at once by a CUP, save and restore of the cursor, SGR 0 (or its parameter left out
// at the start), 1, 5, 30-37, 40-47. Returns "" or what was wrong.
// utf8: the terminal takes UTF-8, and may be sent a bright foreground (90-97), always with bold.
std::string vocabulary_error(const std::string &sent, bool utf8 = false) {
  bool after_erase = false;
  bool bold = false;  // the terminal's pen, from one SGR to the next
  for (size_t i = 0; i < sent.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(sent[i]);
    if (b == 0xFF) return "byte 255 at " + std::to_string(i);
    if (b != 0x1B) {
      if (after_erase) return "glyph after ED without a cursor position at " + std::to_string(i);
      continue;
    }
    if (i + 1 >= sent.size() || sent[i + 1] != '[') return "ESC without [ at " + std::to_string(i);
    size_t j = i + 2;
    std::string params;
    while (j < sent.size() && (std::isdigit(static_cast<unsigned char>(sent[j])) || sent[j] == ';'))
      params += sent[j++];
    if (j >= sent.size()) return "unfinished sequence at " + std::to_string(i);
    char final = sent[j];
    std::string seq = sent.substr(i, j - i + 1);
    bool ok = false;
    switch (final) {
      case 'H':
        ok = true;
        break;
      case 'A':
      case 'B':
      case 'C':
      case 'D':
        ok = params.find(';') == std::string::npos;
        break;
      case 'K':
      case 's':
      case 'u':
        ok = params.empty();
        break;
      case 'J':
        ok = params == "2";
        break;
      case 'm': {
        ok = !params.empty();
        size_t p = 0;
        bool bright = false;
        while (ok && p <= params.size()) {
          size_t q = params.find(';', p);
          if (q == std::string::npos) q = params.size();
          std::string n = params.substr(p, q - p);
          int v = n.empty() ? (p == 0 ? 0 : -1) : std::stoi(n);
          if (v == 0) bold = false;
          bold = bold || v == 1;
          bright = bright || (v >= 90 && v <= 97);
          ok = v == 0 || v == 1 || v == 5 || (v >= 30 && v <= 37) || (v >= 40 && v <= 47) ||
               (utf8 && v >= 90 && v <= 97);
          p = q + 1;
        }
        ok = ok && (!bright || bold);
        break;
      }
    }
    if (!ok) return "outside the vocabulary: " + seq.substr(1);
    if (after_erase && final != 'H' && final != 'm')
      return "ED not followed by CUP: " + seq.substr(1);
    if (final == 'H') after_erase = false;
    if (final == 'J') after_erase = true;
    i = j;
  }
  return "";
}

// Random drawing of every kind the game does (and some it does not), with a wait after each
// step: the harness compares the terminal with the model at every one.
void draw_at_random(visit::Session &s, unsigned seed, int steps) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<unsigned char> saved(4004);
  bool have_saved = false;
  for (int i = 0; i < steps; ++i) s.type("k");
  ASSERT_TRUE(s.run([&] {
    for (int step = 0; step < steps; ++step) {
      int ops = pick(1, 12);
      for (int op = 0; op < ops; ++op) {
        switch (pick(0, 11)) {
          case 0:
          case 1:
            od_set_color(pick(0, 15), pick(0, 7));
            break;
          case 2:
            od_set_attrib(pick(0, 255));
            break;
          case 3:
          case 4:
            od_set_cursor(pick(1, 25), pick(1, 80));
            break;
          case 5:
          case 6: {
            std::string t;
            int n = pick(0, 3) == 0 ? pick(40, 200) : pick(1, 12);
            for (int k = 0; k < n; ++k) {
              int c = pick(0, 9) == 0 ? pick(1, 31) : pick(32, 255);
              if (c == '%' || c == '`' || c == 'Q') c = '#';
              t += static_cast<char>(c);
            }
            od_printf("%s", t.c_str());
            break;
          }
          case 7:
            od_clr_line();
            break;
          case 8:
            if (pick(0, 3) == 0) od_clr_scr();
            break;
          case 9:
            od_printf(pick(0, 1) ? "`bright yellow blue`%d" : "`flashing red white`%d\n\r", step);
            break;
          case 10:
            if (!have_saved || pick(0, 1)) {
              od_save_screen(saved.data());
              have_saved = true;
              // Now and then a glyph in the last cell of row 24, which only a restore can put
              // there.
              if (pick(0, 2) == 0) saved[(23 * 80 + 79) * 2] = 'Q';
            } else {
              od_restore_screen(saved.data());
            }
            break;
          case 11:
            gotoxy(pick(1, 80), 25);
            textbackground(pick(0, 7));
            textcolor(pick(0, 15));
            cprintf("%s", "status line text");
            break;
        }
      }
      od_get_key(TRUE);
    }
  }));
  EXPECT_EQ(s.waits().size() > static_cast<size_t>(steps / 2), true);
}

TEST(Encoder, CallersTerminalAlwaysEqualsTheModel) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    visit::Session s;
    draw_at_random(s, seed, 150);
    EXPECT_EQ(vocabulary_error(s.sent()), "") << "seed " << seed;
  }
}

TEST(Encoder, TheLastCellOfRow24GetsNoGlyph) {
  // Only a restore can put a glyph there (writing it would scroll the model too); a terminal
  // that wraps at once would scroll if it were written, so the caller sees a blank in its colour.
  std::vector<unsigned char> saved(4004);
  std::string got = bytes_for([] {},
                              [&] {
                                od_set_color(15, 4);
                                od_set_cursor(24, 1);
                                od_clr_line();
                                od_save_screen(saved.data());
                                saved[(23 * 80 + 79) * 2] = 'Q';
                                od_restore_screen(saved.data());
                              });
  EXPECT_EQ(got.find('Q'), std::string::npos);
  EXPECT_NE(got.find("\x1B[K"), std::string::npos);
}

TEST(Encoder, Utf8CallerAndTheConsoleAlsoEqualTheModel) {
  for (unsigned seed = 11; seed <= 13; ++seed) {
    visit::SessionOptions utf8;
    utf8.utf8 = true;
    visit::Session s(utf8);
    draw_at_random(s, seed, 100);
    EXPECT_EQ(vocabulary_error(s.sent(), true), "") << "seed " << seed;
  }
  for (unsigned seed = 21; seed <= 23; ++seed) {
    visit::SessionOptions local;
    local.local = true;
    visit::Session s(local);
    draw_at_random(s, seed, 100);
    EXPECT_TRUE(s.sent().empty());
  }
}

// Bytes sent for what the body draws, after a first wait has settled the terminal.
std::string bytes_for(const std::function<void()> &setup, const std::function<void()> &body) {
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

TEST(Encoder, NothingChangedSendsNothing) {
  EXPECT_EQ(bytes_for([] { od_printf("abc"); },
                      [] {
                        od_set_cursor(1, 1);
                        od_printf("abc");
                      }),
            "");
}

struct ColourCase {
  int from, to;
  const char *bytes;
};

TEST(Encoder, AColourChangeSendsOnlyWhatChanged) {
  const ColourCase cases[] = {
      {0x07, 0x07, "x"},
      {0x07, 0x04, "\x1B[31mx"},
      {0x07, 0x17, "\x1B[44mx"},
      {0x07, 0x14, "\x1B[31;44mx"},
      {0x07, 0x0F, "\x1B[1mx"},
      {0x07, 0x87, "\x1B[5mx"},
      {0x1E, 0x4F, "\x1B[37;41mx"},
      {0x0F, 0x07, "\x1B[;37;40mx"},    // bright goes off only by a reset
      {0x8F, 0x0F, "\x1B[;1;37;40mx"},  // so does blink
  };
  for (const ColourCase &c : cases) {
    std::string got = bytes_for(
        [&] {
          od_set_cursor(5, 5);
          od_set_attrib(c.from);
          od_printf("a");
        },
        [&] {
          od_set_attrib(c.to);
          od_printf("x");
        });
    EXPECT_EQ(got, c.bytes) << std::hex << c.from << " -> " << c.to;
  }
}

struct MoveCase {
  int row, col;
  const char *bytes;
};

TEST(Encoder, CursorMovesTakeTheShortestForm) {
  // From row 5, column 6 (just after an "a" at column 5).
  const MoveCase cases[] = {
      {5, 6, "x"},
      {5, 10, "\x1B[4Cx"},
      {5, 4, "\b\bx"},
      {5, 1, "\rx"},
      {3, 6, "\x1B[2Ax"},
      {1, 1, "\x1B[Hx"},
      {12, 40, "\x1B[12;40Hx"},
      {20, 1, "\x1B[20Hx"},
      // Down: a line feed only from column 1, as a board may send each one as CR LF.
      {6, 1, "\r\nx"},
      {7, 1, "\r\n\nx"},
      {8, 1, "\x1B[8Hx"},  // a tie goes to CUP
      {6, 6, "\x1B[Bx"},
      {7, 6, "\x1B[2Bx"},
      {6, 2, "\r\n\x1B[Cx"},
  };
  for (const MoveCase &c : cases) {
    std::string got = bytes_for(
        [] {
          od_set_cursor(5, 5);
          od_printf("a");
        },
        [&] {
          od_set_cursor(c.row, c.col);
          od_printf("x");
        });
    // The cursor ends after the x, where the model has it: one step right, no move needed.
    EXPECT_EQ(got, c.bytes) << c.row << "," << c.col;
  }
}

TEST(Encoder, AfterColumn80TheCursorIsPositionedExplicitly) {
  std::string got = bytes_for([] { od_set_cursor(5, 79); },
                              [] {
                                od_printf("ab");
                                od_printf("c");
                              });
  EXPECT_EQ(got, "ab\x1B[6Hc");
}

TEST(Encoder, ClearScreenIsARealEraseInTheCurrentColourThenAPosition) {
  std::string got = bytes_for([] {},
                              [] {
                                od_set_color(2, 2);
                                od_clr_scr();
                              });
  // The colours are given whole: a clear may be the caller's cure for a scrambled screen.
  EXPECT_EQ(got, "\x1B[;32;42m\x1B[2J\x1B[H");
}

TEST(Encoder, ABlankTailIsErasedNotWritten) {
  std::string got = bytes_for(
      [] {
        od_set_cursor(10, 1);
        od_printf("%s", std::string(70, 'z').c_str());
      },
      [] {
        od_set_color(7, 4);
        od_set_cursor(10, 5);
        od_clr_line();
      });
  EXPECT_EQ(got, "\x1B[66D\x1B[41m\x1B[K");
}

TEST(Encoder, Byte255IsNeverSent) {
  std::string got = bytes_for([] {},
                              [] {
                                od_printf(
                                    "a\xFF"
                                    "b");
                              });
  EXPECT_EQ(got.find('\xFF'), std::string::npos);
  EXPECT_EQ(got, "a b");
}

TEST(Encoder, TheSysopsRowNeverReachesTheCaller) {
  std::string got = bytes_for([] {},
                              [] {
                                od_set_cursor(25, 1);
                                od_printf("sysop only");
                                od_set_cursor(3, 3);
                              });
  EXPECT_EQ(got.find("sysop"), std::string::npos);
}

// The figures for the door's notes: what a full repaint and a colour change cost.
TEST(Encoder, RepaintCostStaysNearOneBytePerGlyph) {
  std::vector<unsigned char> screen(4004);
  visit::Session s;
  s.type("1");
  s.type("2");
  s.type("3");
  size_t plain = 0, coloured = 0;
  ASSERT_TRUE(s.run([&] {
    od_set_color(7, 0);
    od_clr_scr();
    for (int r = 1; r <= 24; ++r) {
      od_set_cursor(r, 1);
      for (int c = 1; c <= (r == 24 ? 79 : 80); ++c) od_printf("%c", 'A' + (r + c) % 26);
    }
    od_get_key(TRUE);
    size_t at = s.sent().size();
    od_save_screen(screen.data());
    od_restore_screen(screen.data());
    od_get_key(TRUE);
    plain = s.sent().size() - at;
    // A colour change every eight cells.
    for (int r = 1; r <= 24; ++r) {
      od_set_cursor(r, 1);
      for (int c = 1; c <= (r == 24 ? 79 : 80); ++c) {
        if (c % 8 == 1) od_set_color((r + c / 8) % 15 + 1, (r + c / 8) % 8);
        od_printf("%c", 'a' + (r + c) % 26);
      }
    }
    od_save_screen(screen.data());
    at = s.sent().size();
    od_restore_screen(screen.data());
    od_get_key(TRUE);
    coloured = s.sent().size() - at;
  }));
  std::cout << "[ figures  ] full repaint, one colour: " << plain
            << " bytes for 1919 glyphs; with a colour change every 8 cells: " << coloured
            << " bytes\n";
  RecordProperty("repaint_plain_bytes", static_cast<int>(plain));
  RecordProperty("repaint_coloured_bytes", static_cast<int>(coloured));
  EXPECT_LE(plain, 1919u + 24 * 6 + 32);
  EXPECT_LE(coloured, 1919u + 240 * 9 + 24 * 6 + 32);
}

// A terminal that proved REP gets a run of one glyph as the glyph and ESC[nb, but only where
// that is shorter than the glyphs themselves (a CP437 glyph is a byte, a box line in UTF-8 three).
TEST(Encoder, RepRepeatsAGlyphOnlyWhereThatIsShorter) {
  struct Case {
    const char *what;
    bool utf8;
    int n;
    std::string want;
  } cases[] = {
      {"five alike: the REP as long as the glyphs", false, 5, "\xC4\xC4\xC4\xC4\xC4"},
      {"six alike", false, 6, "\xC4\x1B[5b"},
      {"twenty alike", false, 20, "\xC4\x1B[19b"},
      {"two alike in UTF-8", true, 2, "\xE2\x94\x80\xE2\x94\x80"},
      {"three alike in UTF-8", true, 3, "\xE2\x94\x80\x1B[2b"},
  };
  for (const Case &c : cases) {
    for (bool rep : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (rep ? ", REP proved" : ", REP not proved"));
      door::Encoder enc(24);
      enc.use_rep(rep);
      visit::WrapTerm term(24, c.utf8);
      term.has(rep, false);
      door::Screen m;
      m.reset();
      std::string first;
      enc.flush(m, c.utf8, first);
      term.feed(first);
      for (int col = 10; col < 10 + c.n; ++col) m.at(5, col) = door::Cell{0xC4, 0x07};
      m.at(5, 10 + c.n) = door::Cell{'x', 0x07};
      std::string out;
      enc.flush(m, c.utf8, out);
      term.feed(out);
      EXPECT_EQ(term.error(), "");
      EXPECT_EQ(term.compare(m, "the caller's"), "");
      std::string glyphs;
      for (int k = 0; k < c.n; ++k) glyphs += c.utf8 ? "\xE2\x94\x80" : "\xC4";
      EXPECT_NE(out.find((rep ? c.want : glyphs) + "x"), std::string::npos) << out;
      if (!rep) {
        EXPECT_EQ(out.find('b'), std::string::npos) << out;
      }
    }
  }
}

}  // namespace
