// The suites' process kept apart from whoever started it: standard input at its end (never
// their terminal), and a stand-in for the sysop's shell, so that a test pressing the shell key
// starts nothing that waits for a person.
#ifndef TANDRELLE_TESTS_ISOLATE_H
#define TANDRELLE_TESTS_ISOLATE_H

namespace visit {

// The suites' main calls it once, before any test: standard input becomes an empty pipe, and
// SHELL a small program that notes each start in its own temporary directory and ends (on
// Windows COMSPEC, a program of the tests' own; standard input stays). The directory goes when
// the process ends, before the end watch looks (call it after watch_ends).
void isolate_process();

// How often the stand-in shell has been started so far in this run; -1 where there is none.
int stand_in_shell_starts();

}  // namespace visit

#endif
