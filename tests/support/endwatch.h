// A test ends by its own assertions: a process that tries to end (exit, quick_exit) while a test
// runs fails that test by name, unless the test said it expects the end.
#ifndef TANDRELLE_TESTS_ENDWATCH_H
#define TANDRELLE_TESTS_ENDWATCH_H

namespace visit {

// Installs the watch; the suites' main calls it once, after GoogleTest is initialised.
void watch_ends();

// The running test (or the child process it forked) means to end the process from here on:
// such an end is what the test checks, not a fault. Lasts until the test ends.
void expect_exit();

}  // namespace visit

#endif
