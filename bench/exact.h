// The exact optimum of a small flush for the encoder's own plan: the fewest bytes over every
// order of its runs and erases and every colour state they pass through, found by dynamic
// programming over subsets, with each step priced by the encoder's own executor.
#ifndef TANDRELLE_BENCH_EXACT_H
#define TANDRELLE_BENCH_EXACT_H

#include <cstddef>
#include <string>

#include "encoding.h"

namespace bench {

// Jobs a flush may have for the search (2^16 subsets at most).
constexpr size_t kMostExactJobs = 16;

// The fewest bytes the flush of `model` can take from the state `enc` is in, or 0 when it has
// more than kMostExactJobs jobs (not computed). enc is not changed.
// bytes, when given, receives what that best order sends.
size_t exact_optimum(const door::Encoder &enc, const door::Screen &model, bool utf8,
                     std::string *bytes = nullptr);

}  // namespace bench

#endif
