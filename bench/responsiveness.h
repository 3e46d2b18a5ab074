// The built program at a real idle prompt, on a pseudo-terminal and the real clock: how long a
// key waits for the first byte of its echo, and what processor time the idle prompt uses.
#ifndef TANDRELLE_BENCH_RESPONSIVENESS_H
#define TANDRELLE_BENCH_RESPONSIVENESS_H

#include <string>
#include <vector>

namespace bench {

struct Responsiveness {
  std::string error;            // empty when every figure below was measured
  std::vector<double> echo_ms;  // key written to the first byte of its echo read, per probe
  double idle_seconds = 0;      // length of the idle stretch measured
  double idle_cpu_ms = -1;      // processor time (user + system) the program used meanwhile
  double visit_cpu_ms = -1;     // the whole visit's processor time, from wait4 at its end
};

// Starts `binary` with -L in a scratch program directory on a pty, answers the start-up
// question, waits for the first command prompt (the title screen takes its 50 seconds), then
// types `probes` heap turns at different moments of the prompt's idle pass, and finally leaves
// the prompt alone for idle_seconds.
Responsiveness measure_responsiveness(const std::string &binary, int probes, int idle_seconds);

}  // namespace bench

#endif
