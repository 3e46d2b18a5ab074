// The line-economy benchmark: the bytes (and seconds at 2400 bps) the door sends for the game's
// typical screen changes and for several whole deals played as a caller plays them, for CP437
// and UTF-8 callers, beside ncurses on the same screens and two lower bounds; the instructions
// the encoder and ncurses's refresh execute on those screens (under callgrind); and the
// program's responsiveness at a real idle prompt. It prints figures; it judges nothing.
//
//   economy [--seed N] [--deals N] [--no-pty] [--idle SECONDS] [--probes N] [--dump NAME]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bound.h"
#include "curses_replay.h"
#include "encoder.h"
#include "exact.h"
#include "picture.h"
#include "record.h"
#include "responsiveness.h"
#include "solver.h"
#include "wrapterm.h"

extern char **environ;

namespace {

using bench::Frame;
using bench::Picture;
using bench::Recording;
using bench::Span;

// ---- The caller ----------------------------------------------------------------------------

// The column cursor's steps (as the game's cursor keys move it) from column `from` to `to`
// within a ring: the source ring is the discard pile and the tableau (0-7), the target ring the
// tableau and the suit piles (1-8). The keys, '>' or '<', the shorter way.
std::string cursor_keys(int from, int to, bool source) {
  auto step = [&](int c, bool right) {
    if (source) {
      if (right) return c > 6 ? 0 : c + 1;
      return c < 1 ? 7 : c > 7 ? 7 : c - 1;
    }
    if (right) return c > 7 ? 1 : c < 1 ? 1 : c + 1;
    return c < 2 ? 8 : c - 1;
  };
  std::string best;
  for (bool right : {true, false}) {
    std::string keys;
    for (int c = from; c != to && keys.size() < 9;) {
      c = step(c, right);
      keys += right ? '>' : '<';
    }
    if (best.empty() || keys.size() < best.size()) best = keys;
  }
  return best;
}

// The commands a caller types for the solver's moves: a turn of the heap is N; a move goes by
// the column cursor where that takes few keys (cursor keys at the first prompt, each a command
// of its own, then Enter; cursor keys at the second prompt, then Enter), else by the digits.
// Then the score table's any-key and "no more deals".
std::vector<std::string> caller_script(const std::vector<solver::Move> &moves) {
  std::vector<std::string> script;
  int cursor = 1;  // the game's column cursor at the start of a deal
  for (const solver::Move &m : moves) {
    if (m.kind == solver::Move::kDraw) {
      script.push_back("N");
      continue;
    }
    int target = m.kind == solver::Move::kToSuits ? 8 : m.to;
    std::string to_source = cursor_keys(cursor, m.from, true);
    std::string to_target = cursor_keys(m.from, target, false);
    if (to_source.size() + to_target.size() <= 3) {
      for (char k : to_source) script.push_back(std::string(1, k));
      script.push_back("\r" + to_target + "\r");
    } else {
      script.push_back(m.keys());
    }
    cursor = target;
  }
  script.push_back(" ");
  script.push_back("N");
  return script;
}

struct Play {
  unsigned seed = 0;
  size_t moves = 0;
  std::vector<std::string> script;
  Recording rec;
};

// `deals` deals the solver wins, from seed `first` on, each played to its end in a visit.
std::vector<Play> play_deals(unsigned first, int deals) {
  std::vector<Play> plays;
  for (unsigned seed = first; static_cast<int>(plays.size()) < deals;) {
    solver::Found found = solver::find_winnable(seed, 200, 200000);
    if (!found.result.won) break;
    Play p;
    p.seed = found.seed;
    p.moves = found.result.moves.size();
    p.script = caller_script(found.result.moves);
    p.rec = bench::record_game(found.seed, p.script);
    plays.push_back(std::move(p));
    seed = found.seed + 1;
  }
  return plays;
}

// ---- Measuring -----------------------------------------------------------------------------

constexpr int kSetups = 4;
bench::CursesSetup setup_of(int k) { return bench::CursesSetup{(k & 1) != 0, (k & 2) == 0}; }

// The door's encoder as measured: CP437 or UTF-8, for a terminal that proved REP and save and
// restore of the cursor to the start-up probe, or for every terminal.
struct Variant {
  bool utf8 = false;
  bool proved = false;
};
constexpr Variant kVariants[4] = {{false, false}, {false, true}, {true, false}, {true, true}};

// The bounds: the narrow list (CP437), and the list with what every BBS terminal has besides,
// for CP437 and UTF-8.
constexpr bench::Vocabulary kBounds[3] = {{false, false}, {true, false}, {true, true}};

struct Measured {
  std::vector<size_t> ours[4];  // by variant
  std::vector<size_t> exact;    // CP437, no save: 0 when not computed
  std::vector<bench::FlushBound> bound[3];
  std::vector<size_t> curses[kSetups], curses_utf8[kSetups];
  std::vector<std::string> ours_out, curses_out, exact_out;
  bool replay_matches = true;
  bool exact_mismatch = false;
  std::string bound_error, wrap_error, curses_error;
  std::vector<double> flush_seconds;  // CP437 without save, each flush at its quickest
};

double cpu_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Runs f(i) for i in [0, n) on a few threads.
template <typename F>
void parallel(size_t n, F f) {
  unsigned threads = std::max(1u, std::min(6u, std::thread::hardware_concurrency()));
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (size_t i = next++; i < n; i = next++) f(i);
    });
  for (std::thread &t : pool) t.join();
}

std::string through_crlf_board(const std::string &out) {
  std::string rewritten;
  for (char b : out) {
    if (b == '\n') rewritten += '\r';
    rewritten += b;
  }
  return rewritten;
}

void replay(const Recording &rec, int vi, Measured &m, std::vector<door::Encoder> *states) {
  const Variant v = kVariants[vi];
  door::Encoder enc(door::kCallerRows);
  enc.use_save_restore(v.proved);
  enc.use_rep(v.proved);
  // The terminals: one that wraps at once and restores no colour, the same through a board
  // that sends LF as CR LF, and (for save and restore) one that restores the colour too; each
  // with what the variant's terminal proved, and no more.
  visit::WrapTerm term(door::kCallerRows, v.utf8), crlf(door::kCallerRows, v.utf8),
      colour(door::kCallerRows, v.utf8);
  colour.restore_colour_too(true);
  for (visit::WrapTerm *t : {&term, &crlf, &colour}) t->has(v.proved, v.proved);
  std::vector<size_t> &ours = m.ours[vi];
  for (const Frame &f : rec.frames) {
    if (f.restored) enc.forget();
    if (f.cleared) enc.cleared(f.clear_attr);
    if (states) states->push_back(enc);
    std::string out;
    enc.flush(f.screen, v.utf8, out);
    ours.push_back(out.size());
    if (!v.utf8 && !v.proved) {
      m.ours_out.push_back(out);
      if (out != f.sent) m.replay_matches = false;
    }
    term.feed(out);
    crlf.feed(through_crlf_board(out));
    colour.feed(out);
    if (m.wrap_error.empty()) {
      for (visit::WrapTerm *t : {&term, &crlf, &colour}) {
        if (m.wrap_error.empty()) m.wrap_error = t->error();
        if (m.wrap_error.empty()) m.wrap_error = t->compare(f.screen, "the caller's");
      }
      if (!m.wrap_error.empty())
        m.wrap_error += std::string(v.utf8 ? " (UTF-8" : " (CP437") +
                        (v.proved ? ", REP and save/restore)" : ")") + " at flush " +
                        std::to_string(ours.size() - 1);
    }
  }
}

Measured measure(const Recording &rec, bool with_exact) {
  Measured m;
  std::vector<Picture> pics;
  std::vector<bool> trust_nothing;
  std::vector<int> cleared;
  for (const Frame &f : rec.frames) {
    pics.push_back(bench::picture_of(f.screen));
    trust_nothing.push_back(f.restored);
    cleared.push_back(f.cleared ? f.clear_attr : -1);
  }
  std::vector<door::Encoder> states;
  for (int v = 0; v < 4; ++v) replay(rec, v, m, v == 0 ? &states : nullptr);

  {
    // Timed apart, fifteen times over: each flush's time is its least.
    m.flush_seconds.assign(rec.frames.size(), 1e9);
    for (int round = 0; round < 15; ++round) {
      door::Encoder enc(door::kCallerRows);
      std::string out;
      for (size_t i = 0; i < rec.frames.size(); ++i) {
        const Frame &f = rec.frames[i];
        double t0 = cpu_seconds();
        if (f.restored) enc.forget();
        if (f.cleared) enc.cleared(f.clear_attr);
        out.clear();
        enc.flush(f.screen, false, out);
        m.flush_seconds[i] = std::min(m.flush_seconds[i], cpu_seconds() - t0);
      }
    }
  }

  const size_t n = pics.size();
  m.exact.assign(n, 0);
  m.exact_out.assign(n, "");
  if (with_exact) {
    parallel(n, [&](size_t i) {
      m.exact[i] = bench::exact_optimum(states[i], rec.frames[i].screen, false, &m.exact_out[i]);
    });
    for (size_t i = 0; i < n; ++i)
      if (m.exact[i] != 0 && (m.exact_out[i].size() != m.exact[i] || m.exact[i] > m.ours[0][i]))
        m.exact_mismatch = true;
  }

  for (int k = 0; k < kSetups; ++k) {
    bench::CursesRun cr = bench::curses_bytes(pics, trust_nothing, cleared, setup_of(k));
    m.curses[k] = cr.bytes;
    m.curses_utf8[k] = cr.utf8_bytes;
    m.curses[k].resize(n, 0);
    m.curses_utf8[k].resize(n, 0);
    if (m.curses_error.empty()) m.curses_error = cr.error;
    if (k == 0) m.curses_out = cr.output;
  }

  for (auto &b : m.bound) b.assign(n, bench::FlushBound{});
  parallel(3 * n, [&](size_t job) {
    size_t i = job / 3, b = job % 3;
    bench::Start s;
    if (i > 0 && !rec.frames[i].restored) {
      const Picture &p = pics[i - 1];
      s.screen = &p;
      s.cursor_known = p.row != 0;
      s.row = p.row;
      s.col = p.col;
    }
    m.bound[b][i] = bench::flush_bound(s, pics[i], kBounds[b]);
  });
  // Each bound must lie at or below what is sent in its vocabulary: the narrow one below ours
  // without saving, the wider ones below ours for every terminal, and the exact optimum. REP
  // is in neither vocabulary: the variant that uses it is not held to them.
  for (size_t i = 0; i < n && m.bound_error.empty(); ++i) {
    auto check = [&](size_t bound, size_t sent, const char *what) {
      if (m.bound_error.empty() && bound > sent)
        m.bound_error = "flush " + std::to_string(i) + ": bound " + std::to_string(bound) +
                        " above " + what + " " + std::to_string(sent);
    };
    check(m.bound[1][i].bound, m.ours[0][i], "ours");
    check(m.bound[2][i].bound, m.ours[2][i], "ours (UTF-8)");
    if (m.exact[i] != 0) check(m.bound[1][i].bound, m.exact[i], "exact");
  }
  return m;
}

size_t sum(const std::vector<size_t> &v, Span s) {
  size_t n = 0;
  for (size_t i = s.first; i < s.last && i < v.size(); ++i) n += v[i];
  return n;
}

// One line of the tables: sums over spans of one or more recordings.
struct Row {
  std::string name;
  size_t flushes = 0;
  size_t ours[4] = {}, bound[3] = {}, curses[kSetups] = {}, curses_utf8[kSetups] = {};
  size_t exact = 0, ours_exact = 0, bound_exact = 0, exact_flushes = 0;
  bool whole = false;  // a whole deal or play: targets against the whole
  std::vector<std::pair<const Measured *, Span>> parts;

  void add(const Measured &m, Span s) {
    parts.push_back({&m, s});
    flushes += s.last - s.first;
    for (int v = 0; v < 4; ++v) ours[v] += sum(m.ours[v], s);
    for (int b = 0; b < 3; ++b)
      bound[b] += bench::chained_bound(m.bound[b], s.first, s.last, kBounds[b]);
    for (int k = 0; k < kSetups; ++k) {
      curses[k] += sum(m.curses[k], s);
      curses_utf8[k] += sum(m.curses_utf8[k], s);
    }
    for (size_t i = s.first; i < s.last && i < m.exact.size(); ++i) {
      if (m.exact[i] == 0 && m.ours[0][i] != 0) continue;
      exact += m.exact[i];
      ours_exact += m.ours[0][i];
      bound_exact += m.bound[1][i].bound;
      ++exact_flushes;
    }
  }
};

Row row_of(const std::string &name, const Measured &m, Span s) {
  Row r;
  r.name = name;
  r.add(m, s);
  return r;
}

double ratio(size_t a, size_t b) { return b == 0 ? 0 : static_cast<double>(a) / b; }
double seconds(size_t bytes, double bps) { return bytes * 10.0 / bps; }

void dump_row(const Row &r) {
  auto show = [](const char *who, const std::string &b) {
    std::printf("%s (%zu):\n  ", who, b.size());
    for (unsigned char ch : b) {
      if (ch == 27) {
        std::printf("\\e");
      } else if (ch < 32 || ch >= 127) {
        std::printf("\\x%02X", ch);
      } else {
        std::putchar(ch);
      }
    }
    std::printf("\n");
  };
  for (const auto &[m, s] : r.parts)
    for (size_t i = s.first; i < s.last; ++i) {
      std::printf("-- flush %zu\n", i);
      show("ours", m->ours_out[i]);
      if (m->exact[i] != 0) show("exact", m->exact_out[i]);
      if (i < m->curses_out.size())
        show("ncurses (setaf/setab, blanks as the window's)", m->curses_out[i]);
    }
}

// The targets: every transition within 1.25 x the wider bound, the whole play within 1.3 x
// it and at most 0.5 x the best ncurses set-up.
std::string targets(double vs_bound, double vs_curses, bool whole) {
  char buf[96];
  if (whole) {
    std::snprintf(buf, sizeof buf, "/bbs<=1.3 %s, /curs<=0.5 %s",
                  vs_bound <= 1.3 ? "met" : "MISSED", vs_curses <= 0.5 ? "met" : "MISSED");
  } else {
    std::snprintf(buf, sizeof buf, "/bbs<=1.25 %s", vs_bound <= 1.25 ? "met" : "MISSED");
  }
  return buf;
}

void print_tables(const std::vector<Row> &rows, int best_setup, int best_setup_utf8) {
  std::printf(
      "\nCP437 callers (ours: every terminal; rep+su: a terminal that proved REP and save and "
      "restore of the cursor)\n");
  std::printf("%-30s %5s | %6s %7s %6s | %6s %5s | %6s %6s | %6s | %6s %6s %6s %6s %6s  %s\n",
              "transition", "flush", "ours B", "2400 s", "rep+su", "exact", "of", "b.list", "b.bbs",
              "curs", "/list", "/bbs", "rs÷bbs", "/curs", "ex/bd", "targets (rep+su)");
  std::printf("%s\n", std::string(150, '-').c_str());
  for (const Row &r : rows) {
    char exact[16] = "-", of[16] = "", loose[16] = "-";
    if (r.exact_flushes > 0) {
      std::snprintf(exact, sizeof exact, "%zu", r.exact);
      std::snprintf(of, sizeof of, "%zu", r.exact_flushes);
      std::snprintf(loose, sizeof loose, "%.2f", ratio(r.exact, r.bound_exact));
    }
    size_t curs = r.curses[best_setup];
    std::printf(
        "%-30s %5zu | %6zu %7.2f %6zu | %6s %5s | %6zu %6zu | %6zu | %6.2f %6.2f %7.2f %6.2f %6s  "
        "%s\n",
        r.name.c_str(), r.flushes, r.ours[0], seconds(r.ours[0], 2400), r.ours[1], exact, of,
        r.bound[0], r.bound[1], curs, ratio(r.ours[0], r.bound[0]), ratio(r.ours[0], r.bound[1]),
        ratio(r.ours[1], r.bound[1]), ratio(r.ours[0], curs), loose,
        targets(ratio(r.ours[1], r.bound[1]), ratio(r.ours[1], curs), r.whole).c_str());
  }
  std::printf("\nUTF-8 callers\n");
  std::printf("%-30s %5s | %6s %7s %6s | %6s | %6s | %6s %7s %6s  %s\n", "transition", "flush",
              "ours B", "2400 s", "rep+su", "b.bbs", "curs", "/bbs", "rs÷bbs", "/curs",
              "targets (rep+su)");
  std::printf("%s\n", std::string(116, '-').c_str());
  for (const Row &r : rows) {
    size_t curs = r.curses_utf8[best_setup_utf8];
    std::printf("%-30s %5zu | %6zu %7.2f %6zu | %6zu | %6zu | %6.2f %7.2f %6.2f  %s\n",
                r.name.c_str(), r.flushes, r.ours[2], seconds(r.ours[2], 2400), r.ours[3],
                r.bound[2], curs, ratio(r.ours[2], r.bound[2]), ratio(r.ours[3], r.bound[2]),
                ratio(r.ours[2], curs),
                targets(ratio(r.ours[3], r.bound[2]), ratio(r.ours[3], curs), r.whole).c_str());
  }
}

// ---- Instructions, under callgrind ---------------------------------------------------------

// In a child under callgrind (collection off at the start): replays the plays' flushes with
// collection on only while `who` encodes them: 0-3 our encoder's variants, 4 + k ncurses's
// refresh in set-up k.
int instructions_child(unsigned seed, int deals, int who) {
  std::vector<Play> plays = play_deals(seed, deals);
  size_t bytes = 0;
  for (const Play &p : plays) {
    if (who < 4) {
      Variant v = kVariants[who];
      door::Encoder enc(door::kCallerRows);
      enc.use_save_restore(v.proved);
      enc.use_rep(v.proved);
      std::string out;
      for (const Frame &f : p.rec.frames) {
        out.clear();
        CALLGRIND_TOGGLE_COLLECT;
        if (f.restored) enc.forget();
        if (f.cleared) enc.cleared(f.clear_attr);
        enc.flush(f.screen, v.utf8, out);
        CALLGRIND_TOGGLE_COLLECT;
        bytes += out.size();
      }
    } else {
      std::vector<Picture> pics;
      std::vector<bool> trust;
      std::vector<int> cleared;
      for (const Frame &f : p.rec.frames) {
        pics.push_back(bench::picture_of(f.screen));
        trust.push_back(f.restored);
        cleared.push_back(f.cleared ? f.clear_attr : -1);
      }
      bench::CursesRun run = bench::curses_bytes(pics, trust, cleared, setup_of(who - 4));
      for (size_t n : run.bytes) bytes += n;
    }
  }
  std::printf("bytes %zu\n", bytes);
  return 0;
}

// The instructions counted in a callgrind child, or -1.
long long count_instructions(unsigned seed, int deals, int who, std::string &error) {
  char self[4096];
  ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) {
    error = "no path to this program";
    return -1;
  }
  self[len] = '\0';
  char tmpl[] = "/tmp/economy-callgrind-XXXXXX";
  const char *dir = mkdtemp(tmpl);
  if (dir == nullptr) {
    error = "no temporary directory";
    return -1;
  }
  std::string out = std::string(dir) + "/callgrind.out";
  std::string out_arg = "--callgrind-out-file=" + out;
  std::string seed_s = std::to_string(seed), deals_s = std::to_string(deals),
              who_s = std::to_string(who);
  const char *argv[] = {"valgrind",
                        "--tool=callgrind",
                        "--collect-atstart=no",
                        "-q",
                        out_arg.c_str(),
                        self,
                        "--instructions-child",
                        who_s.c_str(),
                        "--seed",
                        seed_s.c_str(),
                        "--deals",
                        deals_s.c_str(),
                        nullptr};
  pid_t pid;
  long long total = -1;
  // The child's own output (valgrind's notes) goes to a file beside the counts.
  std::string log = std::string(dir) + "/log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  int spawned =
      posix_spawnp(&pid, "valgrind", &actions, nullptr, const_cast<char **>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    error = "valgrind could not be started";
  } else {
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0)
        total = std::atoll(line.c_str() + line.find(':') + 1);
    if (total < 0) error = "callgrind wrote no totals";
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return total;
}

}  // namespace

int main(int argc, char **argv) {
  unsigned first_seed = 1;
  int deals = 3;
  bool pty = true;
  int idle_seconds = 60, probes = 10, child = -1;
  std::string dump;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--seed" && i + 1 < argc) {
      first_seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--deals" && i + 1 < argc) {
      deals = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--dump" && i + 1 < argc) {
      dump = argv[++i];
    } else if (a == "--no-pty") {
      pty = false;
    } else if (a == "--idle" && i + 1 < argc) {
      idle_seconds = std::atoi(argv[++i]);
    } else if (a == "--probes" && i + 1 < argc) {
      probes = std::atoi(argv[++i]);
    } else if (a == "--instructions-child" && i + 1 < argc) {
      child = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: %s [--seed N] [--deals N] [--no-pty] [--idle SECONDS] [--probes N] "
                   "[--dump NAME]\n",
                   argv[0]);
      return 2;
    }
  }
  if (child >= 0) return instructions_child(first_seed, deals, child);

  std::vector<Play> plays = play_deals(first_seed, deals);
  if (plays.empty()) {
    std::fprintf(stderr, "no winnable deal found from seed %u\n", first_seed);
    return 1;
  }
  const Play &first = plays[0];
  // Help and the score table from the first prompt of the first deal.
  Recording help = bench::record_game(first.seed, {"H", " ", " ", " ", " "});
  Recording top = bench::record_game(first.seed, {"T", " "});

  size_t commands = 0, keys = 0, flushes = 0;
  std::printf("Line economy: %zu deals played to a win as a caller plays them\n", plays.size());
  for (const Play &p : plays) {
    size_t cursor = 0, k = 0;
    for (const std::string &c : p.script) {
      k += c.size();
      for (char ch : c) cursor += ch == '<' || ch == '>';
    }
    commands += p.script.size();
    keys += k;
    flushes += p.rec.frames.size();
    std::printf("  seed %u: %zu moves, %zu commands, %zu keys (%zu cursor keys), %zu flushes%s\n",
                p.seed, p.moves, p.script.size(), k, cursor, p.rec.frames.size(),
                p.rec.game_returned ? "" : " (the game did not return: script short)");
    if (!p.rec.error.empty()) std::printf("    %s\n", p.rec.error.c_str());
  }
  {
    // Once per visit, before any picture: not in the rows below, which are the game's flushes.
    std::printf(
        "\nThe start-up probe, once per visit (a CP437 terminal that answers, without REP, "
        "save/restore or answerback):\n");
    const char *names[] = {"character set tested", "-CP437 (answerback only)", "-UTF8"};
    const bench::ProbedCharset sets[] = {bench::ProbedCharset::kFindOut,
                                         bench::ProbedCharset::kCp437, bench::ProbedCharset::kUtf8};
    for (int k = 0; k < 3; ++k) {
      bench::ProbeCost known = bench::probe_cost(sets[k], true);
      bench::ProbeCost found = bench::probe_cost(sets[k], false);
      std::printf("  %-26s ANSI known: %3zu bytes, %d round trip%s; found out: %3zu bytes, %d\n",
                  names[k], known.bytes, known.round_trips, known.round_trips == 1 ? " " : "s",
                  found.bytes, found.round_trips);
    }
  }
  std::fflush(stdout);

  std::vector<Measured> ms;
  for (size_t i = 0; i < plays.size(); ++i) ms.push_back(measure(plays[i].rec, true));
  Measured mh = measure(help, true), mt = measure(top, true);
  std::vector<const Measured *> all;
  for (const Measured &m : ms) all.push_back(&m);
  all.push_back(&mh);
  all.push_back(&mt);
  for (const Measured *m : all) {
    if (!m->curses_error.empty()) std::printf("  ncurses: %s\n", m->curses_error.c_str());
    if (!m->wrap_error.empty()) std::printf("  WRONG: %s\n", m->wrap_error.c_str());
    if (m->exact_mismatch) std::printf("  WRONG: an exact optimum is not what its order sends\n");
    if (!m->bound_error.empty())
      std::printf("  WRONG: the bound is not a bound: %s\n", m->bound_error.c_str());
    if (!m->replay_matches)
      std::printf("  WARNING: the replay differs from what the door sent (recording is off)\n");
  }

  // The transitions, from the first deal: the first command of each kind.
  const Measured &m0 = ms[0];
  const Recording &r0 = first.rec;
  auto first_command = [&](auto is) {
    for (size_t k = 0; k < first.script.size(); ++k)
      if (is(first.script[k])) return static_cast<int>(k);
    return -1;
  };
  auto digit = [](char c) { return c >= '1' && c <= '7'; };
  int col = first_command(
      [&](const std::string &c) { return c.size() == 2 && digit(c[0]) && digit(c[1]); });
  int col_cursor = first_command([&](const std::string &c) {
    return c.size() > 2 && c[0] == '\r' && c.find_first_of("<>") != std::string::npos;
  });
  int suit = first_command([&](const std::string &c) { return c.size() == 2 && c[1] == 'S'; });
  int turn = first_command([](const std::string &c) { return c == "N"; });
  int trip = first_command([](const std::string &c) { return c == "<" || c == ">"; });

  std::vector<Row> rows;
  rows.push_back(row_of("first frame of a dealt table", m0, bench::frames_after_key(r0, -1)));
  if (col >= 0)
    rows.push_back(
        row_of("column move (" + first.script[col] + ")", m0, bench::frames_of_command(r0, col)));
  if (col_cursor >= 0) {
    std::string keys_shown;
    for (char c : first.script[col_cursor])
      keys_shown += c == '\r' ? std::string("Enter ") : std::string(1, c) + " ";
    keys_shown.pop_back();
    rows.push_back(row_of("  by the cursor (" + keys_shown + ")", m0,
                          bench::frames_of_command(r0, col_cursor)));
  }
  if (suit >= 0)
    rows.push_back(row_of("move to the suit piles (" + first.script[suit] + ")", m0,
                          bench::frames_of_command(r0, suit)));
  if (turn >= 0) {
    Span t = bench::frames_of_command(r0, turn);
    rows.push_back(row_of("heap turn (N)", m0, t));
    if (t.last > t.first) rows.push_back(row_of("  its echo", m0, Span{t.first, t.first + 1}));
  }
  if (trip >= 0)
    rows.push_back(
        row_of("cursor key (" + first.script[trip] + ")", m0, bench::frames_of_command(r0, trip)));
  rows.push_back(row_of("help page 1 (H)", mh, bench::frames_after_key(help, 0)));
  rows.push_back(row_of("back from help", mh, bench::frames_after_key(help, 4)));
  rows.push_back(row_of("high-score table (T)", mt, bench::frames_after_key(top, 0)));
  rows.push_back(row_of("back from the table", mt, bench::frames_after_key(top, 1)));
  Row whole;
  whole.name = "whole play (" + std::to_string(plays.size()) + " deals, " +
               std::to_string(commands) + " cmds)";
  whole.whole = true;
  for (size_t i = 0; i < plays.size(); ++i) {
    Row d = row_of("deal " + std::to_string(i + 1) + " (seed " + std::to_string(plays[i].seed) +
                       ", " + std::to_string(plays[i].script.size()) + " cmds)",
                   ms[i], Span{0, plays[i].rec.frames.size()});
    d.whole = true;
    rows.push_back(d);
    whole.add(ms[i], Span{0, plays[i].rec.frames.size()});
  }
  rows.push_back(whole);

  // The best ncurses set-up: the fewest bytes over the whole play.
  int best = 0, best_utf8 = 0;
  for (int k = 1; k < kSetups; ++k) {
    if (whole.curses[k] < whole.curses[best]) best = k;
    if (whole.curses_utf8[k] < whole.curses_utf8[best_utf8]) best_utf8 = k;
  }
  print_tables(rows, best, best_utf8);
  // REP is in no bound's vocabulary: only ours for every terminal is held to them.
  for (const Row &r : rows)
    for (int b = 1; b < 3; ++b)
      if (r.bound[b] > r.ours[b == 1 ? 0 : 2])
        std::printf("  WRONG: the bound of %s lies above ours\n", r.name.c_str());
  for (const Row &r : rows)
    if (!dump.empty() && r.name.compare(0, dump.size(), dump) == 0) dump_row(r);

  std::printf("\nncurses over the whole play, every set-up (bytes CP437 / UTF-8):\n");
  for (int k = 0; k < kSetups; ++k)
    std::printf("  %-40s %7zu / %7zu%s\n", setup_of(k).name(), whole.curses[k],
                whole.curses_utf8[k],
                k == best && k == best_utf8 ? "  best"
                : k == best                 ? "  best for CP437"
                : k == best_utf8            ? "  best for UTF-8"
                                            : "");
  {
    // Every flush with an exact optimum, against it.
    double worst = 0;
    size_t computed = 0, within = 0, at = 0;
    const Measured *wm = nullptr;
    for (const Measured &m : ms)
      for (size_t i = 0; i < m.exact.size(); ++i) {
        if (m.exact[i] == 0) continue;
        ++computed;
        double r = ratio(m.ours[0][i], m.exact[i]);
        if (r <= 1.1) ++within;
        if (r > worst) {
          worst = r;
          at = i;
          wm = &m;
        }
      }
    std::printf(
        "\nexact optimum of our plan computed for %zu of the play's %zu flushes (at most %zu "
        "jobs); "
        "%zu within 1.1 x;\nworst: %.2f x (ours %zu, exact %zu)\n",
        computed, flushes, bench::kMostExactJobs, within, worst, wm ? wm->ours[0][at] : 0,
        wm ? wm->exact[at] : 0);
  }
  {
    std::vector<double> t;
    for (const Measured &m : ms) t.insert(t.end(), m.flush_seconds.begin(), m.flush_seconds.end());
    std::sort(t.begin(), t.end());
    if (!t.empty())
      std::printf(
          "our encoder per flush (CP437, the least of 15 rounds): median %.3f ms, worst %.3f ms "
          "(target < 1 ms)\n",
          t[t.size() / 2] * 1e3, t.back() * 1e3);
  }
  bool bound_ok = true, wrap_ok = true;
  for (const Measured *m : all) {
    bound_ok = bound_ok && m->bound_error.empty();
    wrap_ok = wrap_ok && m->wrap_error.empty();
  }
  std::printf("the bounds, flush by flush, at or below what is sent in their vocabulary: %s\n",
              bound_ok ? "always" : "NOT ALWAYS (above)");
  std::printf(
      "every flush of every variant replayed on a terminal that wraps at once, through a board "
      "that\nsends each LF as CR LF, and on one that restores colours with the cursor: %s\n",
      wrap_ok ? "always equal to the model" : "DIFFERENCES (above)");

  std::printf("\nInstructions over the whole play's %zu flushes (callgrind):\n", flushes);
  std::fflush(stdout);
  {
    const char *names[] = {"ours, CP437", "ours, CP437, REP and save/restore", "ours, UTF-8",
                           "ours, UTF-8, REP and save/restore"};
    std::string error;
    long long curses = count_instructions(first_seed, deals, 4 + best, error);
    if (curses > 0)
      std::printf("  %-40s %12lld  %8.0f per flush\n",
                  (std::string("ncurses refresh (") + setup_of(best).name() + ")").c_str(), curses,
                  static_cast<double>(curses) / flushes);
    for (int v = 0; v < 4; ++v) {
      long long n = count_instructions(first_seed, deals, v, error);
      if (n < 0) break;
      std::printf("  %-40s %12lld  %8.0f per flush  %.2f x ncurses (target <= 2)\n", names[v], n,
                  static_cast<double>(n) / flushes,
                  curses > 0 ? static_cast<double>(n) / curses : 0.0);
    }
    if (!error.empty()) std::printf("  not measured: %s\n", error.c_str());
  }

  if (!pty) return 0;
  std::printf("\nResponsiveness (the built program, -L on a pty, real clock; about %d s):\n",
              50 + idle_seconds + 3 * probes);
  std::fflush(stdout);
  bench::Responsiveness r = bench::measure_responsiveness(TANDRELL_BINARY, probes, idle_seconds);
  if (!r.echo_ms.empty()) {
    std::vector<double> e = r.echo_ms;
    std::sort(e.begin(), e.end());
    std::printf(
        "  key to first byte of its echo: median %.2f ms, worst %.2f ms over %zu keys"
        " (target < 20 ms)\n",
        e[e.size() / 2], e.back(), e.size());
  }
  if (r.idle_cpu_ms >= 0)
    std::printf(
        "  idle prompt: %.2f ms of processor time in %.1f s = %.2f ms per minute"
        " (target < 10 ms)\n",
        r.idle_cpu_ms, r.idle_seconds, r.idle_cpu_ms * 60.0 / r.idle_seconds);
  if (r.visit_cpu_ms >= 0)
    std::printf("  whole visit (getrusage of the child at its end): %.1f ms\n", r.visit_cpu_ms);
  if (!r.error.empty()) std::printf("  not measured: %s\n", r.error.c_str());
  return 0;
}
