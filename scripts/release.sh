#!/bin/sh
# Builds a release from this checkout into one folder (dist/, or the folder given):
#   tandrelle-<version>-linux-<arch>.tar.gz  for x86_64, i386, arm64 and armhf
#   tandrelle_<version>_<debian arch>.deb    for amd64, i386, arm64 and armhf
#   tandrelle-<version>-windows-<arch>.zip   for x64 and x86
#   SHA256SUMS                               over all of them
# Each program is one static file, built once per processor with the linux-<arch> preset and
# shared by the archive and the package. The Windows programs are built in the trees of the
# win64 and win32 presets, configured as the test command configures them, so that its Wine
# suites then run on the programs the zips hold. The version is the one in CMakeLists.txt.
#
# TANDRELLE_RELEASE_TESTS="arm64 armhf" also builds the test suites in those build trees (the
# test command runs them under qemu-user, on the same libraries as the shipped program).
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
started=$(date +%s)

./scripts/install-deps.sh --if-missing

out=${1:-dist}
mkdir -p "$out"
out=$(cd "$out" && pwd)
stage="$root/build/release"
rm -rf "$stage"
mkdir -p "$stage"

version=$(sed -n 's/^project(tandrelle VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release: no version in CMakeLists.txt's project()" >&2; exit 1; }
grep -q "^## $version (" CHANGELOG.md ||
  { echo "release: CHANGELOG.md has no entry for $version" >&2; exit 1; }
# Dates inside the artefacts are the last commit's, so that a rebuild gives the same files.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
export SOURCE_DATE_EPOCH
day=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%d)
maintainer="Quillbrook <maintainers@users.noreply.c-seed-7431e85e.example>"

arches="x86_64 i386 arm64 armhf"
tests=${TANDRELLE_RELEASE_TESTS:-}

debian_arch() {
  case $1 in x86_64) echo amd64 ;; *) echo "$1" ;; esac
}
strip_tool() {
  case $1 in
    arm64) echo aarch64-linux-gnu-strip ;;
    armhf) echo arm-linux-gnueabihf-strip ;;
    i386) echo i686-linux-gnu-strip ;;
    x64) echo x86_64-w64-mingw32-strip ;;
    x86) echo i686-w64-mingw32-strip ;;
    *) echo strip ;;
  esac
}
cpu_text() {
  case $1 in
    x86_64) echo "64-bit PC" ;;
    x64) echo "64-bit Windows" ;;
    x86) echo "32-bit or 64-bit Windows" ;;
    i386) echo "32-bit PC, i686 or later" ;;
    arm64) echo "64-bit ARM, such as a Raspberry Pi 3, 4 or 5 running a 64-bit system" ;;
    armhf) echo "32-bit ARM, ARMv7 or later with hardware floating point, such as a Raspberry Pi 2 or later running a 32-bit system" ;;
  esac
}
# The packages whose code the static program carries (C library, C++ library), by source.
built_using() {
  case $1 in
    x86_64) pkgs="libc6-dev:amd64 libstdc++-12-dev:amd64" ;;
    i386) pkgs="libc6-dev-i386-cross libstdc++-12-dev-i386-cross" ;;
    arm64) pkgs="libc6-dev-arm64-cross libstdc++-12-dev-arm64-cross" ;;
    armhf) pkgs="libc6-dev-armhf-cross libstdc++-12-dev-armhf-cross" ;;
  esac
  # shellcheck disable=SC2086
  dpkg-query -W -f='${source:Package} (= ${source:Version})\n' $pkgs | sort -u | paste -sd, - |
    sed 's/,/, /g'
}
fill() {  # fill TEMPLATE ARCH: the template with the version, date and processor filled in
  sed -e "s/@VERSION@/$version/g" -e "s/@DATE@/$day/g" -e "s/@ARCH@/$2/g" \
    -e "s/@CPU@/$(cpu_text "$2")/g" "$1"
}
# A page of Markdown as plain text, its links to other pages renamed with them, its headings
# underlined.
text_page() {
  sed -E 's/\b([a-z-]+)\.md\b/\1.txt/g' "$1" |
    pandoc -f markdown-smart -t plain --columns=78 --lua-filter=packaging/headings.lua
}
# The guide for Windows sysops: its Windows section first, after the introduction.
windows_guide() {
  awk '/^## 1\. / { rest = 1 } /^## 6\. / { windows = 1 }
    !rest { print; next } windows { print; next } { linux = linux $0 "\n" }
    END { printf "%s", "\n" linux }' "$1" |
    sed 's/^Sections 1 to 5 are for Linux boards; section 6 is for boards that run on Windows\.$/Section 6, first here, is for boards that run on Windows; sections 1 to 5, after it, are for Linux boards./'
}
# CHANGELOG.md's entries in the form of Debian's changelog, newest first; each entry dated at
# noon UTC of its day.
debian_changelog() {
  awk -v maintainer="$maintainer" '
    function wrap(text,   n, words, i, line) {
      n = split(text, words, " ")
      line = "  *"
      for (i = 1; i <= n; i++) {
        if (length(line) + 1 + length(words[i]) > 78 && line != "  *" && line != "   ") {
          print line
          line = "   "
        }
        line = line " " words[i]
      }
      print line
    }
    function flush() { if (item != "") wrap(item); item = "" }
    function finish(   cmd, stamp) {
      flush()
      if (day == "") return
      cmd = "date -u -R -d \"" day " 12:00\""
      cmd | getline stamp
      close(cmd)
      print ""
      print " -- " maintainer "  " stamp
      print ""
    }
    /^## / {
      finish()
      day = $3
      gsub(/[()]/, "", day)
      print "tandrelle (" $2 ") unstable; urgency=medium"
      print ""
      next
    }
    day == "" { next }
    /^- / { flush(); item = substr($0, 3); next }
    /^  +[^ ]/ { sub(/^ +/, ""); item = item " " $0 }
    END { finish() }' CHANGELOG.md
}
# The board's file area shows FILE_ID.DIZ: at most 10 lines of at most 45 plain characters.
check_diz() {
  if [ "$(wc -l <"$1")" -gt 10 ] || LC_ALL=C grep -q '[^ -~]' "$1" ||
    [ "$(awk '{ if (length($0) > m) m = length($0) } END { print m + 0 }' "$1")" -gt 45 ]; then
    echo "release: $1 breaks the 10 x 45 plain-ASCII rule" >&2
    exit 1
  fi
}

# 1. The programs, the Windows ones beside the Linux ones.
(
  for preset in win64 win32; do
    cmake --preset "$preset" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null &&
      cmake --build --preset "$preset" --target tandrell || exit 1
  done
) >"$stage/windows-build.log" 2>&1 &
windows_build=$!
for arch in $arches; do
  with_tests=OFF
  case " $tests " in *" $arch "*) with_tests=ON ;; esac
  cmake --preset "linux-$arch" -DTANDRELLE_TESTS=$with_tests -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    >/dev/null
  if [ $with_tests = ON ]; then
    cmake --build --preset "linux-$arch"
  else
    cmake --build --preset "linux-$arch" --target tandrell
  fi
done
wait "$windows_build" || { cat "$stage/windows-build.log" >&2; exit 1; }

# 2. What archives and packages share: the stripped program, the manual page, the sysop's
# pages as text (their links renamed with them).
for arch in $arches; do
  d="$stage/common-$arch"
  mkdir -p "$d/docs"
  "$(strip_tool "$arch")" -o "$d/tandrell" "build/linux-$arch/src/game/tandrell"
  fill packaging/tandrell.6.in "$arch" >"$d/tandrell.6"
  fill packaging/README.in "$arch" >"$d/README"
  fill packaging/FILE_ID.DIZ.in "$arch" >"$d/FILE_ID.DIZ"
  cp docs/TANDRELL.CFG.sample LICENSE "$d/"
  text_page CHANGELOG.md >"$d/CHANGELOG"
  for page in docs/*.md; do
    name=$(basename "$page" .md)
    case $name in benchmarks | design) continue ;; esac  # for developers
    text_page "$page" >"$d/docs/$name.txt"
  done
  check_diz "$d/FILE_ID.DIZ"
done

# 3. The archives: flat, as door archives are, so FILE_ID.DIZ is at the top for the board.
for arch in $arches; do
  d="$stage/common-$arch"
  touch -d "@$SOURCE_DATE_EPOCH" "$d" "$d"/* "$d"/docs/*
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    -C "$d" -cf - FILE_ID.DIZ README CHANGELOG LICENSE TANDRELL.CFG.sample tandrell tandrell.6 \
    docs |
    gzip -9n >"$out/tandrelle-$version-linux-$arch.tar.gz"
done

# 4. The Debian packages, with debhelper, one tree per architecture, all at once.
pids=""
for arch in $arches; do
  deb=$(debian_arch "$arch")
  p="$stage/deb-$arch/tandrelle-$version"
  mkdir -p "$p/prebuilt"
  cp -r packaging/debian "$p/"
  cp -r "$stage/common-$arch"/. "$p/prebuilt/"
  cp docs/TANDRELL.CFG.sample "$p/prebuilt/TANDRELL.CFG"
  built_using "$arch" >"$p/prebuilt/built-using"
  debian_changelog >"$p/debian/changelog"
  # The licence (below its title and copyright line) in place of @LICENSE@, indented as the
  # copyright file's format wants it.
  sed '1,4d; s/^$/./; s/^/ /' LICENSE >"$p/debian/licence-text"
  sed -e "/^@LICENSE@\$/r $p/debian/licence-text" -e '/^@LICENSE@$/d' packaging/debian/copyright \
    >"$p/debian/copyright"
  rm "$p/debian/licence-text"
  (cd "$p" && DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage --build=binary --host-arch="$deb" -d --no-sign \
    >"$stage/deb-$arch.log" 2>&1 || { cat "$stage/deb-$arch.log" >&2; exit 1; }) &
  pids="$pids $!"
done
for pid in $pids; do wait "$pid"; done
for arch in $arches; do
  cp "$stage/deb-$arch/tandrelle_${version}_$(debian_arch "$arch").deb" "$out/"
done

# 5. The Windows archives: zips, flat as the Linux ones, with the same pages; the text a sysop
# reads or edits (FILE_ID.DIZ, README.TXT, the sample configuration, docs/) has CR LF line ends.
# No manual page: Windows has no reader for it.
for pair in win64:x64 win32:x86; do
  preset=${pair%:*}
  arch=${pair#*:}
  d="$stage/windows-$arch"
  mkdir -p "$d/docs"
  "$(strip_tool "$arch")" -o "$d/tandrell.exe" "build/$preset/src/game/tandrell.exe"
  fill packaging/FILE_ID-windows.DIZ.in "$arch" >"$d/FILE_ID.DIZ"
  check_diz "$d/FILE_ID.DIZ"
  fill packaging/README-windows.in "$arch" >"$d/README.TXT"
  # The sample's paths as Windows writes them.
  sed 's|^; BBSDir /sbbs/node1/$|; BBSDir C:\\sbbs\\node1\\|' docs/TANDRELL.CFG.sample \
    >"$d/TANDRELL.CFG.sample"
  cp LICENSE "$d/LICENSE.TXT"
  cp "$stage/common-x86_64/CHANGELOG" "$d/CHANGELOG.TXT"
  cp "$stage/common-x86_64"/docs/*.txt "$d/docs/"
  windows_guide docs/installing.md >"$stage/installing-windows.md"
  text_page "$stage/installing-windows.md" >"$d/docs/installing.txt"
  for f in "$d/FILE_ID.DIZ" "$d/README.TXT" "$d/CHANGELOG.TXT" "$d/LICENSE.TXT" \
    "$d/TANDRELL.CFG.sample" "$d"/docs/*.txt; do
    sed -i 's/\r*$/\r/' "$f"
    chmod 644 "$f"
  done
  chmod 755 "$d/tandrell.exe"
  touch -d "@$SOURCE_DATE_EPOCH" "$d" "$d"/* "$d"/docs/*
  zip="$out/tandrelle-$version-windows-$arch.zip"
  rm -f "$zip"
  # In this order, FILE_ID.DIZ first, the pages by name in bytes' order; no extra fields
  # (owners, exact times), times in UTC.
  (cd "$d" && TZ=UTC zip -q -X -9 "$zip" FILE_ID.DIZ README.TXT CHANGELOG.TXT LICENSE.TXT \
    TANDRELL.CFG.sample tandrell.exe $(LC_ALL=C ls docs/*.txt))
done

# 6. Lintian on every package; the overrides it honours are explained in the package.
lintian --fail-on error,warning --display-info --info "$out"/tandrelle_"$version"_*.deb
echo "lintian: no errors or warnings"

# 7. The checksums, over everything in the folder.
(cd "$out" && rm -f SHA256SUMS && sha256sum -- *.tar.gz *.deb $(ls -- *.zip 2>/dev/null) >SHA256SUMS)

echo "release $version in $out ($(($(date +%s) - started)) s):"
(cd "$out" && ls -l -- *.tar.gz *.deb $(ls -- *.zip 2>/dev/null) SHA256SUMS | awk '{ printf "  %10d  %s\n", $5, $9 }')
