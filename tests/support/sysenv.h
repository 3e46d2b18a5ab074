// Environment variables for the tests, on every platform.
#ifndef TANDRELLE_TESTS_SYSENV_H
#define TANDRELLE_TESTS_SYSENV_H

#include <cstdlib>
#include <string>

namespace visit {

inline void set_env(const char *name, const std::string &value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  ::setenv(name, value.c_str(), 1);
#endif
}

inline void unset_env(const char *name) {
#ifdef _WIN32
  _putenv_s(name, "");  // an empty value removes the variable
#else
  ::unsetenv(name);
#endif
}

}  // namespace visit

#endif
