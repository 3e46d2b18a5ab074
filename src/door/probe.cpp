#include "probe.h"

namespace door::probe {

namespace {

// The pound sign: two bytes in UTF-8, narrow in every locale (no East Asian ambiguity), and
// neither byte is a C1 control for a terminal that takes bytes.
const char kTestCharacter[] = "\xC2\xA3";
// The columns a terminal that shows bytes gives it.
constexpr int kByteWidth = 2;

// A position no terminal reports is an answer made up by the caller: nothing to go by.
bool on_screen(const Report &r) { return r.row >= 1 && r.row <= 255 && r.col >= 1 && r.col <= 80; }

bool same_row_right(const Report &a, const Report &b) {
  return on_screen(a) && on_screen(b) && b.row == a.row && b.col > a.col;
}

std::string place(const Report &r) {
  return "\x1B[" + std::to_string(r.row) + ";" + std::to_string(r.col) + "H";
}

}  // namespace

std::string charset_test(const std::string &ask) { return "\x1B[H" + ask + kTestCharacter + ask; }

size_t answers_wanted(bool charset) { return charset ? 3 : 1; }

Finding read(const std::vector<Report> &answers, bool charset) {
  Finding f;
  f.ansi = !answers.empty();
  f.utf8 = charset && answers.size() >= 3 && same_row_right(answers[1], answers[2]) &&
           answers[2].col - answers[1].col == 1;
  return f;
}

std::string erase(const std::vector<Report> &answers) {
  if (answers.empty() || !on_screen(answers[0])) return "";
  // The test character stands where the terminal homed the cursor (row 1, column 1 unless it
  // said otherwise).
  Report home{1, 1};
  if (answers.size() >= 2 && on_screen(answers[1])) home = answers[1];
  int width = answers.size() >= 3 && same_row_right(home, answers[2]) ? answers[2].col - home.col
                                                                      : kByteWidth;
  if (width > 81 - home.col) width = 81 - home.col;
  if (width < 1) width = 1;
  return place(home) + std::string(static_cast<size_t>(width), ' ') + place(answers[0]);
}

}  // namespace door::probe
