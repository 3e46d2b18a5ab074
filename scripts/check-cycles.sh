#!/bin/sh
# Fails when the files of src/door/ depend on each other in a cycle. File A depends on file B
# when A's object file uses a symbol that B's defines (inline and template code, which every user
# carries, does not count). Prints the graph with -v.
# Usage: scripts/check-cycles.sh [-v] BUILD_DIR
set -e
verbose=0
if [ "$1" = "-v" ]; then verbose=1; shift; fi
objdir="${1:?build directory}/src/door/CMakeFiles"
[ -d "$objdir/door.dir" ] || { echo "check-cycles: no object files in $objdir" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
src="$(cd "$(dirname "$0")/.." && pwd)/src/door"
# Objects whose source is gone (left by an earlier build) do not count.
find "$objdir/door.dir" -name '*.o' | sort | while read -r obj; do
  rel=${obj#"$objdir/door.dir/"}
  if [ -f "$src/${rel%.o}" ]; then echo "$obj"; fi
done > "$tmp/objects"
while read -r obj; do
  name=$(basename "$obj" .o)
  name=${name%.cpp}
  nm --defined-only "$obj" | awk -v f="$name" '$2 ~ /^[TDBR]$/ {print $3, f}'
done < "$tmp/objects" > "$tmp/defined"
while read -r obj; do
  name=$(basename "$obj" .o)
  name=${name%.cpp}
  nm -u "$obj" | awk -v f="$name" '{print $2, f}'
done < "$tmp/objects" > "$tmp/used"
# symbol definer / symbol user -> "user definer" pairs, each once
awk 'NR == FNR {def[$1] = $2; next} ($1 in def) && def[$1] != $2 {print $2, def[$1]}' \
  "$tmp/defined" "$tmp/used" | sort -u > "$tmp/edges"
if [ "$verbose" -eq 1 ]; then
  awk '{deps[$1] = deps[$1] " " $2} END {for (f in deps) print f " ->" deps[f]}' "$tmp/edges" | sort
fi
if ! tsort "$tmp/edges" > /dev/null 2> "$tmp/loops"; then
  echo "check-cycles: the door's files depend on each other in a cycle (each loop on a line):" >&2
  awk '/input contains a loop/ {if (line != "") print "  " line; line = ""; next}
       {sub(/^tsort: /, ""); line = line == "" ? $0 : line " -> " $0}
       END {if (line != "") print "  " line}' "$tmp/loops" >&2
  exit 1
fi
echo "check-cycles: $(cut -d' ' -f1 "$tmp/edges" | sort -u | wc -l) files, $(wc -l < "$tmp/edges") dependencies, no cycle"
