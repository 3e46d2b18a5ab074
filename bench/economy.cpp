// The line-economy benchmark: the bytes (and seconds at 2400 and 33600 bps) the door sends for
// the game's typical screen changes, beside ncurses on the same screens and a lower bound, and
// the program's responsiveness at a real idle prompt. It prints figures; it judges nothing.
//
//   economy [--seed N] [--no-pty] [--idle SECONDS] [--probes N]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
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

namespace {

using bench::Frame;
using bench::Picture;
using bench::Recording;
using bench::Span;

// Bytes per frame of one recording, five ways.
struct Measured {
  std::vector<size_t> ours, exact, bound, curses, curses_old;  // exact 0: not computed
  std::vector<bench::FlushBound> bound_parts;  // for the bound of several flushes in a row
  std::vector<std::string> ours_out, curses_out, exact_out;
  bool replay_matches = true;   // the replay sent what the door itself sent
  bool exact_mismatch = false;  // an exact order sent other than it counted, or beat by ours
  std::string bound_error;      // the first flush whose bound lies above what was sent
  std::string wrap_error;       // the first fault or difference on the immediate-wrap model
  double ours_seconds = 0, curses_seconds = 0;  // processor time to encode every flush
  std::vector<double> flush_seconds;            // ours, each flush at its quickest
  std::string curses_error;
};

double cpu_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

template <typename Enc>
void replay(const Recording &rec, Measured &m) {
  {
    // Timed apart from the checks below, fifteen times over: each flush's time is its least.
    const int kRounds = 15;
    m.flush_seconds.assign(rec.frames.size(), 1e9);
    for (int round = 0; round < kRounds; ++round) {
      Enc enc(door::kCallerRows);
      std::string out;
      double total = 0;
      for (size_t i = 0; i < rec.frames.size(); ++i) {
        const Frame &f = rec.frames[i];
        double t0 = cpu_seconds();
        if (f.restored) enc.forget();
        if (f.cleared) enc.cleared(f.clear_attr);
        out.clear();
        enc.flush(f.screen, false, out);
        double t = cpu_seconds() - t0;
        total += t;
        m.flush_seconds[i] = std::min(m.flush_seconds[i], t);
      }
      if (round == 0 || total < m.ours_seconds) m.ours_seconds = total;
    }
  }
  Enc enc(door::kCallerRows);
  visit::WrapTerm term(door::kCallerRows, false);
  // The same bytes through a board that turns every LF into CR LF.
  visit::WrapTerm crlf(door::kCallerRows, false);
  for (const Frame &f : rec.frames) {
    if (f.restored) enc.forget();
    if (f.cleared) enc.cleared(f.clear_attr);
    std::string best;
    m.exact.push_back(bench::exact_optimum(enc, f.screen, false, &best));
    m.exact_out.push_back(best);
    std::string out;
    enc.flush(f.screen, false, out);
    m.ours.push_back(out.size());
    m.ours_out.push_back(out);
    if (out != f.sent) m.replay_matches = false;
    if (m.exact.back() != 0 && (best.size() != m.exact.back() || best.size() > out.size()))
      m.exact_mismatch = true;
    term.feed(out);
    std::string rewritten;
    for (char b : out) {
      if (b == '\n') rewritten += '\r';
      rewritten += b;
    }
    crlf.feed(rewritten);
    if (m.wrap_error.empty()) {
      m.wrap_error = term.error();
      if (m.wrap_error.empty()) m.wrap_error = term.compare(f.screen, "the caller's");
      if (m.wrap_error.empty()) m.wrap_error = crlf.error();
      if (m.wrap_error.empty()) m.wrap_error = crlf.compare(f.screen, "with CR LF for LF, the");
      if (!m.wrap_error.empty()) m.wrap_error += " at flush " + std::to_string(m.ours.size() - 1);
    }
  }
}

Measured measure(const Recording &rec) {
  Measured m;
  std::vector<Picture> pics;
  std::vector<bool> trust_nothing;
  std::vector<int> cleared;
  for (const Frame &f : rec.frames) {
    pics.push_back(bench::picture_of(f.screen));
    trust_nothing.push_back(f.restored);
    cleared.push_back(f.cleared ? f.clear_attr : -1);
  }

  replay<door::Encoder>(rec, m);

  bench::CursesRun cr = bench::curses_bytes(pics, trust_nothing, cleared, true);
  m.curses = cr.bytes;
  m.curses.resize(pics.size(), 0);
  m.curses_error = cr.error;
  m.curses_out = cr.output;
  m.curses_seconds = cr.seconds;
  bench::CursesRun old = bench::curses_bytes(pics, trust_nothing, cleared, false);
  m.curses_old = old.bytes;
  m.curses_old.resize(pics.size(), 0);
  if (m.curses_error.empty()) m.curses_error = old.error;

  for (size_t i = 0; i < pics.size(); ++i) {
    bench::Start s;
    if (i > 0 && !rec.frames[i].restored) {
      const Picture &p = pics[i - 1];
      s.screen = &p;
      s.cursor_known = p.row != 0;
      s.row = p.row;
      s.col = p.col;
    }
    m.bound_parts.push_back(bench::flush_bound(s, pics[i]));
    m.bound.push_back(m.bound_parts.back().bound);
    // The bound must lie at or below every encoding: ours, and the exact optimum of our plan.
    if (m.bound_error.empty() &&
        (m.bound[i] > m.ours[i] || (m.exact[i] != 0 && m.bound[i] > m.exact[i])))
      m.bound_error = "flush " + std::to_string(i) + ": bound " + std::to_string(m.bound[i]) +
                      " above ours " + std::to_string(m.ours[i]) + " or exact " +
                      std::to_string(m.exact[i]);
  }
  return m;
}

size_t sum(const std::vector<size_t> &v, Span s) {
  size_t n = 0;
  for (size_t i = s.first; i < s.last && i < v.size(); ++i) n += v[i];
  return n;
}

struct Row {
  std::string name;
  size_t flushes = 0, ours = 0, bound = 0, curses = 0, curses_old = 0;
  // Over the flushes with an exact optimum: it, ours and the bound.
  size_t exact = 0, ours_exact = 0, bound_exact = 0, exact_flushes = 0;
  double max_vs_curses = 0, max_vs_bound = 0, max_vs_exact = 0;  // targets; 0 for none
  const Measured *m = nullptr;
  Span span;
};

Row row_of(const std::string &name, const Measured &m, Span s, double vs_curses = 0,
           double vs_bound = 0, double vs_exact = 0) {
  Row r;
  r.name = name;
  r.flushes = s.last - s.first;
  r.ours = sum(m.ours, s);
  r.bound = bench::chained_bound(m.bound_parts, s.first, s.last);
  r.curses = sum(m.curses, s);
  r.curses_old = sum(m.curses_old, s);
  for (size_t i = s.first; i < s.last && i < m.exact.size(); ++i) {
    if (m.exact[i] == 0 && m.ours[i] != 0) continue;
    r.exact += m.exact[i];
    r.ours_exact += m.ours[i];
    r.bound_exact += m.bound[i];
    ++r.exact_flushes;
  }
  r.max_vs_curses = vs_curses;
  r.max_vs_bound = vs_bound;
  r.max_vs_exact = vs_exact;
  r.m = &m;
  r.span = s;
  return r;
}

// Bytes as C-style escapes, one flush a line.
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
  for (size_t i = r.span.first; i < r.span.last; ++i) {
    std::printf("-- flush %zu\n", i);
    show("ours", r.m->ours_out[i]);
    if (r.m->exact[i] != 0) show("exact", r.m->exact_out[i]);
    if (i < r.m->curses_out.size()) show("ncurses", r.m->curses_out[i]);
  }
}

double seconds(size_t bytes, double bps) { return bytes * 10.0 / bps; }

double ratio(size_t a, size_t b) { return b == 0 ? 0 : static_cast<double>(a) / b; }

void print_table(const std::vector<Row> &rows) {
  std::printf("%-28s %5s | %6s %7s | %6s %5s | %6s | %6s %6s | %6s %6s %6s %6s  %s\n", "transition",
              "flush", "ours B", "2400 s", "exact", "of", "bound", "curs", "c.old", "/exact",
              "/bound", "/curs", "ex/bd", "targets");
  std::printf("%s\n", std::string(137, '-').c_str());
  for (const Row &r : rows) {
    std::string targets;
    auto check = [&](double got, double max, const char *what) {
      if (max <= 0) return;
      char buf[64];
      std::snprintf(buf, sizeof buf, "%s%s<=%.1f %s", targets.empty() ? "" : ", ", what, max,
                    got <= max ? "met" : "MISSED");
      targets += buf;
    };
    double vc = ratio(r.ours, r.curses), vb = ratio(r.ours, r.bound);
    double ve = ratio(r.ours_exact, r.exact);
    check(vc, r.max_vs_curses, "/curs");
    check(vb, r.max_vs_bound, "/bound");
    if (r.exact_flushes == r.flushes) check(ve, r.max_vs_exact, "/exact");
    char exact[16] = "-", of[16] = "";
    if (r.exact_flushes > 0) {
      std::snprintf(exact, sizeof exact, "%zu", r.exact);
      std::snprintf(of, sizeof of, "%zu", r.exact_flushes);
    }
    char vexact[16] = "-", loose[16] = "-";
    if (r.exact_flushes > 0) {
      std::snprintf(vexact, sizeof vexact, "%.2f", ve);
      std::snprintf(loose, sizeof loose, "%.2f", ratio(r.exact, r.bound_exact));
    }
    std::printf("%-28s %5zu | %6zu %7.2f | %6s %5s | %6zu | %6zu %6zu | %6s %6.2f %6.2f %6s  %s\n",
                r.name.c_str(), r.flushes, r.ours, seconds(r.ours, 2400), exact, of, r.bound,
                r.curses, r.curses_old, vexact, vb, vc, loose, targets.c_str());
  }
}

// The keys of a move, as commands: a turn of the heap is one key, a move two (source, target).
std::string keys_of(const solver::Move &m) { return m.keys(); }

int first_move(const std::vector<solver::Move> &moves, solver::Move::Kind kind, bool tableau) {
  for (size_t i = 0; i < moves.size(); ++i)
    if (moves[i].kind == kind && (!tableau || moves[i].from != 0)) return static_cast<int>(i);
  return -1;
}

}  // namespace

int main(int argc, char **argv) {
  unsigned first_seed = 1;
  bool pty = true;
  int idle_seconds = 60, probes = 10;
  bool excess = false;  // list the whole deal's flushes furthest above the bound
  std::string dump;     // a transition's name: its bytes, ours and ncurses's, are shown escaped
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--seed" && i + 1 < argc) {
      first_seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--dump" && i + 1 < argc) {
      dump = argv[++i];
    } else if (a == "--excess") {
      excess = true;
    } else if (a == "--no-pty") {
      pty = false;
    } else if (a == "--idle" && i + 1 < argc) {
      idle_seconds = std::atoi(argv[++i]);
    } else if (a == "--probes" && i + 1 < argc) {
      probes = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: %s [--seed N] [--no-pty] [--idle SECONDS] [--probes N] [--dump NAME]\n",
                   argv[0]);
      return 2;
    }
  }

  // A deal the solver wins, played to the end: every move, then the score table's key and
  // "no more deals".
  solver::Found found = solver::find_winnable(first_seed, 200, 200000);
  if (!found.result.won) {
    std::fprintf(stderr, "no winnable deal found from seed %u\n", first_seed);
    return 1;
  }
  const std::vector<solver::Move> &moves = found.result.moves;
  std::vector<std::string> deal;
  for (const solver::Move &m : moves) deal.push_back(keys_of(m));
  // The column cursor is part of playing too: trips of it between the moves (one after
  // every fourth move, more if the deal is short) bring the deal to at least 150 commands.
  std::vector<std::string> script;
  std::vector<int> command_of_move;
  size_t trips = std::max(deal.size() / 4, deal.size() < 148 ? 148 - deal.size() : 0);
  for (size_t i = 0; i < deal.size(); ++i) {
    command_of_move.push_back(static_cast<int>(script.size()));
    script.push_back(deal[i]);
    size_t due = (i + 1) * trips / deal.size() - i * trips / deal.size();
    for (size_t k = 0; k < due; ++k) script.push_back(script.size() % 2 ? ">" : "<");
  }
  script.push_back(" ");  // the score table's any-key
  script.push_back("N");  // no new deal
  Recording whole = bench::record_game(found.seed, script);

  // Help and the score table from the first prompt of the same deal.
  Recording help = bench::record_game(found.seed, {"H", " ", " ", " ", " "});
  Recording top = bench::record_game(found.seed, {"T", " "});

  std::printf("Line economy: seed %u, %zu moves to a win, %zu commands in the whole deal%s\n",
              found.seed, moves.size(), script.size(),
              whole.game_returned ? "" : " (the game did not return: script short)");
  if (!whole.error.empty()) std::printf("  whole deal: %s\n", whole.error.c_str());

  Measured mw = measure(whole), mh = measure(help), mt = measure(top);
  for (const Measured *m : {&mw, &mh, &mt}) {
    if (!m->curses_error.empty()) std::printf("  ncurses: %s\n", m->curses_error.c_str());
    if (!m->wrap_error.empty()) std::printf("  WRONG: %s\n", m->wrap_error.c_str());
    if (m->exact_mismatch) std::printf("  WRONG: an exact optimum is not what its order sends\n");
    if (!m->bound_error.empty())
      std::printf("  WRONG: the bound is not a bound: %s\n", m->bound_error.c_str());
    if (!m->replay_matches)
      std::printf("  WARNING: the replay differs from what the door sent (recording is off)\n");
  }

  // Commands in the script are moves (and cursor trips); find the first of each kind.
  auto command_of = [&](int move) { return move < 0 ? -1 : command_of_move[move]; };
  int col = command_of(first_move(moves, solver::Move::kToColumn, true));
  int suit = command_of(first_move(moves, solver::Move::kToSuits, false));
  int turn = command_of(first_move(moves, solver::Move::kDraw, false));

  int trip = -1;
  for (size_t k = 0; k < script.size() && trip < 0; ++k)
    if (script[k] == ">" || script[k] == "<") trip = static_cast<int>(k);

  std::vector<Row> rows;
  rows.push_back(
      row_of("first frame of a dealt table", mw, bench::frames_after_key(whole, -1), 0.6, 1.3));
  if (col >= 0)
    rows.push_back(row_of("column move (" + script[col] + ")", mw,
                          bench::frames_of_command(whole, col), 0, 0, 1.1));
  if (suit >= 0)
    rows.push_back(row_of("move to the suit piles (" + script[suit] + ")", mw,
                          bench::frames_of_command(whole, suit), 0, 0, 1.1));
  if (turn >= 0) {
    Span t = bench::frames_of_command(whole, turn);
    rows.push_back(row_of("heap turn (N)", mw, t, 0, 0, 1.1));
    // Its first flush is the echo of the command's name at the prompt.
    if (t.last > t.first)
      rows.push_back(row_of("  its echo", mw, Span{t.first, t.first + 1}, 0, 0, 1.1));
  }
  if (trip >= 0)
    rows.push_back(row_of("cursor key (" + script[trip] + ")", mw,
                          bench::frames_of_command(whole, trip), 0, 0, 1.1));
  rows.push_back(row_of("help page 1 (H)", mh, bench::frames_after_key(help, 0)));
  rows.push_back(row_of("back from help", mh, bench::frames_after_key(help, 4)));
  rows.push_back(row_of("high-score table (T)", mt, bench::frames_after_key(top, 0)));
  rows.push_back(row_of("back from the table", mt, bench::frames_after_key(top, 1)));
  rows.push_back(row_of("whole deal (" + std::to_string(script.size()) + " commands)", mw,
                        Span{0, whole.frames.size()}, 0.6, 1.3));
  std::printf("\n");
  print_table(rows);
  for (const Row &r : rows)
    if (r.bound > r.ours) std::printf("  WRONG: the bound of %s lies above ours\n", r.name.c_str());
  for (const Row &r : rows)
    if (!dump.empty() && r.name.compare(0, dump.size(), dump) == 0) dump_row(r);
  std::printf(
      "\nprocessor time to encode the whole deal's %zu flushes: ours %.2f ms, ncurses %.2f ms "
      "(ours/ncurses %.2f)\n",
      whole.frames.size(), mw.ours_seconds * 1e3, mw.curses_seconds * 1e3,
      mw.curses_seconds > 0 ? mw.ours_seconds / mw.curses_seconds : 0.0);
  {
    size_t worst = 0;
    for (size_t i = 0; i < mw.flush_seconds.size(); ++i)
      if (mw.flush_seconds[i] > mw.flush_seconds[worst]) worst = i;
    std::vector<double> t = mw.flush_seconds;
    std::sort(t.begin(), t.end());
    if (!t.empty())
      std::printf(
          "our encoder per flush (the least of 15 rounds): median %.3f ms, worst %.3f ms (flush "
          "%zu, "
          "%zu bytes; target < 1 ms)\n",
          t[t.size() / 2] * 1e3, t.back() * 1e3, worst, mw.ours[worst]);
  }
  {
    // Every flush with an exact optimum, against it.
    double worst = 0;
    size_t at = 0, computed = 0, within = 0;
    for (size_t i = 0; i < mw.ours.size(); ++i) {
      if (mw.exact[i] == 0) continue;
      ++computed;
      double r = ratio(mw.ours[i], mw.exact[i]);
      if (r <= 1.1) ++within;
      if (r > worst) {
        worst = r;
        at = i;
      }
    }
    std::printf(
        "exact optimum computed for %zu of the whole deal's %zu flushes (at most %zu jobs); "
        "%zu within 1.1 x;\nworst flush against its optimum: %.2f x (flush %zu: ours %zu, exact "
        "%zu)\n",
        computed, mw.ours.size(), bench::kMostExactJobs, within, worst, at, mw.ours[at],
        mw.exact[at]);
  }
  {
    // What the whole deal could reach at best with this plan: the exact optimum where it is
    // known, the bound elsewhere.
    Row w = row_of("", mw, Span{0, mw.ours.size()});
    size_t rest_ours = w.ours - w.ours_exact;
    size_t rest_bound = sum(mw.bound, Span{0, mw.ours.size()}) - w.bound_exact;
    size_t floor = w.exact + rest_bound;
    std::printf(
        "whole deal: flushes with an exact optimum: ours %zu, exact %zu, bound %zu; the others: "
        "ours %zu, bound %zu;\nso with this plan it cannot go below %zu bytes = %.2f x the "
        "bound\n",
        w.ours_exact, w.exact, w.bound_exact, rest_ours, rest_bound, floor, ratio(floor, w.bound));
  }
  std::printf("the bound, flush by flush, at or below ours and the exact optimum: %s\n",
              mw.bound_error.empty() && mh.bound_error.empty() && mt.bound_error.empty()
                  ? "always"
                  : "NOT ALWAYS (above)");
  std::printf(
      "every flush of ours replayed on a terminal that wraps at once, and so through a board that "
      "sends each LF as CR LF: %s\n",
      mw.wrap_error.empty() && mh.wrap_error.empty() && mt.wrap_error.empty()
          ? "always equal to the model"
          : "DIFFERENCES (above)");
  std::printf(
      "bytes at 10 bits each; exact: the best order of our plan's jobs (flushes of at most %zu "
      "jobs;\n'of' counts them); bound: a true lower bound (docs/benchmarks.md); curs: ncurses "
      "with blanks in their\nbackground colour; c.old: ncurses given blanks in the game's "
      "drawing colours.\n",
      bench::kMostExactJobs);

  if (excess) {
    // Against the exact optimum where there is one, else against the bound.
    std::vector<std::pair<long, size_t>> over;
    for (size_t i = 0; i < mw.ours.size(); ++i) {
      size_t best = mw.exact[i] != 0 ? mw.exact[i] : mw.bound[i];
      over.push_back({static_cast<long>(mw.ours[i]) - static_cast<long>(best), i});
    }
    std::sort(over.rbegin(), over.rend());
    for (size_t k = 0; k < over.size() && k < 12; ++k) {
      size_t i = over[k].second;
      std::printf("flush %zu: ours %zu exact %zu bound %zu\n", i, mw.ours[i], mw.exact[i],
                  mw.bound[i]);
      Row r;
      r.m = &mw;
      r.span = Span{i, i + 1};
      dump_row(r);
    }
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
