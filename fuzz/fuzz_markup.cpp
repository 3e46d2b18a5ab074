// Colour mark-up on arbitrary text: the runs shown are pieces of the text in order, never hold
// a delimiter, never reach past its end; a colour description reads no further than its text.
// The runs are then drawn on a screen model and sent through the encoder, which must keep
// within the screen and never send byte 255.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "encoder.h"
#include "markup.h"
#include "screen.h"

namespace {

class Check : public door::MarkupSink {
 public:
  Check(const char *text, size_t len, char delimiter) : text_(text), len_(len), delim_(delimiter) {}
  void text(const char *run, size_t len) override {
    if (len == 0 || run < text_ + pos_ || run + len > text_ + len_) std::abort();
    for (size_t i = 0; i < len; ++i)
      if (delim_ != 0 && run[i] == delim_) std::abort();
    pos_ = static_cast<size_t>(run - text_) + len;
    screen.write(run, len);
  }
  void attr(int a) override {
    if (a < -1 || a > 255) std::abort();
    if (a >= 0) screen.attr = static_cast<uint8_t>(a);
  }
  door::Screen screen;

 private:
  const char *text_;
  size_t len_;
  char delim_;
  size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the delimiter and the raw attribute character.
  char delimiter = (data[0] & 1) ? '`' : 0;
  char raw = (data[0] & 2) ? static_cast<char>(data[0] >> 2) : 0;
  const char *text = reinterpret_cast<const char *>(data + 1);
  size_t len = size - 1;

  Check check(text, len, delimiter);
  door::interpret_markup(text, len, delimiter, raw, check);

  size_t used = len + 1;
  door::parse_color(text, len, '`', &used);
  if (used > len) std::abort();
  door::parse_color(text, len, 0, &used);
  if (used != len) std::abort();

  for (bool utf8 : {false, true}) {
    door::Encoder encoder(door::kCallerRows);
    std::string out;
    encoder.flush(check.screen, utf8, out);
    if (!utf8 && out.find('\xFF') != std::string::npos) std::abort();
    const door::Screen &s = check.screen;
    if (s.row < 1 || s.row > door::kRows || s.col < 1 || s.col > door::kCols + 1) std::abort();
  }
  return 0;
}
