// A whole game on an arbitrary key stream, under a virtual clock: after every command (at every
// wait for the caller) the three pile arrays must hold a sound Klondike table with each of the
// 52 cards exactly once, the score must count the suit piles, and no byte 255 may reach the
// caller.
//
// Input: byte 0 flags, bytes 1-2 the deal's seed, then the caller's keys (see Script below).
// The piles are found without any hook in the game: the link wraps SolitRedrawTableau
// (-Wl,--wrap=SolitRedrawTableau), which the play loop calls with all three arrays and the score
// at the start of every deal.
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "door.h"
#include "fakes.h"
#include "solitare.h"
#include "testing.h"

extern "C" void __real_SolitRedrawTableau(tCards *pCard, tCards *pCardColumn, tCards *aSuits,
                                          int *iSolitScore);

namespace {

struct Piles {
  tCards *deck = nullptr;
  tCards *columns = nullptr;
  tCards *suits = nullptr;
  int *score = nullptr;
  int last_on_suits = 0;
};
Piles g_piles;

[[noreturn]] void fault(const std::string &what) {
  std::fprintf(stderr, "fuzz_game: %s\n", what.c_str());
  std::abort();
}

// The suit pile a card belongs on, from its glyph: 0 to 3, or -1 for a damaged card.
int suit_of(int16_t glyph) {
  if (glyph >= 3 && glyph <= 6) return glyph - 3;
  const char *letters = "hdcs";
  for (int i = 0; i < 4; ++i)
    if (glyph == letters[i]) return i;
  return -1;
}

std::string rank_text(int rank) {
  static const char *const kNames[14] = {"",  "A", "2", "3",  "4", "5", "6",
                                         "7", "8", "9", "10", "J", "Q", "K"};
  return kNames[rank];
}

// Checks one pile of `slots` slots: cards from slot 0 on, each intact, then only empty slots.
// Returns the card count; seen counts each card by rank and suit.
int walk(const tCards *pile, int slots, const char *name, int seen[14][4]) {
  static const tCards kEmpty{};
  int n = 0;
  while (n < slots && pile[n].iCardValue != 0) {
    const tCards &c = pile[n];
    int suit = suit_of(c.iCardSuit);
    if (c.iCardValue < 1 || c.iCardValue > 13 || suit < 0 || c.iCardColour != (suit < 2 ? 0 : 1))
      fault(std::string(name) + ": damaged card in slot " + std::to_string(n));
    std::string face = rank_text(c.iCardValue) + static_cast<char>(c.iCardSuit);
    if (std::string(c.szCardFace, strnlen(c.szCardFace, sizeof c.szCardFace)) != face)
      fault(std::string(name) + ": face text does not match the card in slot " + std::to_string(n));
    if (std::strcmp(c.szODColour, suit < 2 ? "`red white`" : "`black white`") != 0)
      fault(std::string(name) + ": colour mark-up does not match the card");
    seen[c.iCardValue][suit]++;
    ++n;
  }
  for (int i = n; i < slots; ++i)
    if (std::memcmp(&pile[i], &kEmpty, sizeof kEmpty) != 0)
      fault(std::string(name) + ": something after the pile's end, in slot " + std::to_string(i));
  return n;
}

void check_table() {
  Piles &p = g_piles;
  if (p.deck == nullptr) return;
  int seen[14][4] = {};

  int heap = walk(p.deck, DECK_SLOTS, "heap", seen);
  for (int i = 0; i < heap; ++i)
    if (p.deck[i].bCardFaceUp) fault("heap: a card lies face up");

  for (int c = 0; c < COLUMN_COUNT; ++c) {
    const tCards *col = p.columns + PILE_SLOTS * c;
    std::string name = "column " + std::to_string(c);
    int n = walk(col, PILE_SLOTS, name.c_str(), seen);
    if (c == 0) {
      for (int i = 0; i < n; ++i)
        if (!col[i].bCardFaceUp) fault("discard pile: a card lies face down");
      if (n + heap > 24) fault("heap and discard pile hold more than 24 cards");
      continue;
    }
    int up = 0;
    while (up < n && !col[up].bCardFaceUp) ++up;
    if (n > 0 && up == n) fault(name + ": its last card is face down");
    if (up > 6) fault(name + ": more face-down cards than were dealt");
    for (int j = up + 1; j < n; ++j) {
      if (!col[j].bCardFaceUp) fault(name + ": a face-down card inside the run");
      if (col[j].iCardValue != col[j - 1].iCardValue - 1)
        fault(name + ": the run does not descend");
      if (col[j].iCardColour == col[j - 1].iCardColour)
        fault(name + ": the run does not alternate");
    }
  }

  int on_suits = 0;
  for (int s = 0; s < SUIT_COUNT; ++s) {
    const tCards *pile = p.suits + PILE_SLOTS * s;
    std::string name = "suit pile " + std::to_string(s);
    int n = walk(pile, PILE_SLOTS, name.c_str(), seen);
    for (int i = 0; i < n; ++i) {
      if (pile[i].iCardValue != i + 1) fault(name + ": does not rise from the Ace");
      if (suit_of(pile[i].iCardSuit) != s) fault(name + ": holds a card of another suit");
    }
    on_suits += n;
  }

  for (int rank = 1; rank <= 13; ++rank)
    for (int suit = 0; suit < 4; ++suit)
      if (seen[rank][suit] != 1)
        fault("rank " + std::to_string(rank) + " of suit " + std::to_string(suit) + " is there " +
              std::to_string(seen[rank][suit]) + " times");
  if (*p.score != on_suits)
    fault("score " + std::to_string(*p.score) + " with " + std::to_string(on_suits) +
          " cards on the suit piles");
  // Nothing leaves the suit piles; only a new deal empties them.
  if (on_suits < p.last_on_suits && on_suits != 0) fault("a card left the suit piles");
  p.last_on_suits = on_suits;
}

// The caller's keys. Each input byte b:
//   below 0xE0  one key of kKeys (itself when it is one), typed when the door next waits;
//   0xE0-0xEE   the caller sits idle for ((b & 15) + 1) * 15 seconds (time warnings, time-out);
//   0xEF        the caller hangs up;
//   0xF0-0xF7   the next byte as it is, typed at the next wait (ESC, NUL, 255, anything);
//   0xF8-0xFF   the next key of kKeys typed ahead, at once (read during pauses and painting).
// When the script runs out the caller leaves the way a player would (quit, yes, no new deal),
// and hangs up if that does not end the game. Every key comes kReactionMs after the door waits.
const char kKeys[] = "<>,. 01234567NTH?RQSAYN\ryn\x1B";

const char kWayOut[] = "QYNN";
const int kWayOutKeys = 64;

// Each key comes this long after the door begins to wait for it: the caller's reaction.
constexpr int64_t kReactionMs = 50;

std::vector<fakes::Input> parse_script(const uint8_t *data, size_t size) {
  std::vector<fakes::Input> script;
  const size_t nkeys = sizeof kKeys - 1;
  auto key = [&](char k) {
    fakes::Input in;
    in.bytes = std::string(1, k);
    in.after_ms = kReactionMs;
    script.push_back(in);
  };
  for (size_t i = 0; i < size; ++i) {
    uint8_t b = data[i];
    if (b < 0xE0) {
      // A key of the list stands for itself, so that seeds can be written by hand.
      key(b != 0 && std::strchr(kKeys, b) != nullptr ? static_cast<char>(b) : kKeys[b % nkeys]);
    } else if (b < 0xEF) {
      fakes::Input idle;  // nothing typed for a while: the next wait is answered by silence
      idle.after_ms = ((b & 15) + 1) * 15000LL;
      script.push_back(idle);
    } else if (b == 0xEF) {
      fakes::Input drop;
      drop.hang_up = true;
      script.push_back(drop);
    } else if (i + 1 < size) {
      uint8_t next = data[++i];
      if (b < 0xF8) {
        key(static_cast<char>(next));
      } else {
        fakes::Input ahead;
        ahead.bytes = std::string(1, kKeys[next % nkeys]);
        ahead.ahead = true;
        script.push_back(ahead);
      }
    }
  }
  for (int k = 0; k < kWayOutKeys; ++k) key(kWayOut[k % (sizeof kWayOut - 1)]);
  return script;  // then the line drops, if the game has not ended
}

// The caller: no byte 255 may reach it.
class ScriptedCaller : public fakes::ScriptedLine {
 public:
  bool utf8 = false;

 protected:
  void on_write(const std::string &bytes) override {
    if (!utf8 && bytes.find('\xFF') != std::string::npos) fault("byte 255 sent to the caller");
  }
};

// The fake clock with the table's invariants checked at every sleep and wait.
class CheckingClock : public fakes::VirtualClock {
 public:
  CheckingClock() : fakes::VirtualClock(0, fakes::WhenExhausted::kHangUp, false) {}

 protected:
  void on_wait(bool) override {
    check_table();
    if (trace_) show();
  }
  void on_sleep() override { check_table(); }

 private:
  // FUZZ_GAME_TRACE=1 prints the caller's screen at every wait, for reading a reproducer.
  void show() {
    const door::Screen &s = door::testing::screen();
    std::fprintf(stderr, "--- %lld ms\n", static_cast<long long>(mono_ms()));
    for (int r = 0; r < 24; ++r) {
      std::string row;
      for (int c = 0; c < 80; ++c) {
        unsigned char ch = s.cells[r][c].ch;
        row += ch >= 32 && ch < 127 ? static_cast<char>(ch) : ch == 0 ? ' ' : '#';
      }
      while (!row.empty() && row.back() == ' ') row.pop_back();
      std::fprintf(stderr, "%s\n", row.c_str());
    }
  }
  bool trace_ = std::getenv("FUZZ_GAME_TRACE") != nullptr;
};

struct VisitEnded {};
[[noreturn]] void visit_ended(int) { throw VisitEnded{}; }

void remove_files(const std::string &dir) {
  for (const char *name : {"SOLITARE.DAT", "SOLITARE.LCK", "SOLITARE.NEW", "SOL_0001.LOG"})
    unlink((dir + name).c_str());
}

// The program directory of one visit, removed when the visit is over: libFuzzer may end the
// process without running static destructors, so nothing is left for the end of the process.
struct WorkDir {
  std::string path;
  WorkDir() {
#ifdef _WIN32
    // No memory file system to choose here: the system's temporary directory.
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    std::string stem = "fuzz-game-" + std::to_string(getpid()) + "-";
    for (unsigned n = 0; !ec && path.empty() && n < 1000; ++n) {
      std::filesystem::path dir = base / (stem + std::to_string(n));
      if (std::filesystem::create_directory(dir, ec)) path = dir.generic_string() + "/";
    }
    if (path.empty()) fault("no temporary directory");
#else
    // A memory file system keeps the score file's flush to disk cheap.
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string tmpl = base + "/fuzz-game-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) fault("no temporary directory");
    path = std::string(buf.data()) + "/";
#endif
  }
  ~WorkDir() {
    remove_files(path);
    rmdir(path.c_str());
  }
};

}  // namespace

extern "C" void __wrap_SolitRedrawTableau(tCards *pCard, tCards *pCardColumn, tCards *aSuits,
                                          int *iSolitScore) {
  g_piles.deck = pCard;
  g_piles.columns = pCardColumn;
  g_piles.suits = aSuits;
  g_piles.score = iSolitScore;
  __real_SolitRedrawTableau(pCard, pCardColumn, aSuits, iSolitScore);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  const unsigned seed = data[1] | (data[2] << 8);
  size_t at = 3;

  WorkDir work;
  const std::string &dir = work.path;
  // Flag 0x20: a score file of the next (byte * 4) bytes, as damaged as the input makes it.
  if ((flags & 0x20) && at < size) {
    size_t len = static_cast<size_t>(data[at++]) * 4;
    if (len > size - at) len = size - at;
    if (std::FILE *f = std::fopen((dir + "SOLITARE.DAT").c_str(), "wb")) {
      std::fwrite(data + at, 1, len, f);
      std::fclose(f);
    }
    at += len;
  }

  ScriptedCaller caller;
  caller.utf8 = (flags & 0x04) != 0;
  caller.is_socket = 1;  // a telnet connection: the filter stands in the way of every byte
  CheckingClock clock;
  clock.script = parse_script(data + at, size - at);
  clock.caller = &caller;
  g_piles = Piles{};

  door::testing::reset();
  door::testing::install_clock(&clock);
  door::testing::install_caller(&caller);
  door::testing::install_console(nullptr);
  door::testing::replace_exit(visit_ended);
  std::snprintf(od_control.user_name, sizeof od_control.user_name, "Night Owl");
  od_control.user_timelimit = (flags & 0x10) ? 4 : 60;
  od_control.baud = 38400;
  od_control.od_node = 1;
  od_control.user_ansi = 1;
  od_control.user_utf8 = caller.utf8 ? 1 : 0;
  od_control.od_time_msg_func = SolitTimeMsg;
  std::snprintf(od_control.od_logfile_name, sizeof od_control.od_logfile_name, "%sSOL_0001.LOG",
                dir.c_str());
  std::snprintf(gszFilePath, sizeof gszFilePath, "%s", dir.c_str());
  std::snprintf(gszScoreFile, sizeof gszScoreFile, "%sSOLITARE.DAT", dir.c_str());
  gbDebugLogFlg = (flags & 0x02) ? 1 : 0;
  gcHeartChar = 3, gcDiamondChar = 4, gcClubChar = 5, gcSpadeChar = 6;
  giTimeMsgFlg = 0;
  SolitStatusLineStart();
  door::testing::start_preset();
  srand(seed);

  try {
    // Flag 0x08: the glyph question first, as start-up asks it; flag 0x01: letters for suits.
    bool letters = (flags & 0x01) != 0;
    if (flags & 0x08) letters = LowASCIITest() == 0;
    if (letters) gcHeartChar = 'h', gcDiamondChar = 'd', gcClubChar = 'c', gcSpadeChar = 's';
    SolitPlayGame();
  } catch (const VisitEnded &) {
  }
  g_piles = Piles{};
  door::testing::reset();
  return 0;
}
