// The sysop's shell for the door's tests on Windows: writes "ran in <current directory>" to
// shell-ran.txt there and ends, as the POSIX tests' shell.sh does.
#include <windows.h>

#include <cstdio>

int main() {
  char here[MAX_PATH * 4];
  DWORD n = GetCurrentDirectoryA(sizeof here, here);
  if (n == 0 || n >= sizeof here) return 1;
  std::FILE *f = std::fopen("shell-ran.txt", "w");
  if (f == nullptr) return 1;
  std::fprintf(f, "ran in %s\n", here);
  return std::fclose(f) == 0 ? 0 : 1;
}
