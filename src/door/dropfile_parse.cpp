// Drop-file formats: reading the fields a door needs, and reducing the remaining time in place.
//
// Every file is untrusted: boards write short files, pad numbers, put seconds where minutes
// belong and leave junk in names. Fields that do not read sensibly are left out rather than
// guessed, so the value the door already had stays.
#include "dropfile_parse.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>

namespace door::drop {
namespace {

// Serves twice: as the ceiling for minutes_left and as the threshold above which a minutes field
// is taken to hold seconds.
constexpr int kDayMinutes = 1440;

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 127 can be.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char &c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Returns a view into the caller's storage, so the result must not outlive it. Strips blanks and
// tabs only; other control characters stay.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Only s is folded to upper case, so the prefix has to be passed in upper case or nothing will
// match.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && upper(s.substr(0, prefix.size())) == prefix;
}

// A minutes field that holds more than a day was written in seconds (one board writes DOOR32
// line 9 that way; caps such as 32767 mean "plenty" either way).
bool looks_like_seconds(long long minutes_field) { return minutes_field > kDayMinutes; }

// A value of 1440 stays 1440, but 1441 counts as seconds and gives 24 minutes. Negative time
// becomes 0, and the last clamp bounds even a huge seconds value to one day.
int minutes_from_minutes(long long v) {
  if (v < 0) return 0;
  if (looks_like_seconds(v)) v /= 60;
  return static_cast<int>(std::min<long long>(v, kDayMinutes));
}

// For fields known to be in seconds. Division drops the part minute: 119 gives 1, and 59 gives 0.
int minutes_from_seconds(long long v) {
  if (v < 0) return 0;
  return static_cast<int>(std::min<long long>(v / 60, kDayMinutes));
}

// Out-of-range levels are clamped rather than dropped: -5 gives 0 and 70000 gives 65535. Only a
// missing or unreadable number leaves the field empty.
std::optional<unsigned> security_from(std::optional<long long> v) {
  if (!v) return std::nullopt;
  return static_cast<unsigned>(std::clamp<long long>(*v, 0, 65535));
}

// Unlike security, an odd length is dropped and not clamped, so a 0 in the file leaves the door's
// own screen length in force.
std::optional<unsigned> screen_length_from(std::optional<long long> v) {
  if (!v || *v < 5 || *v > 255) return std::nullopt;
  return static_cast<unsigned>(*v);
}

// Zero and below mean no speed. Callers rely on the empty result to try a second line or to tell a
// local visit.
std::optional<uint32_t> baud_from(std::optional<long long> v) {
  if (!v || *v <= 0) return std::nullopt;
  return static_cast<uint32_t>(std::min<long long>(*v, UINT32_MAX));
}

// A node number outside 1..9999 would name a log file of another width or no node at all.
std::optional<int> node_from(std::optional<long long> v) {
  if (!v || *v < 1 || *v > 9999) return std::nullopt;
  return static_cast<int>(*v);
}

// "COM2:", "COM2", "com2" or a bare "2": the COM number (0 = local). "LOCAL" gives 0 as well.
std::optional<long long> com_number(std::string_view field) {
  std::string_view t = trim(field);
  // This test comes first because LOCAL has no digits and would otherwise be rejected below.
  if (starts_with_nocase(t, "LOCAL")) return 0;
  if (starts_with_nocase(t, "COM")) t.remove_prefix(3);
  // leading_number would accept a sign, so the digit check here keeps "COM-1" from giving a
  // negative port.
  if (t.empty() || !std::isdigit(static_cast<unsigned char>(t.front()))) return std::nullopt;
  return leading_number(t);
}

// Turns a one-based COM number into the zero-based port: "COM2:" gives port 1, and COM0 marks a
// local visit. Numbers above 256 and unreadable fields change nothing.
void apply_com(Info &info, std::optional<std::string_view> field) {
  if (!field) return;
  std::optional<long long> n = com_number(*field);
  if (!n) return;
  if (*n == 0)
    info.local = true;
  else if (*n <= 256)
    info.port = static_cast<int>(*n - 1);
}

// Gives numbered access to the lines of a text drop file. It keeps only a view of the bytes and
// offsets into it, so the buffer must outlive the object and every view that at() returns.
class Lines {
 public:
  explicit Lines(std::string_view bytes) : bytes_(bytes), spans_(line_spans(bytes)) {}
  size_t count() const { return spans_.size(); }
  std::optional<std::string_view> at(size_t n) const {
    if (n == 0 || n > spans_.size()) return std::nullopt;
    return bytes_.substr(spans_[n - 1].first, spans_[n - 1].second - spans_[n - 1].first);
  }
  std::optional<long long> num(size_t n) const {
    auto l = at(n);
    return l ? leading_number(*l) : std::nullopt;
  }
  std::optional<std::string> text(size_t n, size_t max) const {
    auto l = at(n);
    if (!l) return std::nullopt;
    // A line of only blanks or control characters cleans to nothing and is reported as missing,
    // the same as a line that is not there.
    std::string s = clean_text(*l, max);
    if (s.empty()) return std::nullopt;
    return s;
  }
  // Two lines joined by a blank (first and last name), either may be empty.
  std::optional<std::string> joined(size_t a, size_t b, size_t max) const {
    std::string first = text(a, max).value_or("");
    std::string last = text(b, max).value_or("");
    std::string all = first.empty() ? last : last.empty() ? first : first + " " + last;
    // Each half was cut to max on its own, so the joined text can be longer: two names of 20 make
    // 41 characters, cut here to 35 for a user name. This pass also drops a blank left at the cut.
    all = clean_text(all, max);
    if (all.empty()) return std::nullopt;
    return all;
  }
  // A missing line gives an empty string, which matches none of the keywords it is compared with,
  // so callers need no separate check.
  std::string word(size_t n) const {
    auto l = at(n);
    return l ? upper(trim(*l)) : std::string();
  }

 private:
  std::string_view bytes_;
  std::vector<std::pair<size_t, size_t>> spans_;
};

bool has_text(const Lines &l) {
  // The loop runs from 1 to count(), which is why at(i) can be dereferenced without a test.
  for (size_t i = 1; i <= l.count(); ++i)
    if (!trim(*l.at(i)).empty()) return true;
  return false;
}

// The six-line file of the same name that an old door utility wrote: name, port, speed,
// minutes, graphics letter, alarm letter.
bool is_six_line_doorsys(const Lines &l) {
  // Up to seven lines are allowed, so one extra line at the end does not hide the short form. The
  // first line then decides: a port there means the long form, anything else is read as a name.
  if (l.count() > 7) return false;
  auto first = l.at(1);
  return first && !com_number(*first);
}

Info parse_doorsys(const Lines &l) {
  Info info;
  if (is_six_line_doorsys(l)) {
    info.user_name = l.text(1, 35);
    // Here the port is a bare number, with 0 for local and 1 for COM1. Negative numbers and those
    // above 256 are ignored.
    if (auto port = l.num(2)) {
      if (*port == 0)
        info.local = true;
      else if (*port > 0 && *port <= 256)
        info.port = static_cast<int>(*port - 1);
    }
    info.baud = baud_from(l.num(3));
    if (auto m = l.num(4)) info.minutes_left = minutes_from_minutes(*m);
    // Letters other than G and M leave ansi empty, so the door's own setting stays.
    std::string g = l.word(5);
    if (g == "G") info.ansi = true;
    if (g == "M") info.ansi = false;
    return info;
  }
  apply_com(info, l.at(1));
  info.baud = baud_from(l.num(2));
  if (!info.baud) info.baud = baud_from(l.num(5));  // the locked rate, when line 2 says 0
  info.node = node_from(l.num(4));
  info.user_name = l.text(10, 35);
  info.user_location = l.text(11, 25);
  info.security = security_from(l.num(15));
  if (auto m = l.num(19))
    info.minutes_left = minutes_from_minutes(*m);
  else if (auto s = l.num(18))
    info.minutes_left = minutes_from_seconds(*s);
  std::string g = l.word(20);
  if (g == "GR" || g.rfind("RIP", 0) == 0) info.ansi = true;
  if (g == "NG" || g == "7E") info.ansi = false;
  info.screen_length = screen_length_from(l.num(21));
  info.sysop_name = l.text(35, 39);
  info.user_alias = l.text(36, 35);
  return info;
}

Info parse_dorinfo(const Lines &l) {
  Info info;
  info.system_name = l.text(1, 39);
  info.sysop_name = l.joined(2, 3, 39);
  apply_com(info, l.at(4));
  info.baud = baud_from(l.num(5));
  info.user_name = l.joined(7, 8, 35);
  info.user_location = l.text(9, 25);
  // Boards disagree on which non-zero value means ANSI; all of them mean more than plain text.
  if (auto g = l.num(10)) info.ansi = *g != 0;
  info.security = security_from(l.num(11));
  if (auto m = l.num(12)) info.minutes_left = minutes_from_minutes(*m);
  return info;
}

Info parse_chaintxt(const Lines &l) {
  Info info;
  info.user_alias = l.text(2, 35);
  info.user_name = l.text(3, 35);
  info.screen_length = screen_length_from(l.num(10));
  info.security = security_from(l.num(11));
  if (auto a = l.num(14)) info.ansi = *a != 0;
  // Only a readable 0 means local. A missing line must not, or a truncated file would turn a
  // remote caller into a console visit.
  if (auto remote = l.num(15); remote && *remote == 0) info.local = true;
  if (auto s = l.num(16)) info.minutes_left = minutes_from_seconds(*s);
  if (l.word(20) == "KB")
    info.local = true;
  else
    info.baud = baud_from(l.num(20));
  if (!info.baud) info.baud = baud_from(l.num(31));
  if (auto port = l.num(21); port && *port >= 1 && *port <= 256)
    info.port = static_cast<int>(*port - 1);
  info.system_name = l.text(22, 39);
  info.sysop_name = l.text(23, 39);
  return info;
}

Info parse_sfdoors(const Lines &l) {
  Info info;
  info.user_name = l.text(2, 35);
  // A readable 0 means local, while a negative speed passes through baud_from and leaves baud
  // empty without marking the visit local.
  if (auto b = l.num(5)) {
    if (*b == 0)
      info.local = true;
    else
      info.baud = baud_from(b);
  }
  if (auto port = l.num(6); port && *port >= 1 && *port <= 256)
    info.port = static_cast<int>(*port - 1);
  if (auto m = l.num(7)) info.minutes_left = minutes_from_minutes(*m);
  std::string a = l.word(10);
  if (a == "TRUE") info.ansi = true;
  if (a == "FALSE") info.ansi = false;
  info.security = security_from(l.num(11));
  info.node = node_from(l.num(24));
  info.user_location = l.text(32, 25);
  return info;
}

Info parse_callinfo(const Lines &l) {
  Info info;
  info.user_name = l.text(1, 35);
  info.user_location = l.text(3, 25);
  info.security = security_from(l.num(4));
  if (auto m = l.num(5)) info.minutes_left = minutes_from_minutes(*m);
  std::string colour = l.word(6);
  if (colour == "COLOR") info.ansi = true;
  if (colour == "MONO") info.ansi = false;
  info.screen_length = screen_length_from(l.num(23));
  if (l.word(28) == "LOCAL") info.local = true;
  apply_com(info, l.at(29));
  info.baud = baud_from(l.num(31));
  if (!info.baud) {
    // Indexed by the code itself: 3 gives 9600. The zero entries are codes without a speed here,
    // and baud_from turns them into an empty value.
    static const std::array<long long, 8> kSpeedCode = {2400, 300, 1200, 9600, 19200, 0, 38400, 0};
    if (auto code = l.num(2); code && *code >= 0 && *code < 8)
      info.baud = baud_from(kSpeedCode[static_cast<size_t>(*code)]);
  }
  info.node = node_from(l.num(35));
  return info;
}

// WWIV names itself on DOOR32.SYS line 4 and writes line 9 in seconds (60 x the minutes left),
// where the standard and every other board write minutes.
bool door32_in_seconds(const Lines &l) {
  auto id = l.at(4);
  // Matches the start of the line only, so a version after the name does no harm.
  return id && starts_with_nocase(trim(*id), "WWIV");
}

Info parse_door32(const Lines &l) {
  Info info;
  if (auto t = l.num(1)) info.comm_type = static_cast<int>(std::clamp<long long>(*t, -1, 255));
  // The cap is INT_MAX because long has 32 bits on some platforms, Windows among them, and
  // leading_number can return far larger values.
  if (auto h = l.num(2)) info.handle = static_cast<long>(std::clamp<long long>(*h, -1, INT_MAX));
  std::optional<long long> speed = l.num(3);
  info.baud = baud_from(speed);
  info.user_name = l.text(6, 35);
  info.user_alias = l.text(7, 35);
  info.security = security_from(l.num(8));
  // The board name matters for small values: 600 is 10 minutes from WWIV but 600 minutes from
  // another board. From 1441 up both paths divide by 60.
  if (auto m = l.num(9))
    info.minutes_left = door32_in_seconds(l) ? minutes_from_seconds(*m) : minutes_from_minutes(*m);
  if (auto e = l.num(10)) {
    // Numbers below 0 or above 4 match neither test and leave ansi empty.
    if (*e == 0) info.ansi = false;
    if (*e >= 1 && *e <= 4) info.ansi = true;  // Avatar, RIP and beyond all fall back to ANSI
  }
  info.node = node_from(l.num(11));
  // Type 0 is the console unless a connection speed says a caller is on standard I/O.
  if (info.comm_type == 0 && !info.baud) info.local = true;
  return info;
}

// EXITINFO.BBS: a packed little-endian record whose size tells the board family.
enum class Layout { kUnknown, kRa2, kQuick };

// The exact size is the only bounds check for this format. The readers below index without
// testing, so every offset used for a layout must lie within the smallest size listed for it.
Layout exitinfo_layout(size_t size) {
  switch (size) {
    case 2363:
      return Layout::kRa2;
    case 644:
    case 693:
    case 903:
    case 1868:  // the RA 1.1x record agrees with QuickBBS over every field read here
      return Layout::kQuick;
    default:
      return Layout::kUnknown;
  }
}

struct ExitOffsets {
  size_t location, security, elapsed, screen_length, time_limit, attribute;
  size_t alias;  // 0: none
};

ExitOffsets exitinfo_offsets(Layout layout) {
  // Values follow the member order of ExitOffsets, so reordering the struct would silently mix up
  // the fields.
  if (layout == Layout::kRa2) return {277, 691, 721, 723, 1293, 675, 507};
  return {277, 373, 387, 389, 435, 360, 0};
}

unsigned word_at(std::string_view b, size_t off) {
  // Going through uint8_t stops a char above 127 from being sign-extended into the high bits.
  // Bytes 0x68 0x01 read as 360.
  return static_cast<uint8_t>(b[off]) |
         (static_cast<unsigned>(static_cast<uint8_t>(b[off + 1])) << 8);
}

int int16_at(std::string_view b, size_t off) {
  unsigned w = word_at(b, off);
  // Undoes two's complement by hand: 0xFFFF gives -1 and 0x8000 gives -32768.
  return w >= 0x8000 ? static_cast<int>(w) - 0x10000 : static_cast<int>(w);
}

// Low byte first, the inverse of word_at. It overwrites two bytes in place, so the record keeps
// its size.
void put_word(std::string &b, size_t off, unsigned v) {
  b[off] = static_cast<char>(v & 0xFF);
  b[off + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// A Pascal string[max]: a length byte, then the characters; bytes past the length are junk.
std::optional<std::string> pascal_at(std::string_view b, size_t off, size_t max) {
  // A damaged length byte is held to the field's width: 200 in a field of 35 reads 35 characters
  // and does not run into the next field.
  size_t len = std::min<size_t>(static_cast<uint8_t>(b[off]), max);
  std::string s = clean_text(b.substr(off + 1, len), max);
  if (s.empty()) return std::nullopt;
  return s;
}

Info parse_exitinfo(std::string_view b) {
  Info info;
  Layout layout = exitinfo_layout(b.size());
  // Nothing has been read yet, so an unknown size returns an Info with valid still false.
  if (layout == Layout::kUnknown) return info;
  info.valid = true;
  ExitOffsets o = exitinfo_offsets(layout);
  unsigned baud = word_at(b, 0);
  if (baud == 0)
    info.local = true;
  else
    info.baud = baud == 11520 ? 115200 : baud;  // 115200 does not fit the 16-bit field
  // The name lies at the same offset in both layouts, so it is not part of ExitOffsets.
  info.user_name = pascal_at(b, 241, 35);
  info.user_location = pascal_at(b, o.location, 25);
  if (o.alias) info.user_alias = pascal_at(b, o.alias, 35);
  info.security = word_at(b, o.security);
  bool ansi = (static_cast<uint8_t>(b[o.attribute]) & 0x08) != 0;
  // In two of the sizes a separate byte can also switch ANSI on; either source is enough.
  if (b.size() == 903) ansi = ansi || b[701] != 0;
  if (b.size() == 693) ansi = ansi || b[692] != 0;
  info.ansi = ansi;
  info.screen_length = screen_length_from(word_at(b, o.screen_length));
  // RemoteAccess keeps the limit as a Word, QuickBBS as an Integer.
  long long limit = layout == Layout::kRa2 ? word_at(b, o.time_limit) : int16_at(b, o.time_limit);
  // This limit is in minutes by definition, so no seconds test applies: 32767 becomes 1440, not
  // 546. A negative limit gives 0.
  info.minutes_left = static_cast<int>(std::clamp<long long>(limit, 0, kDayMinutes));
  return info;
}

// One remaining-time field of a text file: its line and the unit it is written in.
struct TimeField {
  size_t line;
  bool seconds;  // else minutes, unless the value itself says seconds
};

// Must name the same lines and units as the parser for each kind, or rewrite() would change a
// field that parse() does not read as time. kExitinfo is handled apart and gives an empty list.
std::vector<TimeField> time_fields(Kind kind, const Lines &l) {
  switch (kind) {
    case Kind::kDoorSys:
      if (is_six_line_doorsys(l)) return {{4, false}};
      return {{18, true}, {19, false}};
    case Kind::kDorinfo:
      return {{12, false}};
    case Kind::kChainTxt:
      return {{16, true}};
    case Kind::kSfdoors:
      return {{7, false}};
    case Kind::kCallinfo:
      return {{5, false}};
    case Kind::kDoor32:
      return {{9, door32_in_seconds(l)}};
    default:
      return {};
  }
}

}  // namespace

std::vector<std::pair<size_t, size_t>> line_spans(std::string_view bytes) {
  std::vector<std::pair<size_t, size_t>> spans;
  // Everything from the ^Z on is outside every span, yet rewrite() keeps it because it edits a
  // full copy of the bytes.
  size_t end_of_text = bytes.find('\x1A');
  if (end_of_text == std::string_view::npos) end_of_text = bytes.size();
  size_t start = 0;
  size_t i = 0;
  while (i < end_of_text) {
    char c = bytes[i];
    if (c == '\r' || c == '\n') {
      spans.emplace_back(start, i);
      // CR LF is stepped over as one line end; otherwise each would add an empty line and shift
      // all later line numbers. "a\r\nb" gives [0,1) and [3,4).
      i += (c == '\r' && i + 1 < end_of_text && bytes[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  // Adds the last line when it has no line end. Text that does end with one gets no extra empty
  // line.
  if (start < end_of_text) spans.emplace_back(start, end_of_text);
  return spans;
}

std::optional<long long> leading_number(std::string_view text) {
  std::string_view t = trim(text);
  bool negative = false;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  // The digit must follow the sign directly, so "-" and "- 5" have no number.
  if (t.empty() || !std::isdigit(static_cast<unsigned char>(t.front()))) return std::nullopt;
  long long v = 0;
  constexpr long long kCap = 1000000000000LL;
  for (char c : t) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    // Growth stops once v reaches the cap. The largest step is from just below it to about ten
    // times it, which fits a long long, and the min afterwards brings the result back to the cap.
    if (v < kCap) v = v * 10 + (c - '0');
  }
  v = std::min(v, kCap);
  return negative ? -v : v;
}

std::string clean_text(std::string_view text, size_t max) {
  std::string s;
  s.reserve(text.size());
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    // Bytes above 127 are kept, since accented letters in DOS code pages live there. The unsigned
    // comparison keeps them from counting as control characters.
    s.push_back(u < 32 || u == 127 ? ' ' : c);
  }
  std::string_view t = trim(s);
  // Trimmed again because the cut may fall just after a blank: "Ann Lee" cut to 4 is "Ann ", which
  // becomes "Ann".
  t = trim(t.substr(0, std::min(max, t.size())));
  return std::string(t);
}

Kind kind_of_name(std::string_view name) {
  std::string n = upper(name);
  if (n == "DOOR32.SYS") return Kind::kDoor32;
  if (n == "DOOR.SYS") return Kind::kDoorSys;
  if (n == "EXITINFO.BBS") return Kind::kExitinfo;
  if (n == "CHAIN.TXT") return Kind::kChainTxt;
  if (n == "SFDOORS.DAT") return Kind::kSfdoors;
  if (n == "CALLINFO.BBS") return Kind::kCallinfo;
  // The length check fixes the name to one character between DORINFO and .DEF, so n[7] is that
  // character and both comparisons stay in range.
  if (n.size() == 12 && n.compare(0, 7, "DORINFO") == 0 && n.compare(8, 4, ".DEF") == 0 &&
      std::isalnum(static_cast<unsigned char>(n[7])))
    return Kind::kDorinfo;
  return Kind::kNone;
}

Kind sniff(std::string_view bytes) {
  // Size alone is not proof, as a text file may happen to have 644 bytes. A byte below 9 is rare
  // in text, where tab, LF and CR are the usual control codes, but common in a binary record.
  if (exitinfo_layout(bytes.size()) != Layout::kUnknown &&
      std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<uint8_t>(c) < 9; }))
    return Kind::kExitinfo;
  Lines l(bytes);
  auto is_num = [&](size_t n) { return l.num(n).has_value(); };
  // Stricter than com_number alone: a bare digit or LOCAL does not count, because such lines occur
  // in other formats too.
  auto is_com = [&](size_t n) {
    auto s = l.at(n);
    return s && starts_with_nocase(trim(*s), "COM") && com_number(*s);
  };
  std::string first = l.word(1);
  // The tests run in order and the first match wins. Line counts overlap between formats, so each
  // test also needs typical content on fixed lines.
  if (l.count() >= 9 && l.count() <= 13 && (first == "0" || first == "1" || first == "2") &&
      is_num(2) && is_num(3))
    return Kind::kDoor32;
  if (l.count() >= 12 && l.count() <= 14 && is_com(4) && is_num(5)) return Kind::kDorinfo;
  if (l.count() >= 20 && is_com(1)) return Kind::kDoorSys;
  std::string colour = l.word(6);
  if (l.count() >= 29 && (colour == "COLOR" || colour == "MONO") && is_com(29))
    return Kind::kCallinfo;
  std::string ansi = l.word(10);
  if (l.count() >= 24 && is_num(1) && (ansi == "TRUE" || ansi == "FALSE")) return Kind::kSfdoors;
  if (l.count() >= 30 && is_num(1) && (l.word(20) == "KB" || is_num(20)) && is_num(16))
    return Kind::kChainTxt;
  return Kind::kNone;
}

// Node 12 gives DORINFOB, DORINFOC, then DORINFO1, since one scheme starts its letters at node 11
// and the other at node 10. Node 10 gives 0, A, 1. Node 1 gets its single name once.
std::vector<std::string> dorinfo_names(int node) {
  std::vector<std::string> names;
  auto name = [](char c) { return std::string("DORINFO") + c + ".DEF"; };
  if (node >= 1 && node <= 9) names.push_back(name(static_cast<char>('0' + node)));
  if (node == 10) names.push_back(name('0'));
  if (node >= 11 && node <= 36) names.push_back(name(static_cast<char>('A' + node - 11)));
  if (node >= 10 && node <= 15) names.push_back(name(static_cast<char>('A' + node - 10)));
  if (node != 1) names.push_back(name('1'));
  return names;
}

Info parse(Kind kind, std::string_view bytes) {
  // The binary record is handled before any line splitting, and parse_exitinfo sets valid itself.
  if (kind == Kind::kExitinfo) return parse_exitinfo(bytes);
  Lines l(bytes);
  Info info;
  switch (kind) {
    case Kind::kDoorSys:
      info = parse_doorsys(l);
      break;
    case Kind::kDorinfo:
      info = parse_dorinfo(l);
      break;
    case Kind::kChainTxt:
      info = parse_chaintxt(l);
      break;
    case Kind::kSfdoors:
      info = parse_sfdoors(l);
      break;
    case Kind::kCallinfo:
      info = parse_callinfo(l);
      break;
    case Kind::kDoor32:
      info = parse_door32(l);
      break;
    default:
      return info;
  }
  info.valid = has_text(l);
  // Done after the parser so that it works for every text format: a file with only an alias still
  // names the caller.
  if (!info.user_name && info.user_alias) info.user_name = info.user_alias;
  // Keeps the rule that a local visit has no speed, whichever line marked it local and in whatever
  // order the lines were read.
  if (info.local) info.baud.reset();
  return info;
}

std::optional<std::string> rewrite(Kind kind, std::string_view bytes, int used_minutes) {
  // Negative use counts as 0. The upper bound keeps used * 60 small, so the subtraction below
  // cannot overflow.
  long long used = std::clamp(used_minutes, 0, 100000);
  std::string out(bytes);
  if (kind == Kind::kExitinfo) {
    Layout layout = exitinfo_layout(bytes.size());
    if (layout == Layout::kUnknown) return std::nullopt;
    if (used == 0) return out;
    ExitOffsets o = exitinfo_offsets(layout);
    // The board charges the caller from the minutes used today; the time limit follows.
    long long elapsed = int16_at(bytes, o.elapsed);
    // The sum is held to the signed 16-bit range, then masked to its bit pattern: -5 plus 3 is -2,
    // stored as 0xFFFE.
    put_word(out, o.elapsed,
             static_cast<unsigned>(std::clamp<long long>(elapsed + used, -32768, 32767)) & 0xFFFF);
    long long limit =
        layout == Layout::kRa2 ? word_at(bytes, o.time_limit) : int16_at(bytes, o.time_limit);
    // A limit of 0 or less is left as it stands; a positive one stops at 0 instead of wrapping
    // around.
    if (limit > 0)
      put_word(out, o.time_limit, static_cast<unsigned>(std::max<long long>(limit - used, 0)));
    return out;
  }
  if (kind == Kind::kNone) return std::nullopt;
  Lines l(bytes);
  std::vector<std::pair<size_t, size_t>> spans = line_spans(bytes);
  // Splice from the last field backwards so earlier offsets stay valid.
  std::vector<TimeField> fields = time_fields(kind, l);
  // New numbers can be shorter, as when 100 becomes 95, and the spans index the original bytes.
  // Working from the highest line down means a splice moves only text already dealt with.
  std::sort(fields.begin(), fields.end(), [](auto &a, auto &b) { return a.line > b.line; });
  for (const TimeField &f : fields) {
    if (f.line > spans.size()) continue;
    auto [begin, end] = spans[f.line - 1];
    size_t p = begin;
    while (p < end && (bytes[p] == ' ' || bytes[p] == '\t')) ++p;
    size_t digits = p;
    // p stays on the plus sign, so the splice replaces sign and digits together and the new number
    // is written without it.
    if (digits < end && bytes[digits] == '+') ++digits;
    size_t q = digits;
    while (q < end && std::isdigit(static_cast<unsigned char>(bytes[q]))) ++q;
    if (q == digits) continue;  // no number, or a negative one: nothing to take from
    long long value = *leading_number(bytes.substr(digits, q - digits));
    // Uses the same test as the parser, so both read the unit alike. With 10 minutes used, 5400 in
    // a minutes field becomes 4800, while 90 becomes 80.
    bool seconds = f.seconds || looks_like_seconds(value);
    long long now = std::max<long long>(value - used * (seconds ? 60 : 1), 0);
    // An unchanged value is not rewritten, which preserves padding such as "0090" when no time was
    // used.
    if (now == value) continue;
    // Blanks before p and any text after the digits stay in place.
    out.replace(p, q - p, std::to_string(now));
  }
  return out;
}

}  // namespace door::drop
