#include "exact.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace bench {

using door::encoding::Executor;
using door::encoding::Head;
using door::encoding::Job;
using door::encoding::Plan;
using door::encoding::Sink;

size_t exact_optimum(const door::Encoder &enc, const door::Screen &model, bool utf8,
                     std::string *bytes) {
  door::Encoder copy = enc;
  Plan p;
  std::string prefix;
  copy.plan(model, utf8, p, prefix);
  const size_t n = p.jobs.size();
  const Head start = copy.head();
  if (n > kMostExactJobs) return 0;
  if (n == 0) {
    Executor e(p, start);
    Sink k(utf8);
    e.finish(k);
    return prefix.size() + k.size();
  }

  // A job's own bytes (its glyphs or its erase) do not depend on the order.
  std::vector<int> body(n);
  for (size_t j = 0; j < n; ++j) {
    const Job &x = p.jobs[j];
    if (x.erase) {
      body[j] = 3;
    } else {
      Sink k(utf8);
      for (int c = x.first; c <= x.last; ++c) k.glyph(p.want[x.row - 1][c - 1].ch);
      body[j] = static_cast<int>(k.size());
    }
  }
  // The colour after a job: its own when it has glyphs, else the foreground, bright and blink
  // of the colour before with its background. The foreground parts that can occur:
  std::vector<uint8_t> fg;
  auto add_fg = [&](uint8_t f) {
    if (std::find(fg.begin(), fg.end(), f) == fg.end()) fg.push_back(f);
  };
  add_fg(start.attr_known ? static_cast<uint8_t>(start.attr & 0x8F) : 0x07);
  for (const Job &x : p.jobs)
    if (x.exact) add_fg(static_cast<uint8_t>(x.attr & 0x8F));
  // States of one subset: for each last job, one slot per colour it can leave.
  std::vector<size_t> offset(n + 1, 0);
  for (size_t j = 0; j < n; ++j) offset[j + 1] = offset[j] + (p.jobs[j].exact ? 1 : fg.size());
  const size_t slots = offset[n];
  const size_t masks = size_t{1} << n;
  if (masks * slots > (size_t{1} << 25)) return 0;  // more than the benchmark should hold
  const int kInf = INT_MAX / 2;
  std::vector<int> best(masks * slots, kInf);
  std::vector<int> from(masks * slots, -1);  // the state before, for the order itself

  auto slot_of = [&](size_t j, uint8_t attr) {
    if (p.jobs[j].exact) return offset[j];
    size_t f = static_cast<size_t>(std::find(fg.begin(), fg.end(), attr & 0x8F) - fg.begin());
    return offset[j] + f;
  };
  auto attr_of = [&](size_t j, size_t slot) -> uint8_t {
    const Job &x = p.jobs[j];
    if (x.exact) return x.attr;
    return static_cast<uint8_t>(fg[slot - offset[j]] | (x.attr & 0x70));
  };
  auto ready = [&](size_t mask, size_t j) {
    const Job &x = p.jobs[j];
    return !(mask >> j & 1) && (x.after < 0 || (mask >> x.after & 1));
  };
  // The executor with every job of `mask` done (which cells they made right does not depend
  // on their order: a run that reaches into an erased part always follows its erase).
  auto executor_for = [&](size_t mask) {
    Executor e(p, start);
    Sink k(utf8);
    for (size_t j = 0; j < n; ++j)
      if ((mask >> j & 1) && p.jobs[j].erase) e.run(k, p.jobs[j]);
    for (size_t j = 0; j < n; ++j)
      if ((mask >> j & 1) && !p.jobs[j].erase) e.run(k, p.jobs[j]);
    return e;
  };
  auto head_after = [&](size_t j, uint8_t attr) {
    Head h = Executor::after(start, p.jobs[j]);
    h.set_attr(attr);
    return h;
  };

  {
    Executor e = executor_for(0);
    for (size_t j = 0; j < n; ++j) {
      if (!ready(0, j)) continue;
      Head h = Executor::after(start, p.jobs[j]);
      int c = e.start_cost(start, p.jobs[j]) + body[j];
      int &b = best[(size_t{1} << j) * slots + slot_of(j, h.attr)];
      b = std::min(b, c);
    }
  }
  int answer = kInf;
  long answer_state = -1;
  for (size_t mask = 1; mask < masks; ++mask) {
    const int *row = &best[mask * slots];
    bool any = false;
    for (size_t s = 0; s < slots && !any; ++s) any = row[s] < kInf;
    if (!any) continue;
    Executor e = executor_for(mask);
    for (size_t last = 0; last < n; ++last) {
      if (!(mask >> last & 1)) continue;
      for (size_t s = offset[last]; s < offset[last + 1]; ++s) {
        int so_far = row[s];
        if (so_far >= kInf) continue;
        Head h = head_after(last, attr_of(last, s));
        if (mask == masks - 1) {
          int end = 0;
          if (p.final_row != 0) {
            end = e.move_cost(h, p.final_row, p.final_col);
          } else if (!h.pos_known) {
            end = e.move_cost(h, 1, 1);
          }
          if (so_far + end < answer) {
            answer = so_far + end;
            answer_state = static_cast<long>(mask * slots + s);
          }
          continue;
        }
        for (size_t j = 0; j < n; ++j) {
          if (!ready(mask, j)) continue;
          const Job &x = p.jobs[j];
          int c = so_far + e.start_cost(h, x) + body[j];
          uint8_t next = x.exact ? x.attr : door::encoding::with_background(h, x.attr);
          size_t to = (mask | size_t{1} << j) * slots + slot_of(j, next);
          if (c < best[to]) {
            best[to] = c;
            from[to] = static_cast<int>(mask * slots + s);
          }
        }
      }
    }
  }
  if (bytes != nullptr) {
    // The order, from the last job back to the first.
    std::vector<int> order;
    for (long st = answer_state; st >= 0; st = from[static_cast<size_t>(st)]) {
      size_t slot = static_cast<size_t>(st) % slots;
      size_t j = 0;
      while (offset[j + 1] <= slot) ++j;
      order.push_back(static_cast<int>(j));
    }
    std::reverse(order.begin(), order.end());
    *bytes = prefix;
    Executor e(p, start);
    Sink s(*bytes, utf8);
    e.run_all(s, order);
  }
  return prefix.size() + static_cast<size_t>(answer);
}

}  // namespace bench
