// Colour mark-up: descriptions to attributes, and how od_printf splits text around them.
#include "markup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door.h"
#include "visit.h"

namespace {

struct ColourCase {
  const char *description;
  int attribute;
};

// The descriptions the game's texts use, and the edge cases of the word rules.
const ColourCase kColours[] = {
    {"Bright Cyan Blue", 0x1B},
    {"bright cyan blue", 0x1B},
    {"Bright White Blue", 0x1F},
    {"bright yellow blue", 0x1E},
    {"Green Blue", 0x12},
    {"grey blue", 0x17},
    {"Black Blue", 0x10},
    {"blue blue", 0x11},
    {"bright yellow green", 0x2E},
    {"bright Green Green", 0x2A},
    {"black green", 0x20},
    {"white green", 0x27},
    {"red green", 0x24},
    {"blue green", 0x21},
    {"blue cyan", 0x31},
    {"black cyan", 0x30},
    {"bright white cyan", 0x3F},
    {"bright yellow cyan", 0x3E},
    {"red white", 0x74},
    {"black white", 0x70},
    {"bright yellow red", 0x4E},
    {"bright white red", 0x4F},
    {"Bright Cyan Black", 0x0B},
    {"bright white black", 0x0F},
    {"cyan on black", 0x03},
    {"", 0x07},                // nothing: light grey on black
    {"cyan", 0x03},            // a foreground alone keeps the black background
    {"red green blue", 0x14},  // the last background wins
    {"bright", 0x0F},
    {"flashing red", 0x84},
    {"red flashing", 0x84},
    {"brown", 0x06},
    {"yellow", 0x06},
    {"bright black", 0x08},
    {"grey", 0x07},
    {"green bright", 0x0A},      // BRIGHT counts after the colour too
    {"  \tblue\t red  ", 0x41},  // tabs and runs of blanks separate words
    {"blue,red", 0x07},          // a comma belongs to the word
    {"blu red", 0x04},           // a misspelt name is skipped, the rest still counts
    {"redd green", 0x02},
    // More than 39 characters: compared by the first 39, which name nothing.
    {"redxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx blue", 0x01},
};

TEST(ColourConfig, TurnsDescriptionsIntoAttributes) {
  for (const ColourCase &c : kColours) {
    std::string d = c.description;
    EXPECT_EQ(od_color_config(d.data()), c.attribute) << '"' << c.description << '"';
  }
}

// Records what a text turns into: runs as "text", colour changes as "[xx]".
class Recorder : public door::MarkupSink {
 public:
  void text(const char *run, size_t len) override { log += "<" + std::string(run, len) + ">"; }
  void attr(int a) override {
    char b[8];
    snprintf(b, sizeof b, "[%02X]", a & 0xFF);
    log += a < 0 ? std::string("[-]") : std::string(b);
  }
  std::string log;
};

struct MarkupCase {
  const char *text;
  const char *expected;
};

const MarkupCase kMarkup[] = {
    {"plain text, one piece", "<plain text, one piece>"},
    {"a``b", "<a>[07]<b>"},  // empty description
    {"`red`x`blue white`y", "[04]<x>[71]<y>"},
    {"before`cyan on black", "<before>[03]"},  // unclosed: the rest is colour words
    {"before`cyan words not shown", "<before>[03]"},
    {"shown`", "<shown>"},  // delimiter last: no colour change
    {"`", ""},
    {"``", "[07]"},
    {"x`bright`", "<x>[0F]"},
    {"`green``red`z", "[02][04]<z>"},
};

TEST(Markup, SplitsTextAroundDescriptions) {
  for (const MarkupCase &c : kMarkup) {
    Recorder r;
    std::string t = c.text;
    door::interpret_markup(t.data(), t.size(), '`', 0, r);
    EXPECT_EQ(r.log, c.expected) << '"' << c.text << '"';
  }
}

TEST(Markup, RawAttributeCharacterAndNoMarkupAtAll) {
  Recorder raw;
  std::string t =
      "a\x01\x1E"
      "b\x01\xFF"
      "c\x01";
  door::interpret_markup(t.data(), t.size(), '`', '\x01', raw);
  EXPECT_EQ(raw.log, "<a>[1E]<b>[-]<c>");

  Recorder off;
  std::string u = "`red`x";
  door::interpret_markup(u.data(), u.size(), 0, 0, off);
  EXPECT_EQ(off.log, "<`red`x>");
}

TEST(Markup, OdPrintfInterpretsAfterFormatting) {
  visit::Session s;
  ASSERT_TRUE(s.run([] {
    od_set_cursor(1, 1);
    // A back-quote coming in through an argument is a delimiter too.
    od_printf("`bright white blue`%s!", "Jo`red`e");
  }));
  visit::Snapshot v = s.screen();
  EXPECT_EQ(v.text(1, 1, 4), "Joe!");
  EXPECT_EQ(v.at(1, 1), 0x1F);
  EXPECT_EQ(v.at(1, 2), 0x1F);
  EXPECT_EQ(v.at(1, 3), 0x04);
  EXPECT_EQ(v.at(1, 4), 0x04);
  EXPECT_EQ(v.ch(1, 5), ' ');
}

TEST(Markup, OdPrintfCutsAt511Characters) {
  visit::Session s;
  std::string longer(600, 'x');
  longer[510] = 'L';  // the 511th character, the last one shown
  longer[511] = 'N';  // the 512th, cut off
  ASSERT_TRUE(s.run([&] {
    od_set_cursor(1, 1);
    od_printf("%s", longer.c_str());
  }));
  visit::Snapshot v = s.screen();
  // 511 characters fill six rows of 80 and 31 of the seventh.
  EXPECT_EQ(v.ch(7, 31), 'L');
  EXPECT_EQ(v.ch(7, 32), ' ');
  EXPECT_EQ(v.row, 7);
  EXPECT_EQ(v.col, 32);
}

TEST(Markup, SetColourIsUnmaskedAndMinusOneChangesNothing) {
  visit::Session s;
  ASSERT_TRUE(s.run([] {
    od_set_color(14, 4);
    od_set_attrib(-1);
  }));
  EXPECT_EQ(s.screen().attr, 0x4E);
  ASSERT_TRUE(s.run([] { od_set_color(7, 9); }));  // 7 + 16 * 9, taken as the byte 0x97
  EXPECT_EQ(s.screen().attr, 0x97);
}

}  // namespace
