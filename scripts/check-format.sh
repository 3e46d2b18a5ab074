#!/bin/sh
# Fails when a C++ source differs from what clang-format makes of it; prints the first differences.
# Format a file with: clang-format -i FILE
set -e
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files '*.cpp' '*.h' '*.c')
else
  files=$(find src tests fuzz bench -name '*.cpp' -o -name '*.h' -o -name '*.c')
fi
# shellcheck disable=SC2086
if ! clang-format --dry-run --Werror $files 2>/tmp/format.$$; then
  head -40 /tmp/format.$$ >&2
  rm -f /tmp/format.$$
  echo "clang-format: the files above need 'clang-format -i'" >&2
  exit 1
fi
rm -f /tmp/format.$$
