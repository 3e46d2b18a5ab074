#include "probe.h"

namespace door::probe {

namespace {

// The pound sign: two bytes in UTF-8, narrow in every locale (no East Asian ambiguity), and
// neither byte is a C1 control for a terminal that takes bytes.
const char kTestCharacter[] = "\xC2\xA3";
// The columns a terminal that shows bytes gives it.
constexpr int kByteWidth = 2;
// Where the answers after the REP test and the save/restore test stand on row 1 when the
// terminal acted on them.
constexpr int kRepColumn = 8;
constexpr int kSavedColumn = 10;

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

// Whether answer i stands on row 1 in column col.
bool at(const std::vector<Report> &answers, size_t i, int col) {
  return answers.size() > i && answers[i].row == 1 && answers[i].col == col;
}

}  // namespace

std::string charset_test(const std::string &ask) {
  // ENQ between the first two answers: what the terminal sends between them is its answerback.
  // A CP437 terminal draws it as the club right of the test character, where the erase blanks.
  return "\x1B[H" + std::string(kTestCharacter) + ask + "\x05\x1B[1;4H \x1B[3b" + ask +
         "\x1B[1;10H\x1B[s\x1B[1;12H\x1B[u" + ask;
}

std::string answerback_test(const std::string &ask) { return "\x05" + ask; }

EnqTrace enq_trace(const std::vector<Report> &answers, size_t first) {
  if (answers.size() < first + 2) return EnqTrace::kUnknown;
  const Report &before = answers[first], &after = answers[first + 1];
  if (!on_screen(before) || !on_screen(after) || before.row != after.row) return EnqTrace::kUnknown;
  if (after.col == before.col) return EnqTrace::kNone;
  return after.col == before.col + 1 ? EnqTrace::kClub : EnqTrace::kUnknown;
}

size_t answers_wanted(bool charset) { return charset ? 4 : 1; }

Finding read(const std::vector<Report> &answers, bool charset) {
  Finding f;
  f.ansi = !answers.empty();
  f.utf8 = charset && taken(answers) == 1;
  f.rep = charset && at(answers, 2, kRepColumn);
  f.save_restore = charset && at(answers, 3, kSavedColumn);
  return f;
}

std::string erase(const std::vector<Report> &answers) {
  if (answers.empty() || !on_screen(answers[0])) return "";
  // The test character stands at home, the club (on a terminal that draws ENQ) right of it.
  int width = (taken(answers) > 0 ? taken(answers) : kByteWidth) + 1;
  return "\x1B[1;1H" + std::string(static_cast<size_t>(width), ' ') + place(answers[0]);
}

}  // namespace door::probe
