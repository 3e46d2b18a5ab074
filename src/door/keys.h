// Turns the bytes a terminal sends into keys. Fed bytes as they arrive and told the time, so
// that a lone ESC is told apart from the start of a sequence by how long nothing follows it.
#ifndef TANDRELLE_DOOR_KEYS_H
#define TANDRELLE_DOOR_KEYS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace door {

struct Key {
  enum Kind { kChar, kExtended, kCursorReport };
  Kind kind = kChar;
  // kChar: the character in the low byte. kExtended: scan code in the high byte, character (0
  // or the letter of an Alt key) in the low byte. kCursorReport: row and column.
  unsigned code = 0;
  int row = 0, col = 0;
};

// Scan codes of the keys a terminal sends as sequences.
constexpr unsigned kScanUp = 0x48, kScanDown = 0x50, kScanLeft = 0x4B, kScanRight = 0x4D;
constexpr unsigned kScanHome = 0x47, kScanEnd = 0x4F, kScanPgUp = 0x49, kScanPgDn = 0x51;
constexpr unsigned kScanIns = 0x52, kScanDel = 0x53, kScanF1 = 0x3B;

// The patience for a sequence runs from its last byte, so that a terminal behind a relay that
// passes bytes one at a time is still understood, within a bound for the whole sequence.
class KeyDecoder {
 public:
  // How long a lone ESC, or an unfinished sequence, waits for its next byte.
  static constexpr int64_t kEscWaitMs = 500;
  // The longest a sequence may take from its ESC.
  static constexpr int64_t kSequenceMaxMs = 2000;
  // The same two while a terminal's answers are expected (expect_answers): a sequence begun
  // then is taken for an answer, which a slow relay may deliver a byte at a time.
  static constexpr int64_t kAnswerWaitMs = 2000;
  static constexpr int64_t kAnswerMaxMs = 10000;

  // console: ESC followed by a letter or digit is that key with Alt (the sysop's keyboard).
  explicit KeyDecoder(bool console = false) : console_(console) {}

  void feed(const uint8_t *bytes, size_t n, int64_t now_ms, std::vector<Key> &out);
  // Settles a lone ESC (or an unfinished sequence) once kEscWaitMs have passed.
  void tick(int64_t now_ms, std::vector<Key> &out);
  // The time by which tick must be called, or -1 when nothing is pending.
  int64_t deadline() const;
  // Sequences begun before until_ms (-1: none) are waited for as answers.
  void expect_answers(int64_t until_ms) { answers_until_ = until_ms; }
  // When the last byte was fed, or -1 before the first.
  int64_t last_byte_ms() const { return last_; }
  void reset();

 private:
  enum class State { kGround, kEsc, kCsi, kSs3, kNul };
  void byte(uint8_t b, int64_t now_ms, std::vector<Key> &out);
  void finish_csi(uint8_t final, std::vector<Key> &out);

  bool console_;
  State state_ = State::kGround;
  bool after_cr_ = false;
  bool patient_ = false;  // the pending sequence is taken for an answer
  int64_t since_ = 0;     // when the pending sequence began
  int64_t last_ = -1;     // when the last byte came
  int64_t answers_until_ = -1;
  std::string params_;
};

// The scan code of Alt with a letter or digit, or 0.
unsigned alt_scan_code(uint8_t ch);

}  // namespace door

#endif
