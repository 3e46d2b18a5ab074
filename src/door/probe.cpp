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

bool same_row_right(const std::vector<Report> &a) {
  return a.size() >= 2 && on_screen(a[0]) && on_screen(a[1]) && a[1].row == a[0].row &&
         a[1].col > a[0].col;
}

}  // namespace

std::string query(const std::string &ask, bool charset) {
  std::string q = ask;
  if (charset) {
    q += kTestCharacter;
    q += ask;
  }
  return q;
}

size_t answers_wanted(bool charset) { return charset ? 2 : 1; }

Finding read(const std::vector<Report> &answers, bool charset) {
  Finding f;
  f.ansi = !answers.empty();
  f.utf8 = charset && same_row_right(answers) && answers[1].col - answers[0].col == 1;
  return f;
}

std::string back_over() {
  return std::string(kByteWidth, '\b') + std::string(kByteWidth, ' ') +
         std::string(kByteWidth, '\b');
}

std::string erase(const std::vector<Report> &answers, bool charset) {
  if (!charset) return "";
  if (answers.empty() || !on_screen(answers[0])) return "";
  const Report &at = answers[0];
  int width = same_row_right(answers) ? answers[1].col - at.col : kByteWidth;
  if (width > 81 - at.col) width = 81 - at.col;
  if (width < 1) width = 1;
  std::string place = "\x1B[" + std::to_string(at.row) + ";" + std::to_string(at.col) + "H";
  return place + std::string(static_cast<size_t>(width), ' ') + place;
}

}  // namespace door::probe
