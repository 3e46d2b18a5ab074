// Temporary directories for the tests' files, on every platform.
#ifndef TANDRELLE_TESTS_TEMPDIR_H
#define TANDRELLE_TESTS_TEMPDIR_H

#include <string>

namespace visit {

// A new empty directory in base (by default the system's temporary directory), its name starting
// with prefix; written with '/' everywhere. "" when none could be made.
std::string make_temp_dir(const std::string &prefix, const std::string &base = "");

// Removes dir and everything in it; errors are ignored.
void remove_tree(const std::string &dir);

}  // namespace visit

#endif
