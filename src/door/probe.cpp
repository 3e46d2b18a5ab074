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

// The columns the test character took at home, as the answer after it tells; 0 when the answer
// is no place on the first row right of home.
int taken(const std::vector<Report> &answers) {
  if (answers.size() < 2 || !on_screen(answers[1]) || answers[1].row != 1) return 0;
  return answers[1].col - 1;
}

std::string place(const Report &r) {
  return "\x1B[" + std::to_string(r.row) + ";" + std::to_string(r.col) + "H";
}

}  // namespace

std::string charset_test(const std::string &ask) {
  return "\x1B[H" + std::string(kTestCharacter) + ask;
}

size_t answers_wanted(bool charset) { return charset ? 2 : 1; }

Finding read(const std::vector<Report> &answers, bool charset) {
  Finding f;
  f.ansi = !answers.empty();
  f.utf8 = charset && taken(answers) == 1;
  return f;
}

std::string erase(const std::vector<Report> &answers) {
  if (answers.empty() || !on_screen(answers[0])) return "";
  // The test character stands at home.
  int width = taken(answers) > 0 ? taken(answers) : kByteWidth;
  return "\x1B[1;1H" + std::string(static_cast<size_t>(width), ' ') + place(answers[0]);
}

}  // namespace door::probe
